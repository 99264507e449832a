/*
 * Helpers for the simulator's card operations, which write into staged copies of the card files
 * and only replace the real files on success. CardEdit::Stage makes each working copy as the card
 * root plus ".sim~" plus the file name. Callers open their tables on those copies, close them, and
 * then Commit renames the chosen copies over the card files. The destructor removes every staged
 * name, so any copy left uncommitted disappears. The remaining helpers check a card, convert
 * record stamps, and append records through AppendAs, which puts back the status and stamp that
 * the table's own append overwrites.
 */
#include "sim/SimCard.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "editing/DataStatus.h"
#include "instrument/CardFiles.h"
#include "instrument/Detection.h"
#include "platform/FileIo.h"
#include "storage/FloatValue.h"
#include "storage/RecordText.h"
#include "storage/TableFile.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel::sim_detail {

namespace fs = std::filesystem;

// This runs for every staged name, committed or not. A committed copy was already renamed away, so
// its removal finds nothing, and the error_code overload keeps such failures from throwing out of
// a destructor.
CardEdit::~CardEdit() {
    std::error_code ec;
    for (const auto& name : m_staged) fs::remove(WorkingPath(name), ec);
}

std::string CardEdit::WorkingPath(const std::string& name) const {
    return m_root + ".sim~" + name;
}

std::string CardEdit::Stage(const std::string& name) {
    // A leftover copy from an earlier edit is removed first, so it can never stand in for the
    // card's current file.
    const std::string copy = WorkingPath(name);
    std::error_code ec;
    fs::remove(copy, ec);
    // The name is recorded before the copy is tried, so the destructor also removes a partly
    // written copy. When the card has no such file, the path is returned with no file behind it.
    m_staged.push_back(name);
    const std::string original = m_root + name;
    int error = 0;
    if (fs::exists(original, ec) && !CopyWholeFile(original, copy, false, error)) return {};
    return copy;
}

bool CardEdit::Commit(const std::vector<std::string>& names, std::string& error) {
    for (const auto& name : names) {
        const std::string copy = WorkingPath(name);
        std::error_code ec;
        // Names are renamed in the order given. The first failing rename stops the loop and
        // returns its message.
        if (!fs::exists(copy, ec)) continue;  // never made: the card had none and needs none
        fs::rename(copy, m_root + name, ec);
        if (ec) {
            error = ec.message();
            return false;
        }
    }
    return true;
}

bool CheckCard(const std::string& root, SimOutcome& out) {
    if (!IsInstrumentCard(root)) {
        out.message = FormatText(LoadString(str::kSimNotACard).c_str(), root.c_str());
        return false;
    }
    // Every file of the card set must hold whole records. The failure message names the path and
    // the expected record size.
    for (const auto& spec : CardFileSet()) {
        const std::string path = CardPath(root, spec.file);
        if (!CardFileIsWhole(path, spec.file)) {
            out.message = FormatText(LoadString(str::kSimCardFileDamaged).c_str(), path.c_str(),
                                     spec.recordSize);
            return false;
        }
    }
    return true;
}

RecordStamp StampAt(int64_t seconds) {
    return StampFromTime(FromEpochSeconds(seconds));
}

int64_t SecondsOf(const RecordStamp& stamp) {
    return ToEpochSeconds(TimeFromStamp(stamp));
}

std::string StampText(const RecordStamp& s) {
    char text[32];
    // The stamp's year is an offset from 2000, so a year field of 24 prints as 2024.
    std::snprintf(text, sizeof text, "%02u.%02u.%04u %02u:%02u:%02u", s.day, s.month,
                  2000u + s.year, s.hour, s.minute, s.second);
    return text;
}

std::optional<int64_t> NewestStamp(CTableFile& table) {
    std::optional<int64_t> newest;
    for (uint32_t i = 0; i < table.count(); ++i) {
        const auto* h = table.Get<RecordHeader>(i);
        // Dead records and stamps with a zero day or month are passed over, so blank stamps never
        // count as the newest time.
        if (!h || !h->valid || h->stamp.day == 0 || h->stamp.month == 0) continue;
        const int64_t t = SecondsOf(h->stamp);
        if (!newest || t > *newest) newest = t;
    }
    return newest;
}

std::string FieldBytes(const char* field, size_t width) {
    // strnlen stops at the first NUL or at the field's width, so a field filled to its full width
    // without a terminator still yields all of its bytes.
    return std::string(field, strnlen(field, width));
}

std::string FieldText(const char* field, size_t width) {
    return ReadText(field, width);
}

void SettingsFromUnit(const UnitRecord* unit, DbSettings& settings) {
    // Defaults go in first, so a null unit, or any quantity whose entries are rejected below,
    // keeps the default values.
    ApplyNewDatabaseDefaults(settings, 0, 0.0);
    if (!unit) return;
    for (int q = 0; q < kQuantityCount; ++q) {
        // A calibration code above kAmplitudePeakPeak is treated as unusable. A 0 dB level must be
        // set and positive to replace the default.
        if (unit->unitsCalibration[q] <= kAmplitudePeakPeak)
            settings.unitsCalibration[q] = unit->unitsCalibration[q];
        if (IsSet(unit->zeroDbLevel[q]) && unit->zeroDbLevel[q] > 0.0f)
            settings.zeroDbLevel[q] = unit->zeroDbLevel[q];
    }
}

