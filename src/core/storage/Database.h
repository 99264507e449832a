#pragma once
// The open database: its settings block (the whole .tdf file), its twelve
// tables and its operation log, with new, open, save, save-as and close, the
// change of identity, and the counters recomputed after a load. The desktop
// program and the command-line tool drive the same operations.
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "storage/DbSettings.h"
#include "storage/LogFile.h"
#include "storage/ObjectKey.h"
#include "storage/TableFile.h"

namespace tandrel {

enum class Table : int {
    Unit,
    Point,
    Measure,
    Favorite,
    Route,
    Balance,
    MeasureInRoute,
    Schem,
    PointInSchem,
    Data,
    Scalar,
    Array,
};
inline constexpr int kTableCount = 12;

struct TableInfo {
    const char* name;  // suffix of the file name after the database's base name
    uint32_t recordSize;
    uint8_t keyLevel;
};
// In the order in which the tables are opened and closed.
extern const std::array<TableInfo, kTableCount> kTables;

// Every file of the database at tdfPath: the .tdf itself, the log, each
// table with its index file, and the journal that a sort of the data sets
// keeps while it moves them.
std::vector<std::string> DatabaseFileNames(const std::string& tdfPath);

// Whether writing a file at `path` would write over one of the files of the
// database at tdfPath (those DatabaseFileNames lists). Files are compared by
// what they are, not by how they are spelt: a symbolic link or a hard link to
// one of them counts, and so does a name not made yet that one of them would
// take in the same folder. False when tdfPath is "" (a database never saved).
bool IsDatabaseFile(const std::string& tdfPath, const std::string& path);
// The message that refuses an output file at `path` because it belongs to the
// open database at tdfPath; "" when it does not.
std::string OutputOverDatabaseProblem(const std::string& tdfPath, const std::string& path);

// The four numbers of this program's version, stamped into every saved database.
struct ProgramVersion {
    int32_t major, minor, third, fourth;
    float value() const { return static_cast<float>(major) + static_cast<float>(minor) / 100.0f; }
};
ProgramVersion CurrentProgramVersion();

// What is about to happen to the tables of a database, for the checks below.
enum class TableSet {
    Existing,    // opened as they are: each must be there and whole
    Converting,  // of an older version: data and scalar have other record
                 // sizes and are the conversion's to check, or to make
    Creating,    // a new database: missing tables are made
};

// Why the tables of the database at path cannot all be opened for reading
// and writing: a table or index file that is not a regular file or is not
// writable, a log that is not a regular file, a table that is missing (unless
// it is to be made) or holds bytes but not a whole first record, or an index
// that lists more records than its table holds. Empty when nothing stands in
// the way.
std::string TableFilesProblem(const std::string& path, TableSet set);

// The message for a damaged table file: which file and what it lost.
std::string TableDamageText(const std::string& table, TableDamage damage, uint64_t listed,
                            uint64_t held);

// A new GLID from the machine's identity and the local time; bit 63 is always
// clear. No two made on one machine are equal: the last one given is kept in
// a file that the users of the machine share (one of the user's own when that
// file cannot be used), and when the clock would give it again, the new one
// waits for the next second, so that a GLID still names the moment it was made.
Glid GenerateGlid();
// The same rule without the record or the wait, for a database that is not
// saved yet: its first save gives it a GLID of its own.
Glid ProvisionalGlid();
// How many seconds the clock, now at `now`, must move on before a GLID after
// `last` can be given: the seconds up to and including the one `last` names
// when that is now or a little ahead (a clock set back), 0 when it is past,
// far ahead or not a time at all.
int64_t SecondsBeforeNextGlid(Glid last, const SystemTime& now);
// Where GenerateGlid keeps the last GLID: the shared file, and the user's
// own for when that one cannot be used. Empty names bring back the defaults
// (/var/tmp/tandrel-glid, and last-glid in the user's configuration folder).
void SetLastGlidFiles(std::string shared, std::string own);

// The key of the given IDs at a level 0..3: slots 0..level; for any other
// level only the GLID and the qualifier are set.
ObjectKey MakeKeyFromIds(int level, Glid glid, std::initializer_list<uint16_t> ids,
                         uint8_t qualifier = 0);
// GLIDs equal and slots 0..level equal, for levels 0..3; false for any other level.
bool KeysEqualToLevel(int level, const ObjectKey& a, const ObjectKey& b);

// The program's default view background and anchor radius, for callers that
// have no settings of their own.
inline constexpr uint32_t kDefaultSchemeBackground = 0xC0DCC0;
inline constexpr int kDefaultAnchorRadius = 8;

// Whether a save under a new name gives the copy a GLID of its own (as the
// desktop program's Save As does) or keeps the database's (a backup).
enum class CopyIdentity { NewGlid, SameGlid };

// Tests stop a save under a new name, or make it fail, between two of its
// steps: the hook is called before each step that makes, moves or removes a
// file, with the step's number from 1, and false makes that step fail as a
// full disk would. Empty (no hook) in the programs.
void SetSaveStepHook(std::function<bool(int step)> hook);

class CTandrelDoc {
  public:
    CTandrelDoc();
    ~CTandrelDoc();
    CTandrelDoc(const CTandrelDoc&) = delete;
    CTandrelDoc& operator=(const CTandrelDoc&) = delete;

