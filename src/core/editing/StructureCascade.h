#pragma once
// What the structure and data deletions have in common: a cascade gathers
// every record that a deletion will clear, together with the counter that
// each one is counted in, and is checked as a whole before the first valid
// flag is cleared. Clearing flags never appends, so once the check has
// passed nothing can run out of space; the order of the gathered records
// (children before their parents, links cleared before their targets) means
// that a run stopped after any step leaves no live record whose parent is
// gone and no counter that disagrees with the live children.
//
// A record that goes keeps its bytes: only its valid flag changes. Counters
// and links of a record that the cascade also deletes are kept right while
// it still lives, and are put back as they were in the step that clears it,
// so that an upload which revives the record finds it as it was.
//
// The plans are exposed so that a cascade can also be applied step by step.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "editing/StructureEditing.h"
#include "storage/Database.h"

namespace tandrel {

// A 16-bit counter field of a parent record that counts the live children;
// index 0 (the reserved record) stands for none.
struct CascadeCounter {
    Table table = Table::Unit;
    uint32_t index = 0;
    uint16_t offset = 0;
};

class Cascade {
  public:
    using Counter = CascadeCounter;
    using CounterOf = std::function<Counter(uint32_t index)>;

    explicit Cascade(CTandrelDoc& doc) : m_doc(doc) {}

    CTandrelDoc& doc() { return m_doc; }

    // The table must be open when the cascade is checked, even when nothing
    // of it was gathered: a closed table hides the records it would lose.
    void Require(Table t);

    // Gathers a live record (a deleted one or one gathered before is skipped).
    void Delete(Table t, uint32_t index, Counter counter = {});

    // Gathers the live records whose GLID and first `slotCount` ID slots equal
    // the key's and which `keep` accepts (all when it is empty).
    void DeleteGroup(Table t, int slotCount, const ObjectKey& key, const CounterOf& counterOf = {},
                     const std::function<bool(uint32_t index)>& keep = {});

    // A 16-bit field of a record that stays (a link) is set before anything
    // is cleared, so no interruption leaves it naming a deleted object.
    void Patch(Table t, uint32_t index, uint16_t offset, uint16_t value);

    // "" when every step can be done; otherwise why not, and nothing was changed.
    std::string Check();

    // Applies up to maxSteps further steps; returns how many were applied.
    size_t Apply(size_t maxSteps = std::numeric_limits<size_t>::max());
    bool done() const { return m_next == steps(); }
    size_t steps() const { return m_patches.size() + m_deletes.size(); }
    bool empty() const { return steps() == 0; }

    // Records gathered for deletion, per table (Table order).
    uint32_t gathered(Table t) const { return m_gathered[static_cast<int>(t)]; }
    // Records cleared so far, per table.
    const std::array<uint32_t, kEditedTables>& removed() const { return m_removed; }

    // Counts every parent that lost children again from the tables (the
    // stepwise decrements keep them right only if they were right before).
    void RecountParents();
    // Index of every record of the table that was gathered.
    std::vector<uint32_t> GatheredIndexes(Table t) const;

  private:
    struct Step {
        Table table;
        uint32_t index;
        Counter counter;
    };
    struct PatchStep {
        Table table;
        uint32_t index;
        uint16_t offset;
        uint16_t value;
    };

    bool Mark(Table t, uint32_t index);
    bool Marked(Table t, uint32_t index) const;
    // Writes a 16-bit field; the first value written over in a record that
    // is gathered for deletion is remembered, to be put back when it goes.
    void Write(Table t, uint32_t index, uint16_t offset, uint16_t value);

