#pragma once
// The two check-box choices behind "Choose route measures" and "Assign
// points": which measures of a unit a route takes, and which points of a unit
// a scheme shows. The desktop dialogs draw these and forward the user's
// clicks; the command-line tool drives them without a display.
//
// The route choice is held entirely in memory while the user works. Nothing
// touches the database until Apply, and Apply changes the open
// `measure_in_route` table only by appends and valid flags: every record the
// choice needs is appended first (still deleted and named after no route),
// and only once every append has succeeded do the keys and flags change. A
// table that cannot grow therefore leaves every assignment, counter and ID
// as it was; what it leaves behind are deleted records that belong to no
// route and so never take an ID or come back to life.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "editing/DataFilter.h"
#include "editing/StructureEditing.h"
#include "storage/ObjectKey.h"

namespace tandrel {

class CTandrelDoc;

// The check-box states of the tree control.
enum ChoiceTick : uint8_t {
    kChoiceUnticked = 1,
    kChoiceMixed = 2,  // a point some of whose measures are ticked
    kChoiceTicked = 3,
};

// One item of a choice tree: a point, or a measure under the point before it.
struct ChoiceNode {
    uint16_t kind = kNodePoint;  // kNodePoint or kNodeMeasure
    ObjectKey key;               // the point's key (level 1) or the measure's (level 2)
    uint16_t pointId = 0;
    uint16_t measureId = kNoId;  // kNoId for a point
    uint32_t recordIndex = 0;    // in the point or measure table
    std::string label;           // the stored name, a "^" shown as a superscript two
    int picture = 0;             // in the database tree's picture list
    uint8_t measureType = 0;     // measures only
    uint8_t rangeType = 0;       // measures only
    uint32_t kindBit = 0;        // measures only: MeasureKindBit
    int parent = -1;             // a measure's point node in the same tree
    uint8_t state = kChoiceUnticked;
};

// ---- The measure kind filter ------------------------------------------------------

// How the kind filter dialog ended: the values are its result codes.
enum class KindFilterResult {
    Insert = 1789,  // tick the measures of the chosen kinds
    Delete = 1788,  // untick them
    Cancel = 2,
};

// The nine kinds the filter dialog offers, in its order; manual entry has no
// item. Their values are bits of the data filter's type mask.
std::span<const FilterItem> MeasureKindItems();
// Every bit that an item of the dialog can give.
uint32_t MeasureKindItemsMask();

// The kind bit of a measure in the route choice. Unlike the data filter,
// spectra of an unknown range count as spectra and waveforms of an unknown
// range as nothing; manual entry is 0x1, types above 6 are 0.
uint32_t MeasureKindBit(uint8_t measureType, uint8_t rangeType);

// The kind filter dialog's ticks, in MeasureKindItems order.
struct MeasureKindChoice {
    std::array<bool, 9> ticked{};
    static MeasureKindChoice FromMask(uint32_t mask);
    // The sum of the ticked items' values.
    uint32_t mask() const;
};

// The mask chosen last, which the dialog starts from (a program setting).
uint32_t RememberedMeasureKinds();

// ---- Route measures ---------------------------------------------------------------

enum class ChoiceSide {
    Train,  // the unit's measures that the route does not take
    Route,  // the route's measures
};

class RouteMeasureChoice {
  public:
    explicit RouteMeasureChoice(CTandrelDoc& doc) : m_doc(doc) {}

    // Reads the route's unit and the route's assignments and fills both
    // trees. False, with error(), when the route or the unit is not there or
    // the assignment table is not open.
    bool Open(UnitRef unit, uint16_t routeId);
    bool isOpen() const { return m_open; }
    const std::string& error() const { return m_error; }

    const std::vector<ChoiceNode>& nodes(ChoiceSide side) const {
        return side == ChoiceSide::Train ? m_train : m_route;
    }
    // Whether the route takes the measure as the choice stands now.
    bool Assigned(uint16_t pointId, uint16_t measureId) const;

