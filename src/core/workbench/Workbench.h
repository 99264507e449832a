#pragma once
// The program without its windows: the open document, the tree node the user
// has selected, and the answers the desktop program gives about them — what
// a selection loads and in which display, where bearing markers go. The main
// window wires its panes and commands to these; the tests ask them directly.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "analysis/AnalysisItem.h"
#include "analysis/BearingFaults.h"
#include "navigation/DatabaseTree.h"
#include "storage/Database.h"

namespace tandrel {

// Whether a node of this kind names recordings to load for analysis (a
// measure, a recording, a comparison or one of its entries).
bool NodeNamesRecordings(uint16_t kind);

// The display of a selection. With recordings loaded they decide it (see
// RecordingsDisplayMode); a node that names none shows the schemes of its
// unit, its scheme, the schemes its route marks, its balancing job, or nothing.
int SelectionDisplayMode(uint16_t kind, const DrawState& loaded);

// The schemes a node shows and the point it highlights: the unit (or the
// scheme) it belongs to, the placement a point-on-scheme node edits, and the
// route whose schemes a route node shows. Record indexes; 0 for none.
SchemeSelection SchemeSelectionOf(CTandrelDoc& doc, const NodeInfo& node);

// The point a tree node or a loaded recording belongs to.
struct PointRef {
    Glid glid = 0;
    uint16_t unit = 0;
    uint16_t point = 0;
};
// The point itself, and its measures and recordings; none for other nodes.
std::optional<PointRef> PointOfNode(const NodeInfo& node);
// From the recording's data record.
std::optional<PointRef> PointOfItem(CTandrelDoc& doc, const AnalysisItem& item);
// "UNIT/POINT" (UTF-8); the point ID when the point is gone.
std::string PointName(CTandrelDoc& doc, const PointRef& point);

// Spectra in Hz, where bearing fault frequencies mean something.
bool TakesBearingMarkers(const AnalysisItem& item);

// What placing the bearing markers on the current recording came to.
struct BearingMarkersOutcome {
    enum Result {
        Placed,          // the marker families are set
        NotApplicable,   // no current spectrum in Hz, or its point is unknown
        NoGeometry,      // the point has no bearing geometry
        NoRunningSpeed,  // neither the point nor the unit names its speed
        Refused,         // the geometry gives no frequencies (`error`)
    };
    Result result = NotApplicable;
    std::string pointName;  // UTF-8, for the messages and the log
    double runningHz = 0;
    std::string error;
};

class Workbench {
  public:
    // A document with the program's rules installed; no database open.
    Workbench();
    Workbench(const Workbench&) = delete;
    Workbench& operator=(const Workbench&) = delete;

    CTandrelDoc& doc() { return m_doc; }
    const CTandrelDoc& doc() const { return m_doc; }

    // The recordings loaded for analysis and how they are shown: the state
    // the desktop program's view draws.
    DrawState& loaded() { return m_loaded; }

    // The node last loaded; none after ClearSelection.
    const std::optional<NodeInfo>& selection() const { return m_selection; }

    // Empties `s` (nothing selected).
    void ClearSelection(DrawState& s);
    // Loads what the node names into `s` (emptied first) and sets its display:
    // recordings with their linked partners, each comparison entry in the
    // colour of its position; progress in percent while recordings load.
    void LoadSelection(const NodeInfo& node, DrawState& s,
                       const std::function<void(int percent)>& progress = {});

    // The bearing fault frequencies of the current recording's point, as
    // marker families up to the right end of the window, with the geometry
    // kept beside the database.
    BearingMarkersOutcome PlaceBearingMarkers(DrawState& s);

  private:
    CTandrelDoc m_doc;
    DrawState m_loaded;
    std::optional<NodeInfo> m_selection;
};

}  // namespace tandrel
