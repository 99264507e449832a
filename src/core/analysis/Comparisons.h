#pragma once
// The sixteen comparisons of a database: named lists of up to 1024 recordings
// kept in the settings block, each slot a recording's key with its date, held
// in date order. Adding refuses what cannot be drawn together; the colours of
// the positions live in the program settings.
#include <cstdint>
#include <string>

namespace tandrel {

class CTandrelDoc;
class ProgramSettings;
struct DbSettings;

// Byte 0 of a filled slot: in use (0x10) and ticked for display (0x20).
inline constexpr uint8_t kCompareSlotFilled = 0x30;

enum class CompareResult {
    Added,
    Full,        // no free slot (or no free comparison): nothing happens
    Refused408,  // a characteristic or a start-up/shut-down
    Refused409,  // the recording is already in the comparison
    Refused410,  // other acquisition parameters than the comparison's
    NoData,      // no live recording at that index, or no such comparison
};

// The string id of the message that tells the user of a refusal; 0 for the
// results that are not shown.
unsigned CompareMessageId(CompareResult result);

// Adds the recording at data record `dataIndex` to comparison `comparison`
// (0..15), keeps the comparison in date order, logs and marks the database
// changed. An empty comparison without a name gets the default name.
CompareResult AddToComparison(CTandrelDoc& doc, int comparison, uint32_t dataIndex);

// Adds the recording to the first comparison without entries, which is given
// the default name; the comparison used, or -1 when none was (all sixteen hold
// entries, or the addition was refused: see `result`).
int AddToNewComparison(CTandrelDoc& doc, uint32_t dataIndex, CompareResult* result = nullptr);

// Empties a comparison (all slots and dates; the name stays). False when it
// held nothing or does not exist.
bool DeleteComparison(CTandrelDoc& doc, int comparison);

// Empties one slot; the others keep their places. False when the slot was free.
bool DeleteFromComparison(CTandrelDoc& doc, int comparison, int slot);

// Slots in use of a comparison; 0 for a comparison that does not exist.
int ComparisonEntryCount(const DbSettings& settings, int comparison);
// Index of the first comparison without entries, or -1.
int FirstEmptyComparison(const DbSettings& settings);
// Position of a slot among the slots in use before it (what picks its
// colour); -1 for a free slot.
int ComparisonPosition(const DbSettings& settings, int comparison, int slot);
// The live data record a slot names (by key and date, else by key alone); 0 none.
uint32_t FindComparisonData(CTandrelDoc& doc, int comparison, int slot);

// "Cравнение n" with n = comparison + 1, as code-page bytes: the name a new
// comparison is stored with (the first letter is a Latin C in every stored
// database, and so it stays).
std::string DefaultComparisonName(int comparison);
// The name of a comparison as the interface shows it (UTF-8): a name the
// program gave reads "Comparison n" in the English interface while the
// database keeps it as stored; any other name is shown as stored.
std::string ComparisonShownName(const DbSettings& settings, int comparison);

// The colour of the recording at a position of a comparison (0x00BBGGRR):
// the list has 20 entries, later positions start again from the first.
// Entries take their colours in a cycle of this many positions.
inline constexpr int kComparisonColourCycle = 16;
int ComparisonColourIndex(int position, bool linked);
uint32_t ComparisonColour(const ProgramSettings& settings, int position, bool linked);
// Stores the colour of a position (the settings count as changed) and logs it.
void SetComparisonColour(CTandrelDoc& doc, ProgramSettings& settings, int position, bool linked,
                         uint32_t colour);

}  // namespace tandrel