    // A click on an item's check box: ticked unless it was ticked, then
    // unticked. A point passes its new state to its measures; a point shows
    // the combined state of its measures.
    void Click(ChoiceSide side, size_t node);
    // Ticks or unticks one measure; false when that tree does not show it.
    bool SetTicked(ChoiceSide side, uint16_t pointId, uint16_t measureId, bool ticked);
    // "Select all" and "Deselect all" of one tree.
    void SetAll(ChoiceSide side, bool ticked);
    // "Filter" of one tree. Unless the dialog was cancelled the mask is
    // remembered in the program settings, and the measures of the chosen
    // kinds are ticked (Insert) or unticked (Delete).
    void Filter(ChoiceSide side, KindFilterResult result, uint32_t mask);

    // "->": the ticked measures of the train tree go into the route. A
    // deleted assignment of the measure is revived rather than a second one
    // made. True when anything moved; both trees are then filled again with
    // nothing ticked.
    bool MoveToRoute();
    // "<-": the ticked measures of the route tree leave it.
    bool MoveToTrain();

    // "Apply": writes the choice into the database, counts the route's
    // assignments into its counter and logs. Refused, with nothing changed,
    // when the table cannot take the new records or the route's assignments
    // changed since Open; the choice then stays as it is and may be applied
    // again. Dropping the choice without Apply is "Cancel".
    EditResult Apply();

    // Records Apply will append (new assignments, live or not).
    size_t pendingAppends() const;

    uint16_t unitId() const { return m_unitId; }
    uint16_t routeId() const { return m_routeId; }
    Glid glid() const { return m_glid; }

  private:
    // One record of the route's assignment group: one the table holds
    // (index != 0) or one Apply will append (index 0).
    struct Assignment {
        uint32_t index = 0;
        uint16_t id = 0;
        uint16_t pointId = 0;
        uint16_t measureId = 0;
        bool live = false;
        bool liveBefore = false;
    };

    void Fill();
    void RecountPoints(std::vector<ChoiceNode>& tree);
    std::vector<ChoiceNode>& tree(ChoiceSide side) {
        return side == ChoiceSide::Train ? m_train : m_route;
    }
    std::string Stale();
    EditResult Refused(const std::string& reason);

    CTandrelDoc& m_doc;
    bool m_open = false;
    std::string m_error;
    Glid m_glid = 0;
    uint16_t m_unitId = 0;
    uint16_t m_routeId = 0;
    uint32_t m_unitIndex = 0;
    uint32_t m_routeIndex = 0;
    uint32_t m_tableCount = 0;              // measure_in_route records when last seen
    std::vector<ChoiceNode> m_candidates;   // every measure of the unit, in tree order
    std::vector<Assignment> m_assignments;  // in table order, then in append order
    std::vector<ChoiceNode> m_train;
    std::vector<ChoiceNode> m_route;
};

struct RouteMeasureRef {
    uint16_t pointId = 0;
    uint16_t measureId = 0;
};

// Makes the route take exactly these measures of its unit, as the choice
// does when the user moves them: the ones no longer wanted leave, the new
// ones come in (reviving their deleted assignments), the others stay as they
// are. Assignments of measures the unit no longer has are left alone, as the
// dialog never shows them. Logs and counts like Apply, even when nothing
// moved.
EditResult SetRouteMeasures(CTandrelDoc& doc, UnitRef unit, uint16_t routeId,
                            const std::vector<RouteMeasureRef>& measures);

// ---- Scheme points ----------------------------------------------------------------

class SchemePointChoice {
  public:
    explicit SchemePointChoice(CTandrelDoc& doc) : m_doc(doc) {}

    // Lists every live point of the scheme's unit, ticked when the scheme
    // shows it. False, with error(), when the scheme or its unit is not there.
    bool Open(UnitRef unit, uint16_t schemeId);
    bool isOpen() const { return m_open; }
    const std::string& error() const { return m_error; }

    // Points only, in table order.
    const std::vector<ChoiceNode>& nodes() const { return m_points; }
    void Click(size_t node);
    bool SetTicked(uint16_t pointId, bool ticked);
    void SetAll(bool ticked);
    std::vector<uint16_t> TickedPoints() const;

    // "Apply": the scheme shows exactly the ticked points. A point taken off
    // keeps its deleted placement, and ticking it later brings it back where
    // it was; a point never placed starts at the default place of its new
    // record.
    EditResult Apply();

  private:
    CTandrelDoc& m_doc;
    bool m_open = false;
    std::string m_error;
    Glid m_glid = 0;
    uint16_t m_unitId = 0;
    uint16_t m_schemeId = 0;
    std::vector<ChoiceNode> m_points;
};

}  // namespace tandrel
