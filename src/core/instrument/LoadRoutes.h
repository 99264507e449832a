#pragma once
// Loading routes into the instrument: each chosen route goes onto the card
// with its unit, the points and measures assigned to it, the assignments and
// every scheme of the unit with the placements of the loaded points. Records
// that the card holds already are updated in place, keeping the values the
// instrument maintains itself; the others are appended.
//
// The card is never left half written. The loading works on copies of the
// card files in a private temporary folder; only when everything has been
// written there are the changed files copied onto the card under temporary
// names and renamed over the originals, TRAINS.DAT last, so that every card
// file is either as it was or wholly the new one. The database records that
// the loading brings up to date (a unit's copy of the calibration, a
// measure's newest result) are written only once the card has taken the load.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "instrument/CardFiles.h"
#include "storage/ObjectKey.h"

namespace tandrel {

class CTandrelDoc;
class CTableFile;

// Indexes of the added and changed counters; 5, 6 and 7 (data sets, scalars,
// arrays) belong to the upload and stay 0 here.
enum LoadCounter : int {
    kLoadUnits = 0,
    kLoadSchemes = 1,
    kLoadPlacements = 2,
    kLoadPoints = 3,
    kLoadMeasures = 4,
    kLoadDataSets = 5,
    kLoadScalars = 6,
    kLoadArrays = 7,
    kLoadRoutes = 8,
    kLoadAssignments = 9,
    kLoadBalances = 10,
};
inline constexpr int kLoadCounterCount = 11;
using LoadCounts = std::array<uint32_t, kLoadCounterCount>;

// Progress of long work: percent 0..100, 101 ends the display; the text to show.
using LoadProgress = std::function<void(int percent, const std::string& text)>;

// ---- The list of loadable routes ------------------------------------------------

struct LoadableRoute {
    ObjectKey key;      // GLID, unit ID, route ID
    std::string label;  // the route's name, UTF-8, "^" shown as a superscript two
};

struct LoadableUnit {
    ObjectKey key;      // GLID, unit ID
    std::string label;  // the unit's name, UTF-8, "^" shown as a superscript two
    std::vector<LoadableRoute> routes;
};

// Whether the live route has a live assignment naming a live point of its
// unit and a live measure of that point.
bool IsRouteLoadable(CTandrelDoc& doc, Glid glid, uint16_t unitId, uint16_t routeId);

// Units in table order, each with its loadable routes in table order; units
// without a loadable route are left out.
std::vector<LoadableUnit> FillRouteList(CTandrelDoc& doc, const LoadProgress& progress = {});

// One checked item of the list: a route (kNodeRoute) or a balancing job
// (kNodeBalance) with its key. Items of other kinds are passed over.
struct LoadItem {
    uint16_t kind = kNodeRoute;
    ObjectKey key;
};

// Every route of the list, in display order.
std::vector<LoadItem> AllRoutesOf(const std::vector<LoadableUnit>& list);

// ---- Loading --------------------------------------------------------------------

// The loading session over the eight card files the loading writes (all but
// DATA.DAT, SCALARS.DAT and ARRAYS.DAT). The desktop dialog and the command
// line drive it through LoadRoutesToInstrument; it is open for tests and for
// callers that write single objects.
class CLoadToDevice {
  public:
    explicit CLoadToDevice(CTandrelDoc& doc);
    ~CLoadToDevice();  // drops the working copies
    CLoadToDevice(const CLoadToDevice&) = delete;
    CLoadToDevice& operator=(const CLoadToDevice&) = delete;

    // Checks the card files and makes the working copies of the eight files
    // (missing ones start empty). False, with error(), when the card is no
    // card, a file is damaged or cannot be read, or no copy can be made.
    bool OpenInstrument(const std::string& root);

    enum class WriteResult {
        NotInDatabase,  // no live record with that key: nothing written
        Added,          // the card had no such record: appended
        Changed,        // the card had it: updated, the instrument's own values kept
        Failed,         // the working copy could not grow; error() says which
    };
    // The merge of one object into its card file, `table` being one of the
    // eight loaded files. The key names the object at the file's key level.
    WriteResult WriteObjectToInstrument(CardFile table, const ObjectKey& key);

    // The counters of children in the card files, from what they hold now.
    void RecountChildren();

    // Closes the working copies, reporting 92..100 as each is closed, copies
    // the changed files onto the card and then brings the database records up
    // to date. False, with error(), when the card could not take them: every
    // card file that was not replaced is as it was, and so is the database.
    bool Commit(const LoadProgress& progress = {});

    const LoadCounts& added() const { return m_added; }
    const LoadCounts& changed() const { return m_changed; }
    const std::string& error() const { return m_error; }
    // OpenInstrument failed because there is no card at the root.
    bool noInstrument() const { return m_noInstrument; }
    // The working copy of a loaded file; closed after Commit.
    CTableFile& instrumentTable(CardFile table);

  private:
    struct Impl;
    bool SetError(const std::string& message);
    std::unique_ptr<Impl> m_impl;
    LoadCounts m_added{};
    LoadCounts m_changed{};
    std::string m_error;
    bool m_noInstrument = false;
};

struct LoadRoutesResult {
    bool ok = false;
    // Refused because no instrument is connected (string 398 in the error).
    bool noInstrument = false;
    uint32_t processed = 0;  // checked routes and balancing jobs processed
    LoadCounts added{};
    LoadCounts changed{};
    std::string text;   // the results text, lines ended by CR LF
    std::string error;  // why nothing (or not everything) was loaded
};

// Loads the checked items, in the order given (the list's display order),
// into the card at root (ending in a separator): the routes with their
// units, points, measures, assignments, schemes and placements, balancing
// jobs with their units; then the child counters. Writes no log line.
LoadRoutesResult LoadRoutesToInstrument(CTandrelDoc& doc, const std::string& root,
                                        const std::vector<LoadItem>& items,
                                        const LoadProgress& progress = {});

// The "To load routes" command once the user has pressed Load: refuses with
// string 398 when no instrument is connected (root empty, or no card there
// any more), otherwise loads and, when the card took the load, writes
// "Upload data to device(ARVEN-2)" to the operation log.
LoadRoutesResult LoadRoutesCommand(CTandrelDoc& doc, const std::string& root,
                                   const std::vector<LoadItem>& items,
                                   const LoadProgress& progress = {});

// The results text of these counts: eight lines, each ended by CR LF.
std::string LoadResultText(const LoadCounts& added, const LoadCounts& changed);

// The card's picture pixel of a database picture pixel.
uint16_t CardPixel(uint16_t databasePixel);

}  // namespace tandrel