    // ---- Life of a database ------------------------------------------------
    // A new, unsaved database: no tables until it is first saved.
    bool NewDatabase();
    // Opens the database at path; a database of an older version is converted
    // and saved at once, and a sort of the data sets that a crash cut short is
    // finished (storage/RecordMoves.h). False, with LastError(), when it cannot be opened; the
    // database that was open before stays open when the new one is refused
    // before anything was closed.
    bool Open(const std::string& path);
    // Saves to the current path.
    bool Save();
    // Saves under a path. A first save of a new database, or a save under
    // another name, copies the tables and gives the database a new GLID (or,
    // with CopyIdentity::SameGlid, keeps it). A database already under the
    // name is replaced only once the copy is whole, and stays as it was when
    // the save fails. What a save cut short leaves beside the name, the next
    // Open or SaveAs of the name finishes or undoes.
    bool SaveAs(const std::string& path, CopyIdentity identity = CopyIdentity::NewGlid);
    // Closes the tables (logging "Close DB" for a named database) and forgets it.
    void Close();

    const std::string& LastError() const { return m_lastError; }
    // Warnings of the last Open that the user should see (e.g. from a conversion).
    const std::vector<std::string>& Warnings() const { return m_warnings; }
    const std::string& Title() const { return m_title; }
    const std::string& Path() const { return m_path; }
    bool IsNewUnsaved() const { return m_isNewUnsaved; }
    bool IsLoaded() const { return m_isLoaded; }
    bool IsConverted() const { return m_isConverted; }
    bool IsModified() const { return m_modified; }
    void SetModified(bool modified = true) { m_modified = modified; }
    // Set by the desktop program when it is about to quit: a save then neither
    // reopens the tables nor asks about unsaved object changes.
    void SetClosing(bool closing) { m_isClosing = closing; }
    bool IsClosing() const { return m_isClosing; }

    // Hooks of the desktop program; the command-line tool leaves them empty.
    struct Hooks {
        // The tree's current selection, kept in the settings at every save and load.
        std::function<ObjectAddress()> currentSelection;
        // Asked before a save or a load while the property pane holds unsaved
        // changes; false stops the save or the load before anything is written or read.
        std::function<bool()> resolveUnsavedObject;
        // The measure rules that creating or loading a measure applies; installed
        // by whoever opens the document (the editing layer's rules), none when empty.
        std::function<void(CTandrelDoc&, uint32_t measureIndex, uint32_t pointIndex)>
            normalizeMeasure;
        // The number in a new database's title ("New data base 3"); the
        // program's counter moves on with each. 1 when empty.
        std::function<uint32_t()> newDatabaseNumber;
        // Progress of long work (percent 0..100, 101 ends it) and its text.
        std::function<void(int percent, const std::string& text)> progress;
    };
    Hooks& hooks() { return m_hooks; }

    // ---- Contents ------------------------------------------------------------
    DbSettings& settings() { return *m_settings; }
    const DbSettings& settings() const { return *m_settings; }
    Glid glid() const { return m_settings->glid; }
    CTableFile& table(Table t) { return m_tables[static_cast<int>(t)]; }
    const std::string& tableFileName(Table t) const { return m_tableNames[static_cast<int>(t)]; }
    const std::string& trackFileName() const { return m_trackName; }
    const CLogFile& logFile() const { return m_log; }
    ProgramVersion programVersion() const { return m_version; }
    void setProgramVersion(const ProgramVersion& v) { m_version = v; }