uint32_t FreeDataHolder(CTableFile& trains, Glid instrumentGlid, const RecordStamp& stamp) {
    // An existing live holder is reused, so repeated runs never create a second one.
    for (uint32_t i = 0; i < trains.count(); ++i) {
        const auto* u = trains.Get<UnitRecord>(i);
        if (u && u->hdr.valid && u->hdr.id == kFreeDataUnit) return i;
    }
    auto image = std::make_unique<UnitRecord>();
    // The record is zeroed byte by byte so that padding and all unnamed fields start at zero
    // before the header and texts are filled in.
    std::memset(static_cast<void*>(image.get()), 0, sizeof *image);
    image->hdr.valid = 1;
    image->hdr.id = kFreeDataUnit;
    image->hdr.glid = instrumentGlid;
    for (auto& slot : image->hdr.slot) slot = kNoId;
    WriteRawText(image->name, sizeof image->name, "FREE");
    WriteRawText(image->description, sizeof image->description, "Free data of the instrument");
    auto defaults = std::make_unique<DbSettings>();
    ApplyNewDatabaseDefaults(*defaults, 0, 0.0);
    for (int q = 0; q < kQuantityCount; ++q) {
        image->unitsCalibration[q] = defaults->unitsCalibration[q];
        image->zeroDbLevel[q] = static_cast<float>(defaults->zeroDbLevel[q]);
    }
    if (!AppendAs(trains, image.get(), 0, stamp)) return kNotFound;
    // AppendAs succeeded, so the new holder is the last record in the table.
    return trains.count() - 1;
}

bool AppendAs(CTableFile& table, const void* image, uint8_t status, const RecordStamp& stamp) {
    const uint32_t before = table.count();
    const uint32_t index = table.AppendRecord(image);
    // Growth is judged by the record count rather than by the returned index.
    if (table.count() != before + 1) return false;
    // The append marks the record live (clearing the status byte with it)
    // and stamps it with the clock; the recording's own values go back.
    auto* h = table.Get<RecordHeader>(index);
    h->status = status;
    h->stamp = stamp;
    return true;
}

// The header is taken by value, so the caller's template is left unchanged.
bool AppendDataSet(CTableFile& data, CTableFile& scalars, CTableFile& arrays, DataRecord head,
                   const std::vector<RecordedChannel>& channels, const RecordStamp& stamp,
                   float rpm, float position, SimOutcome& counts) {
    uint8_t status = kStatusNoData;
    head.hdr.valid = 1;
    head.hdr.stamp = stamp;
    head.channelA = head.channelB = 0;
    head.temperatureA = head.temperatureB = NotSet();
    // The set's status starts at no-data and is made worse by each channel's status. Each channel
    // present sets its own flag and temperature.
    for (const auto& c : channels) {
        status = WorseStatus(status, c.status);
        (c.channel == 0 ? head.channelA : head.channelB) = 1;
        (c.channel == 0 ? head.temperatureA : head.temperatureB) = c.recording.temperature;
    }
    head.hdr.status = status;
    // The qualifier names channel A whenever A was recorded, and B otherwise.
    head.hdr.qualifier = head.channelA ? kChannelA : kChannelB;
    if (!AppendAs(data, &head, status, stamp)) return false;
    ++counts.dataSets;

    uint16_t arrayId = 0;
    for (const auto& c : channels) {
        ScalarRecord scalar{};
        scalar.hdr.valid = 1;
        scalar.hdr.status = c.status;
        scalar.hdr.qualifier = static_cast<uint8_t>(c.channel);
        // Scalar IDs follow the channel, so channel 0 gets 1 and channel 1 gets 2. slot[3] carries
        // the data set's own ID, which ties the scalar to its set.
        scalar.hdr.id = static_cast<uint16_t>(c.channel + 1);
        scalar.hdr.glid = head.hdr.glid;
        scalar.hdr.slot[0] = head.hdr.slot[0];
        scalar.hdr.slot[1] = head.hdr.slot[1];
        scalar.hdr.slot[2] = head.hdr.slot[2];
        scalar.hdr.slot[3] = head.hdr.id;
        scalar.hdr.slot[4] = kNoId;
        scalar.hdr.stamp = stamp;
        scalar.characteristicPosition = position;
        scalar.rotationSpeed = rpm;
        scalar.values = c.recording.values;
        scalar.scale = c.recording.scale;
        scalar.scale2 = c.recording.scale2;
        if (!AppendAs(scalars, &scalar, c.status, stamp)) return false;
        ++counts.scalars;

        const auto& samples = c.recording.samples;
        // Samples are cut into blocks of kSamplesPerArray. A final short block copies only the
        // remaining n samples, and the rest of that array stays zero from its value
        // initialisation.
        for (size_t from = 0, block = 0; from < samples.size(); from += kSamplesPerArray, ++block) {
            ArrayRecord array{};
            array.hdr = scalar.hdr;
            array.hdr.status = 0;
            // arrayId keeps counting across channels, so channel B's arrays continue after channel
            // A's and no two arrays of the set share an ID.
            array.hdr.id = ++arrayId;
            array.hdr.slot[4] = kNoId;
            array.setBlockNumber(static_cast<int32_t>(block));
            const size_t n = std::min<size_t>(kSamplesPerArray, samples.size() - from);
            std::memcpy(array.samples, samples.data() + from, n * sizeof(int16_t));
            if (!AppendAs(arrays, &array, 0, stamp)) return false;
            ++counts.arrays;
        }
    }
    return true;
}

void AppendReportLine(const std::string& path, const std::string& line) {
    // Binary append mode writes the CRLF exactly as given. The file is opened and closed on every
    // call.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << line << "\r\n";
}

}  // namespace tandrel::sim_detail
