#pragma once
// Pieces shared by the stand-in's operations on a card: working copies that
// replace the card files only on success, the card checks, record stamps and
// the writing of one recorded data set.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/SimRecording.h"
#include "sim/Simulator.h"
#include "storage/DataRecords.h"
#include "storage/DbSettings.h"
#include "storage/RecordHeader.h"
#include "storage/StructureRecords.h"

namespace tandrel {

class CTableFile;

namespace sim_detail {

// Copies of card files beside them. Whatever is not committed is removed
// when the edit ends.
class CardEdit {
  public:
    explicit CardEdit(std::string root) : m_root(std::move(root)) {}
    ~CardEdit();
    CardEdit(const CardEdit&) = delete;
    CardEdit& operator=(const CardEdit&) = delete;

    // The working copy of the card file `name`: a copy of it, or no file at
    // all when the card has none. "" when the copy cannot be made.
    std::string Stage(const std::string& name);
    // Renames the working copies of these files over the card's files.
    bool Commit(const std::vector<std::string>& names, std::string& error);

  private:
    std::string WorkingPath(const std::string& name) const;

    std::string m_root;
    std::vector<std::string> m_staged;
};

// The card test and whole records in every card file; on failure the
// outcome holds the message.
bool CheckCard(const std::string& root, SimOutcome& out);

// Stamp of a time given as seconds since the epoch on the local calendar.
RecordStamp StampAt(int64_t seconds);
int64_t SecondsOf(const RecordStamp& stamp);
// "dd.mm.yyyy hh:mm:ss"
std::string StampText(const RecordStamp& stamp);

// The newest recording time among the live records of a table (data sets or
// balancing jobs); nothing when there is none.
std::optional<int64_t> NewestStamp(CTableFile& table);

// The text of a record's 8-bit field, as its bytes (for the instrument's own
// reports) or as UTF-8 (for messages).
std::string FieldBytes(const char* field, size_t width);
std::string FieldText(const char* field, size_t width);

// Units calibration and 0 dB levels that a unit carries on the card, in a
// settings block for judging its results; defaults where the unit holds
// nothing usable.
void SettingsFromUnit(const UnitRecord* unit, DbSettings& settings);

// The free-data holder (unit 0xFFFE) in TRAINS.DAT: its record index, made
// with the instrument's GLID when missing. kNotFound when it cannot be made.
uint32_t FreeDataHolder(CTableFile& trains, Glid instrumentGlid, const RecordStamp& stamp);

struct RecordedChannel {
    int channel;  // 0 A, 1 B
    ChannelRecording recording;
    uint8_t status;
};

// Appends a data set: the header `head` (IDs, GLID, texts and descriptor
// set; status, channel flags and temperatures are set here), one scalar per
// channel and the channel's sample arrays. All records get the stamp.
// Counts what it wrote; false when a table could not grow.
bool AppendDataSet(CTableFile& data, CTableFile& scalars, CTableFile& arrays, DataRecord head,
                   const std::vector<RecordedChannel>& channels, const RecordStamp& stamp,
                   float rpm, float position, SimOutcome& counts);

// Appends a record and puts back the status and stamp that the append
// overwrites; false when the table could not grow.
bool AppendAs(CTableFile& table, const void* image, uint8_t status, const RecordStamp& stamp);

// Appends a line (8-bit text) to one of the instrument's report texts.
void AppendReportLine(const std::string& path, const std::string& line);

}  // namespace sim_detail
}  // namespace tandrel