    // Writes one line to the operation log when the database's level allows it.
    void Log(const std::string& message, uint8_t level);

    // Gives the database a new GLID: the settings, the comparison slots and
    // every record that carries the old one.
    void ReplaceGlid(Glid newGlid);
    // Orders the slots of comparison c (0..15) by date; free slots stay in place.
    void SortComparisonByDate(int c);
    // Counters, unit texts and the comparison sweep after a load.
    void RecomputeAfterLoad();
    // Removes from every comparison the slots whose data set no longer exists.
    void SweepComparisons();

    // ---- Identity ------------------------------------------------------------
    // Key of a record at a level; an absent record gives this database's GLID and an empty path.
    ObjectKey MakeKey(const uint8_t* record, int level) const;
    // The smallest free ID under a parent (the parent slots of the table), or 0.
    uint16_t NextFreeId(Table t, Glid glid, std::initializer_list<uint16_t> parent);
    // Default name for a new unit, point, route, scheme or measure (code-page bytes).
    std::string DefaultName(Table t, Glid glid, std::initializer_list<uint16_t> parent);
    // Index of the live record with these IDs at the table's key level; 0 when none.
    uint32_t Find(Table t, Glid glid, std::initializer_list<uint16_t> ids);

    // ---- Creating records (index of the new record, 0 on failure) -----------
    uint32_t CreateUnit(const void* templ, Glid glid);
    uint32_t CreatePoint(const void* templ, Glid glid, uint16_t unit);
    uint32_t CreateMeasure(const void* templ, Glid glid, uint16_t unit, uint16_t point);
    uint32_t CreateRoute(const void* templ, Glid glid, uint16_t unit);
    uint32_t CreateAssignment(const void* templ, Glid glid, uint16_t unit, uint16_t route);
    // A new scheme's picture is filled with the view's background colour
    // (0x00BBGGRR); new placements start on a diagonal spaced by the anchor radius.
    uint32_t CreateScheme(const void* templ, Glid glid, uint16_t unit,
                          uint32_t background = kDefaultSchemeBackground);
    uint32_t CreatePlacement(const void* templ, Glid glid, uint16_t unit, uint16_t scheme,
                             int anchorRadius = kDefaultAnchorRadius);
    uint32_t CreateDataSet(const void* templ, Glid glid, uint16_t unit, uint16_t point,
                           uint16_t measure);

    // ---- Counters ------------------------------------------------------------
    void RecountUnit(uint32_t unitIndex);
    void RecountPoint(uint32_t pointIndex);
    void RecountMeasure(uint32_t measureIndex);
    // The units text that a point of this kind carries; nothing for manual points.
    static const char* UnitsTextForKind(uint8_t kind);

  private:
    void SetTableNames(const std::string& path);
    // Opens all tables of the database at path, or none: on failure
    // m_openError says which file and why.
    bool OpenTables(const std::string& path);
    void CloseTables();
    void CloseTablesQuietly();
    bool CopyTablesTo(const std::string& stagedPath, const std::string& newPath);
    bool SaveCopyAs(const std::string& path, CopyIdentity identity);
    bool SwapIn(const std::string& path);
    bool NextSaveStep();
    bool NamesFitTheFolder(const std::string& path);
    bool NewTablesAreWhole();
    void EnsureDefaultTypicalMeasures();
    bool Store(const std::string& path, bool saveAs, CopyIdentity identity);
    bool WriteSettingsFile(const std::string& path);
    bool Fail(const std::string& message);
    std::string VersionLogLine(const char* what) const;
    uint32_t AppendNew(Table t, std::vector<uint8_t>& image);

    std::string m_title;
    std::unique_ptr<DbSettings> m_settings;  // 657,920 bytes: too big for the stack
    ProgramVersion m_version;
    std::array<CTableFile, kTableCount> m_tables;
    std::array<std::string, kTableCount> m_tableNames;
    bool m_isNewUnsaved = false;
    bool m_isLoaded = false;
    bool m_isClosing = false;
    bool m_isConverted = false;
    bool m_modified = false;
    std::string m_path;
    CLogFile m_log;
    std::string m_trackName;
    std::string m_lastError;
    std::string m_openError;
    std::vector<std::string> m_warnings;
    Hooks m_hooks;
    int m_saveStep = 0;
};

}  // namespace tandrel
