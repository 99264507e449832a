#pragma once
// The numbers behind the cursor tools as rows of the "Cursors" pane: cursor
// and marker positions and values, their difference, the level or power of
// the band between them, the harmonic, subharmonic and sideband cursors, and
// in trend mode the values of the current and the marked data set. Kept as
// plain data so that the pane only shows them and tests read them directly.
#include <string>
#include <vector>

#include "analysis/AnalysisItem.h"

namespace tandrel {

struct DbSettings;

enum PanelGroup : int {
    kPanelCursor = 0,
    kPanelSubharmonics = 1,
    kPanelHarmonics = 2,
    kPanelMarker = 3,
    kPanelDifference = 4,
    kPanelSidebands = 5,
};
inline constexpr int kPanelGroupCount = 6;

struct PanelRow {
    int group = kPanelCursor;  // PanelGroup
    std::string label;         // UTF-8
    std::string value;         // UTF-8; empty for an unset cursor or marker
    std::string description;   // UTF-8
};

// The title of a group in the current language.
std::string PanelGroupTitle(int group);

// The rows for the panel channel (0 A, 1 B), groups in PanelGroup order.
// Positions are written with 5 significant digits, values with the digits
// setting. `db` gives the 0 dB levels that trend differences of spectra are
// taken against; without it every level is taken as 1.
std::vector<PanelRow> CursorPanelRows(const DrawState& s, int panelChannel,
                                      const DbSettings* db = nullptr);

// "%d%s%02d%s%02d%s%02d%s": days, hours, minutes and whole seconds between
// two OLE dates, the earlier taken from the later.
std::string ElapsedText(double date1, double date2);

}  // namespace tandrel