    CTandrelDoc& m_doc;
    std::vector<Table> m_required;
    std::vector<PatchStep> m_patches;
    std::vector<Step> m_deletes;
    std::array<std::vector<bool>, kEditedTables> m_marks;
    std::array<uint32_t, kEditedTables> m_gathered{};
    std::array<uint32_t, kEditedTables> m_removed{};
    // Field offset and original value, per gathered record written to.
    std::map<std::pair<Table, uint32_t>, std::vector<std::pair<uint16_t, uint16_t>>> m_saved;
    size_t m_next = 0;
};

// Counter fields of the parents.
Cascade::Counter UnitPointsCounter(uint32_t unitIndex);
Cascade::Counter UnitSchemesCounter(uint32_t unitIndex);
Cascade::Counter UnitRoutesCounter(uint32_t unitIndex);
Cascade::Counter PointMeasuresCounter(uint32_t pointIndex);
Cascade::Counter MeasureDataCounter(uint32_t measureIndex);
Cascade::Counter RouteAssignmentsCounter(uint32_t routeIndex);
Cascade::Counter SchemePlacementsCounter(uint32_t schemeIndex);
Cascade::Counter UnitBalancesCounter(uint32_t unitIndex);

// The data sets, scalars and arrays whose GLID and first `slotCount` ID slots
// equal the key's, arrays first, then scalars, then the data records; each
// data record is counted in its measure when the measure lives.
void PlanDataDeletion(Cascade& c, int slotCount, const ObjectKey& key);

// The plans of the structure deletions, from the record index of the object.
void PlanMeasureDeletion(Cascade& c, uint32_t measureIndex);
// withPoint false: the measures of the point and their data only.
void PlanPointDeletion(Cascade& c, uint32_t pointIndex, bool withPoint);
void PlanRouteDeletion(Cascade& c, uint32_t routeIndex);
void PlanSchemeDeletion(Cascade& c, uint32_t schemeIndex);
void PlanUnitDeletion(Cascade& c, uint32_t unitIndex);

// The alarm statuses of the unit, its points and its measures, rolled up
// again from the data sets that are left (a parent without children has none).
void RecomputeUnitStatuses(CTandrelDoc& doc, uint32_t unitIndex);

// Internal helpers of the editing operations.
namespace editing_detail {

EditResult Refuse(std::string text);
EditResult Done(uint32_t index, uint16_t id);
EditResult Cancelled();
// Checks the cascade (refused: nothing changed), logs the line (unless it is
// empty), clears the records, counts the parents again and, when asked,
// purges the comparisons. `progress` hears of the steps done out of all.
EditResult ApplyCascade(CTandrelDoc& doc, Cascade& c, const std::string& logLine, bool purge,
                        const std::function<void(size_t done, size_t total)>& progress = {});
// The all-zero address with a node kind and the key of the given IDs.
ObjectAddress Selection(uint16_t kind, int level, Glid glid, std::initializer_list<uint16_t> ids);
// "" when the identifier typed for a copy can be stored exactly as typed.
std::string CheckIdentifier(const std::string& name);
std::string NotSavedYet(CTandrelDoc& doc);
// The one rule for identifiers: whether a live record of the group (the
// records with the GLID and first `slotCount` IDs of `group`) carries this
// name in its field of `width` bytes at `offset`. Names compare as stored:
// case-sensitive, the whole field up to its terminator. The record at
// `exceptIndex` and any record with the ID `exceptId` (the object being
// edited) do not count; 0 excepts none.
bool NameUsedInGroup(CTableFile& tf, int slotCount, const ObjectKey& group, size_t offset,
                     const std::string& utf8Name, size_t width = kNameSize,
                     uint32_t exceptIndex = 0, uint16_t exceptId = 0);
std::string UnitName(CTandrelDoc& doc, uint32_t unitIndex);
std::string PointName(CTandrelDoc& doc, uint32_t pointIndex);
std::string MeasureName(CTandrelDoc& doc, uint32_t measureIndex);
std::string RouteName(CTandrelDoc& doc, uint32_t routeIndex);
std::string SchemeName(CTandrelDoc& doc, uint32_t schemeIndex);
std::string CreateFailedText(CTableFile& tf);
std::string NoSuchUnitText(uint16_t unitId);
// Asks, unless the callback is empty; false when the user said No.
bool Confirmed(const Confirm& confirm, unsigned questionId);
// The linked twin of a new measure, while the database keeps them in step.
// Returns the twin's index, 0 when none was made.
uint32_t CreateLinkedTwin(CTandrelDoc& doc, uint32_t measureIndex, uint32_t pointIndex);
// A measure is measured on the channel of its point.
void SetChannelFlags(MeasureRecord& m, uint8_t pointChannel);
// A text typed by the user that does not fit its field (width bytes with the
// terminator) or the code page is refused with this message; empty when it fits.
std::string CheckField(const std::string& text, size_t width, unsigned tooLongId);
// Every table the cascade will touch must be open.
void RequireTables(Cascade& c, std::initializer_list<Table> tables);

}  // namespace editing_detail

}  // namespace tandrel
