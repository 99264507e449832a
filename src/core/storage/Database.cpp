#include "storage/Database.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

#include "platform/Clock.h"
#include "platform/FileIo.h"
#include "platform/MappedFile.h"
#include "storage/Conversion.h"
#include "storage/DataRecords.h"
#include "storage/RecordMoves.h"
#include "storage/StructureRecords.h"
#include "storage/TypicalMeasures.h"
#include "storage/UnfinishedCreation.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"
#include "tandrel_version.h"

namespace tandrel {
namespace fs = std::filesystem;

const std::array<TableInfo, kTableCount> kTables = {{
    {"unit", 4868, 0},
    {"point", 116, 1},
    {"measure", 236, 2},
    {"favorite", 236, 2},
    {"route", 116, 1},
    {"balance", 1884, 1},
    {"measure_in_route", 68, 2},
    {"schem", 374088, 1},
    {"point_in_schem", 60, 2},
    {"data", 288, 3},
    {"scalar", 1308, 4},
    {"array", 564, 5},
}};

std::vector<std::string> DatabaseFileNames(const std::string& tdfPath) {
    const std::string base = tdfPath.size() >= 3 ? tdfPath.substr(0, tdfPath.size() - 3) : tdfPath;
    std::vector<std::string> names = {tdfPath, base + "track"};
    for (const auto& t : kTables) {
        names.push_back(base + t.name);
        names.push_back(base + t.name + "_index");
    }
    names.push_back(MoveJournalPath(base + kTables[static_cast<int>(Table::Data)].name));
    return names;
}

namespace {

struct FileIdentity {
    dev_t device;
    ino_t inode;
    bool operator==(const FileIdentity&) const = default;
};

// The file a path leads to and the directory entry itself: they differ for
// a symbolic link, and writing through either may reach the other.
std::vector<FileIdentity> IdentitiesOf(const std::string& path) {
    std::vector<FileIdentity> ids;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) ids.push_back({st.st_dev, st.st_ino});
    if (::lstat(path.c_str(), &st) == 0) ids.push_back({st.st_dev, st.st_ino});
    return ids;
}

// The folder a name would be made in and the name itself; no name for a path
// that names a folder ("", "." or "..").
std::optional<std::pair<FileIdentity, std::string>> PlaceOf(const std::string& path) {
    const fs::path p(path);
    std::string name = p.filename().string();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    const std::string folder = p.has_parent_path() ? p.parent_path().string() : ".";
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
    return std::make_pair(FileIdentity{st.st_dev, st.st_ino}, std::move(name));
}

// The name a write through `path` makes when nothing is there yet: the end
// of a chain of symbolic links that leads nowhere, or the path itself.
std::string NameMadeBy(std::string path) {
    constexpr int kLongestChain = 40;  // as the system's own limit on following links
    for (int i = 0; i < kLongestChain; ++i) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::error_code ec;
        const fs::path to = fs::read_symlink(path, ec);
        if (ec) return path;
        path = to.is_absolute() ? to.string() : (fs::path(path).parent_path() / to).string();
    }
    return path;
}

}  // namespace

bool IsDatabaseFile(const std::string& tdfPath, const std::string& path) {
    if (tdfPath.empty() || path.empty()) return false;
    const std::vector<FileIdentity> target = IdentitiesOf(path);
    // A file that is not there yet can only become one of the database's
    // files by its folder and name.
    struct stat st {};
    const auto place = ::stat(path.c_str(), &st) != 0 ? PlaceOf(NameMadeBy(path)) : std::nullopt;
    for (const std::string& name : DatabaseFileNames(tdfPath)) {
        for (const FileIdentity& own : IdentitiesOf(name))
            if (std::find(target.begin(), target.end(), own) != target.end()) return true;
        if (place && PlaceOf(name) == place) return true;
    }
    return false;
}

std::string OutputOverDatabaseProblem(const std::string& tdfPath, const std::string& path) {
    if (!IsDatabaseFile(tdfPath, path)) return {};
    return FormatText(LoadString(str::kOutputIsDatabaseFile).c_str(), path.c_str(),
                      tdfPath.c_str());
}

ProgramVersion CurrentProgramVersion() {
    return {kProgramVersionMajor, kProgramVersionMinor, kProgramVersionThird,
            kProgramVersionFourth};
}

namespace {

// The base of every file name of a database: the .tdf path without its last
// three characters, so "mill.tdf" gives "mill." and "mill.track", "mill.unit"...
std::string BaseName(const std::string& path) {
    return path.size() >= 3 ? path.substr(0, path.size() - 3) : path;
}

bool HasTdfExtension(const std::string& path) {
    if (path.size() < 5) return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".tdf" && path[path.size() - 5] != '/';
}

// The working folders of a save under a new name, beside the .tdf: the new
// database is made in the first under its final file names; the files of a
// database it replaces wait in the second until the new one is in place.
constexpr const char* kStagingSuffix = ".saving";
constexpr const char* kReplacedSuffix = ".replaced";

// Databases are known by their full path: it goes into the log lines and
// decides whether a save is a save under another name.
std::string FullPath(const std::string& name) {
    if (name.empty()) return name;
    std::error_code ec;
    const fs::path full = fs::absolute(name, ec);
    return ec ? name : full.lexically_normal().string();
}

std::string ErrnoText(int e) {
    return std::strerror(e);
}

std::function<bool(int)>& SaveStepHook() {
    static std::function<bool(int)> hook;
    return hook;
}

bool Present(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Renames a file; false with the reason in `e` (taken before anything else
// can change errno).
bool Move(const std::string& from, const std::string& to, int& e) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    e = errno;
    return false;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The names that a save under a new name works with, for the database at a
// full .tdf path.
struct SaveNames {
    explicit SaveNames(const std::string& tdfPath)
        : tdf(tdfPath),
          folder(fs::path(tdfPath).parent_path().string()),
          family(fs::path(BaseName(tdfPath)).filename().string()),
          staging(tdfPath + kStagingSuffix),
          replaced(tdfPath + kReplacedSuffix) {
        for (const auto& file : DatabaseFileNames(tdfPath))
            files.push_back(fs::path(file).filename().string());
        journal = fs::path(MoveJournalPath(BaseName(tdfPath) +
                                           kTables[static_cast<int>(Table::Data)].name))
                      .filename()
                      .string();
    }
    // A copy has no journal of a sort in progress (an open finishes any sort
    // first); the target's own one goes aside with its other files all the same.
    bool Absent(const std::string& file) const { return file == journal && !Present(Staged(file)); }
    std::string Target(const std::string& file) const { return folder + "/" + file; }
    std::string Staged(const std::string& file) const { return staging + "/" + file; }
    std::string Replaced(const std::string& file) const { return replaced + "/" + file; }

    std::string tdf;
    std::string folder;
    std::string family;  // the start of every file name of the database ("mill.")
    std::string staging;
    std::string replaced;
    std::vector<std::string> files;  // the .tdf first
    std::string journal;
};

// Removes a working folder of a save with the files of the database in it.
// Anything else in it (nothing a save puts there) keeps the folder, and the
// answer is false.
bool RemoveWorkingFolder(const std::string& folder, const std::string& family) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(family)) ::unlink(it->path().c_str());
    }
    return ::rmdir(folder.c_str()) == 0 || errno == ENOENT;
}

// A save under a new name holds its working folder locked from its making
// to its end, so that no other process takes it for what a crash left.
class WorkingFolderLock {
  public:
    WorkingFolderLock() = default;
    WorkingFolderLock(const WorkingFolderLock&) = delete;
    WorkingFolderLock& operator=(const WorkingFolderLock&) = delete;
    ~WorkingFolderLock() {
        if (m_fd >= 0) ::close(m_fd);
    }
    // False with errno (EWOULDBLOCK: a save that is running holds it).
    bool Take(const std::string& folder) {
        m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        return m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    }

  private:
    int m_fd = -1;
};

// What putting right the leftovers of a save came to.
struct Settled {
    std::string error;    // the database is not whole: why, and what to do
    std::string logLine;  // what was done, for the database's log
};

Settled NotPutBack(const SaveNames& n, const std::string& file, int e) {
    return {FormatText(LoadString(str::kSaveNotPutBack).c_str(), n.tdf.c_str(),
                       (file + ": " + ErrnoText(e)).c_str(), n.replaced.c_str()),
            {}};
}

// Makes the database under the name whole again after a save under it
// stopped, with the working folders as the save left them (the caller holds
// the staging folder's lock). The new .tdf still in the staging folder means
// that the swap had not ended: it is undone, the new files going back into
// the staging folder and the old ones back in place. Once the new .tdf is in
// place, the new database is whole and only the replaced files are left to
// remove. The staging folder was whole before any file was moved, so a file
// missing from it was moved in.
Settled SettleSave(const SaveNames& n) {
    Settled settled;
    const bool staged = IsFolder(n.staging);
    const bool replaced = IsFolder(n.replaced);
    int e = 0;
    if (replaced && staged && Present(n.Staged(n.files.front()))) {
        for (const auto& file : n.files)
            if (!Present(n.Staged(file)) && Present(n.Target(file)) &&
                !Move(n.Target(file), n.Staged(file), e))
                return NotPutBack(n, n.Target(file), e);
        for (const auto& file : n.files)
            if (Present(n.Replaced(file)) && !Move(n.Replaced(file), n.Target(file), e))
                return NotPutBack(n, n.Replaced(file), e);
        SyncFolder(n.folder);
        settled.logLine =
            "Repair DB: a save under this name was cut short; its files from before are back";
    } else if (replaced) {
        // Without a .tdf in place the replaced files may be all there is.
        if (!Present(n.tdf)) return NotPutBack(n, n.tdf, ENOENT);
        for (const auto& file : n.files) ::unlink(n.Replaced(file).c_str());
        settled.logLine =
            "Repair DB: a save under this name was cut short once its files were in place; the "
            "replaced files are removed";
    }
    for (const std::string* folder : {&n.replaced, &n.staging}) {
        if (IsFolder(*folder) && !RemoveWorkingFolder(*folder, n.family)) {
            settled.error =
                FormatText(LoadString(str::kSaveInTheWay).c_str(), folder->c_str(), n.tdf.c_str());
            return settled;
        }
    }
    return settled;
}

// Puts right what a save under the name left beside it, when it was cut
// short; nothing to do (and nothing done) when it left nothing. Only a save
// makes the staging folder, and no save leaves the replaced folder without
// it: without a staging folder nothing under the working names is a save's.
Settled FinishInterruptedSave(const std::string& tdfPath) {
    const SaveNames n(tdfPath);
    if (!IsFolder(n.staging)) return {};
    WorkingFolderLock lock;
    if (!lock.Take(n.staging)) {
        if (errno == EWOULDBLOCK)
            return {FormatText(LoadString(str::kDbInUse).c_str(), tdfPath.c_str()), {}};
        return {
            FormatText(LoadString(str::kSaveInTheWay).c_str(), n.staging.c_str(), tdfPath.c_str()),
            {}};
    }
    return SettleSave(n);
}

}  // namespace

void SetSaveStepHook(std::function<bool(int step)> hook) {
    SaveStepHook() = std::move(hook);
}

CTandrelDoc::CTandrelDoc()
    : m_settings(std::make_unique<DbSettings>()), m_version(CurrentProgramVersion()) {
    std::memset(static_cast<void*>(m_settings.get()), 0, sizeof(DbSettings));
}

CTandrelDoc::~CTandrelDoc() {
    CloseTablesQuietly();
}

bool CTandrelDoc::Fail(const std::string& message) {
    m_lastError = message;
    return false;
}

void CTandrelDoc::Log(const std::string& message, uint8_t level) {
    if (m_settings->logLevel >= level) m_log.Write(message);
}

std::string CTandrelDoc::VersionLogLine(const char* what) const {
    return LogFormat("%s, path=%s, GLID=0x%016llx, TL ver.%d.%02d[%04d.%d]", what, m_path.c_str(),
                     static_cast<unsigned long long>(m_settings->glid), m_version.major,
                     m_version.minor, m_version.third, m_version.fourth);
}

// ---- Table set ----------------------------------------------------------------

void CTandrelDoc::SetTableNames(const std::string& path) {
    const std::string base = BaseName(path);
    m_trackName = base + "track";
    for (int t = 0; t < kTableCount; ++t) m_tableNames[t] = base + kTables[t].name;
}

std::string TableDamageText(const std::string& table, TableDamage damage, uint64_t listed,
                            uint64_t held) {
    const std::string index = table + "_index";
    const auto count = [](uint64_t n) { return static_cast<unsigned>(std::min<uint64_t>(n, ~0u)); };
    switch (damage) {
        case TableDamage::Missing:
            if (listed == 0)
                return FormatText(LoadString(str::kTableMissing).c_str(), table.c_str());
            return FormatText(LoadString(str::kTableMissingListed).c_str(), table.c_str(),
                              index.c_str(), count(listed));
        case TableDamage::LostRecords:
            return FormatText(LoadString(str::kTableLostRecords).c_str(), table.c_str(),
                              count(held), index.c_str(), count(listed));
        default:
            return FormatText(LoadString(str::kTableDamaged).c_str(), table.c_str());
    }
}

std::string TableFilesProblem(const std::string& path, TableSet set) {
    // Checked before any file is opened, so that a database that cannot be
    // opened as a whole is refused with nothing written to any of its files.
    // A link is no file of ours: nothing is read or written through it.
    struct Found {
        bool exists = false;
        uint64_t size = 0;
        std::string problem;
    };
    auto look = [](const std::string& file, bool writable = true) {
        Found f;
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0) {
            if (errno != ENOENT)
                f.problem = FormatText(LoadString(str::kDbFileNotWritable).c_str(), file.c_str(),
                                       ErrnoText(errno).c_str());
            return f;
        }
        f.exists = true;
        f.size = static_cast<uint64_t>(st.st_size);
        if (!S_ISREG(st.st_mode))
            f.problem = FormatText(LoadString(str::kDbFileNotRegular).c_str(), file.c_str());
        else if (writable && ::access(file.c_str(), R_OK | W_OK) != 0)
            f.problem = FormatText(LoadString(str::kDbFileNotWritable).c_str(), file.c_str(),
                                   ErrnoText(errno).c_str());
        return f;
    };
    const std::string base = BaseName(path);
    bool missing = false;
    for (int t = 0; t < kTableCount; ++t) {
        const std::string name = base + kTables[t].name;
        const Found table = look(name), index = look(name + "_index");
        if (!table.problem.empty()) return table.problem;
        missing = missing || !table.exists || !index.exists;
        // The conversion reads the data and scalar tables in the layout they
        // turn out to have (and makes them when they are missing): until then
        // they hold at most as many records as the smaller layout gives.
        const bool converted =
            set == TableSet::Converting &&
            (static_cast<Table>(t) == Table::Data || static_cast<Table>(t) == Table::Scalar);
        uint64_t record = kTables[t].recordSize;
        if (converted)
            record = std::min<uint64_t>(record, static_cast<Table>(t) == Table::Data
                                                    ? kOldDataRecordSize
                                                    : kOldScalarRecordSize);
        const uint64_t listed = index.exists && index.size > 16 ? (index.size - 16) / 32 : 0;
        const uint64_t held = table.size > 16 ? (table.size - 16) / record : 0;
        if (!table.exists) {
            if (set != TableSet::Creating && (!converted || listed > 0))
                return TableDamageText(name, TableDamage::Missing, listed, 0);
        } else if (listed > held) {
            return TableDamageText(name, TableDamage::LostRecords, listed, held);
        } else if (!converted && table.size < 16 + record &&
                   (set != TableSet::Creating ||
                    (table.size > 0 && !IsUnfinishedTable(name, 16)))) {
            return TableDamageText(name, TableDamage::Short, listed, held);
        }
        if (!index.problem.empty()) return index.problem;
        // A sort cut short is finished at the open: its journal must be usable.
        if (static_cast<Table>(t) == Table::Data)
            if (std::string text = MoveJournalProblem(name, kTables[t].recordSize); !text.empty())
                return text;
    }
    // The log is written at every step: a pipe there would hold every command
    // (and the tables' locks) for ever, a link or a folder would take its
    // lines. (A log that cannot be written only loses its lines.)
    if (const Found log = look(base + "track", false); !log.problem.empty()) return log.problem;
    if (missing) {
        // Missing tables and index files are made afresh in the database's folder.
        std::string folder = fs::path(path).parent_path().string();
        if (folder.empty()) folder = ".";
        if (::access(folder.c_str(), W_OK | X_OK) != 0)
            return FormatText(LoadString(str::kDbFileNotWritable).c_str(), folder.c_str(),
                              ErrnoText(errno).c_str());
    }
    return {};
}

bool CTandrelDoc::OpenTables(const std::string& path) {
    SetTableNames(path);
    m_openError.clear();
    // Tables are made only while a database is created (its first save); a
    // table of a database that exists is never made anew.
    const TableSet set = m_isNewUnsaved ? TableSet::Creating : TableSet::Existing;
    if (std::string problem = TableFilesProblem(path, set); !problem.empty()) {
        m_openError = std::move(problem);
        return false;
    }
    m_log.SetPath(m_trackName);
    bool locked = false;
    for (int t = 0; t < kTableCount; ++t) {
        CTableFile& tf = m_tables[t];
        // A check of the index left running by the open may find it wanting
        // later on: the line is written when the index is rebuilt.
        tf.SetIndexRebuiltNotice([this](const CTableFile& rebuilt) {
            Log(LogFormat("Index rebuilt from the records: %s", rebuilt.path().c_str()), 1);
        });
        tf.Open(m_tableNames[t], kTables[t].recordSize, kTables[t].keyLevel, true, true, true,
                set == TableSet::Creating ? MissingTable::Create : MissingTable::Refuse);
        locked = locked || tf.lockedByOther();
        if (tf.isOpen() || !m_openError.empty()) continue;
        // A table that did not open would show the database without its records.
        m_openError = tf.damaged() ? TableDamageText(m_tableNames[t], tf.damage(),
                                                     tf.listedRecords(), tf.heldRecords())
                                   : FormatText(LoadString(str::kDbFileNotWritable).c_str(),
                                                m_tableNames[t].c_str(), tf.lastError().c_str());
    }
    if (locked) m_openError = FormatText(LoadString(str::kDbInUse).c_str(), path.c_str());
    if (!m_openError.empty()) {
        // Hold none of the files of a database that is not open as a whole.
        CloseTablesQuietly();
        m_log.SetPath("");
        return false;
    }
    // Before anything reads the data sets: a sort of them that a crash cut
    // short is finished (or, when it had moved nothing yet, forgotten).
    const MovesFinished moves = FinishInterruptedMoves(table(Table::Data));
    if (moves.kind == MovesFinished::Kind::Refused) {
        m_openError = moves.message;
        CloseTablesQuietly();
        m_log.SetPath("");
        return false;
    }
    const std::string journal = MoveJournalPath(m_tableNames[static_cast<int>(Table::Data)]);
    if (moves.kind == MovesFinished::Kind::Replayed)
        Log(LogFormat("Repair data order: an interrupted sort was finished from %s, "
                      "%u records put in place",
                      journal.c_str(), moves.records),
            1);
    if (moves.kind == MovesFinished::Kind::Discarded)
        Log(LogFormat("Repair data order: %s, left by a sort cut short before it moved a "
                      "record, was removed",
                      journal.c_str()),
            1);
    for (int t = 0; t < kTableCount; ++t)
        if (m_tables[t].indexRebuiltByOpen())
            Log(LogFormat("Index rebuilt from the records: %s", m_tableNames[t].c_str()), 1);
    EnsureDefaultTypicalMeasures();
    return true;
}

void CTandrelDoc::CloseTables() {
    if (table(Table::Unit).isOpen() && !m_isNewUnsaved) Log("Close DB", 1);
    CloseTablesQuietly();
}

void CTandrelDoc::CloseTablesQuietly() {
    for (auto& t : m_tables) t.Close();
}

void CTandrelDoc::EnsureDefaultTypicalMeasures() {
    CTableFile& fav = table(Table::Favorite);
    if (!fav.isOpen() || fav.count() > 1) return;
    for (int position = 0; position < kDefaultTypicalMeasureCount; ++position) {
        MeasureRecord m;
        FillDefaultTypicalMeasure(position, m_settings->glid, m);
        fav.AppendRecord(&m);
    }
}

bool CTandrelDoc::NextSaveStep() {
    ++m_saveStep;
    if (!SaveStepHook() || SaveStepHook()(m_saveStep)) return true;
    errno = ENOSPC;
    return false;
}

// Copies the log, the tables and their index files (each checked at its
// open) of the database that is open to the names of the database at
// stagedPath, a new folder of the save's own.
bool CTandrelDoc::CopyTablesTo(const std::string& stagedPath, const std::string& newPath) {
    const std::string base = BaseName(stagedPath);
    std::vector<std::pair<std::string, std::string>> copies;  // source, copy
    if (!m_log.Path().empty() && fs::exists(m_log.Path()))
        copies.emplace_back(m_log.Path(), base + "track");
    for (int t = 0; t < kTableCount; ++t) {
        if (m_tableNames[t].empty()) continue;
        for (const char* suffix : {"", "_index"})
            if (fs::exists(m_tableNames[t] + suffix))
                copies.emplace_back(m_tableNames[t] + suffix, base + kTables[t].name + suffix);
    }
    for (const auto& [from, to] : copies) {
        int error = 0;
        if (!NextSaveStep() || !CopyWholeFile(from, to, false, error)) {
            if (error == 0) error = errno;
            return Fail(FormatText(LoadString(str::kCopyFailed).c_str(), newPath.c_str(),
                                   (from + ": " + ErrnoText(error)).c_str(), m_path.c_str()));
        }
        // A copy is as open to others as the file it was made from.
        struct stat st {};
        const int fd = ::open(to.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 && ::stat(from.c_str(), &st) == 0) TakeMode(fd, st);
        if (fd >= 0) ::close(fd);
    }
    return true;
}

// A name too long for the file system would only show half-way through a
// save, after other files were made: every name the save may create is
// measured against the folder's limit first.
bool CTandrelDoc::NamesFitTheFolder(const std::string& path) {
    const std::string folder = fs::path(path).parent_path().string();
    const long nameMax = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    // No folder or no known limit: the creation itself reports what fails.
    if (nameMax <= 0) return true;
    // The files in the staging folder take the names they will have.
    std::vector<std::string> names = DatabaseFileNames(path);
    names.push_back(LongestReplacementName(path));
    names.push_back(path + kStagingSuffix);
    names.push_back(path + kReplacedSuffix);
    const std::string* longest = &names.front();
    size_t longestLength = 0;
    for (const auto& name : names) {
        const size_t length = fs::path(name).filename().native().size();
        if (length > longestLength) {
            longest = &name;
            longestLength = length;
        }
    }
    if (longestLength <= static_cast<size_t>(nameMax)) return true;
    return Fail(FormatText(LoadString(str::kFileNameTooLong).c_str(), longest->c_str(),
                           static_cast<int>(nameMax)));
}

// Whether the tables just opened under a new name were all made, each with at
// least its reserved record and the typical measures with their defaults. An
// open ignores what it could not make; a save under a new name must not.
bool CTandrelDoc::NewTablesAreWhole() {
    for (int t = 0; t < kTableCount; ++t) {
        const CTableFile& tf = m_tables[t];
        uint32_t least = 1;
        if (static_cast<Table>(t) == Table::Favorite)
            least = m_isNewUnsaved ? 1 + kDefaultTypicalMeasureCount : 2;
        if (tf.isOpen() && tf.count() >= least) continue;
        const std::string reason =
            tf.lastError().empty() ? std::string("no room for its records") : tf.lastError();
        return Fail(FormatText(LoadString(str::kCannotCreateFile).c_str(), m_tableNames[t].c_str(),
                               reason.c_str()));
    }
    return true;
}

// ---- New ----------------------------------------------------------------------

bool CTandrelDoc::NewDatabase() {
    const uint32_t number = m_hooks.newDatabaseNumber ? m_hooks.newDatabaseNumber() : 1;
    m_title = LoadString(str::kNewDataBase) + " " + std::to_string(number);
    CloseTablesQuietly();
    for (auto& n : m_tableNames) n.clear();
    // A database that was never saved has no log of its own; its lines must
    // not land in the log of the database that was open before.
    m_log.SetPath("");
    m_path.clear();
    // Its first save gives it the GLID it keeps.
    ApplyNewDatabaseDefaults(*m_settings, ProvisionalGlid(), ToOleDate(NowLocal()));
    m_isNewUnsaved = true;
    m_isLoaded = true;
    m_isConverted = false;
    m_modified = false;
    m_lastError.clear();
    return true;
}

// ---- Open ---------------------------------------------------------------------

bool CTandrelDoc::Open(const std::string& name) {
    m_lastError.clear();
    m_warnings.clear();
    const std::string path = FullPath(name);
    if (path.empty())
        return Fail(FormatText(LoadString(str::kCannotOpenDb).c_str(), "", "no file name"));
    if (!HasTdfExtension(path))
        return Fail(FormatText(LoadString(str::kNotTdf).c_str(), path.c_str()));
    // A save under this name that was cut short is undone or finished first:
    // the database opens whole, as it was before that save or after it.
    Settled interrupted;
    if (path != m_path || !table(Table::Unit).isOpen()) {
        interrupted = FinishInterruptedSave(path);
        if (!interrupted.error.empty()) return Fail(interrupted.error);
    }

    // Everything that can refuse the database is checked before the open one is closed.
    // Not blocking: a named pipe under the name must be refused, not waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int e = errno;
        // Files beside a missing .tdf are a creation cut short, or a database
        // that lost its settings: the message says which files are there.
        if (e == ENOENT) {
            const CreationLeftovers left = FindCreationLeftovers(path);
            if (!left.files.empty())
                return Fail(FormatText(
                    LoadString(left.unfinished ? str::kUnfinishedCreation : str::kTdfMissing)
                        .c_str(),
                    path.c_str(), FileNameList(left.files).c_str()));
        }
        return Fail(
            FormatText(LoadString(str::kCannotOpenDb).c_str(), path.c_str(), ErrnoText(e).c_str()));
    }
    struct stat st {};
    fstat(fd, &st);
    auto block = std::make_unique<DbSettings>();
    std::memset(static_cast<void*>(block.get()), 0, sizeof(DbSettings));
    const uint64_t fileSize = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    const ssize_t got = fileSize ? ::read(fd, block.get(), sizeof(DbSettings)) : 0;
    ::close(fd);
    if (got < 0 || !CanBeDatabaseSettings(*block, fileSize))
        return Fail(FormatText(LoadString(str::kNotADatabase).c_str(), path.c_str()));
    // Put right in memory only: the file gets the repairs at the next save, so
    // that a command that only reads the database leaves its file as it was.
    std::vector<std::string> repairs = RepairLoadedSettings(*block);
    if (fileSize > sizeof(DbSettings))
        repairs.push_back(LogFormat(
            "Repair DB file: %llu bytes after the settings block are dropped at the next save",
            static_cast<unsigned long long>(fileSize - sizeof(DbSettings))));
    // Reopening the database this document holds is no conflict.
    const bool reopening = path == m_path && table(Table::Unit).isOpen();
    const std::string base = BaseName(path);
    for (const auto& t : kTables)
        if (!reopening && IsLockedByOther(base + t.name))
            return Fail(FormatText(LoadString(str::kDbInUse).c_str(), path.c_str()));
    // Record sizes are today's: the data and scalar tables of an older
    // database are checked once they have been converted.
    const bool current =
        !(m_version.value() > static_cast<float>(block->dbVersion[0]) +
                                  static_cast<float>(block->dbVersion[1]) / 100.0f);
    if (!reopening) {
        const TableSet set = current ? TableSet::Existing : TableSet::Converting;
        if (std::string problem = TableFilesProblem(path, set); !problem.empty())
            return Fail(problem);
    }
    if (m_hooks.resolveUnsavedObject && !m_isClosing && !m_hooks.resolveUnsavedObject())
        return false;

    m_isConverted = false;
    m_path = path;
    m_title = fs::path(path).stem().string();
    *m_settings = *block;
    // The stored selection is what the tree selects after the load: it is
    // not replaced by the selection of the database open before.

    CloseTables();
    m_isNewUnsaved = false;
    // An older database is converted before its tables are opened with
    // today's record sizes: opened first, its old records would be misread.
    const float stored = static_cast<float>(m_settings->dbVersion[0]) +
                         static_cast<float>(m_settings->dbVersion[1]) / 100.0f;
    std::vector<std::string> conversionWarnings;
    if (m_version.value() > stored) {
        const ConversionResult converted = ConvertDatabase(*this, stored, m_hooks.progress);
        if (!converted.ok) {
            CloseTablesQuietly();
            m_isLoaded = false;
            m_path.clear();
            return Fail(converted.message);
        }
        conversionWarnings = converted.warnings;
        m_settings->dbVersion[0] = m_version.major;
        m_settings->dbVersion[1] = m_version.minor;
        m_settings->dbVersion[2] = m_version.third;
        m_settings->dbVersion[3] = m_version.fourth;
        m_isConverted = true;
        m_modified = true;
    }
    if (!OpenTables(path)) {
        m_isLoaded = false;
        m_path.clear();
        return Fail(m_openError);
    }
    if (!interrupted.logLine.empty()) Log(interrupted.logLine, 1);
    for (const auto& repair : repairs) Log(repair, 1);
    for (const auto& warning : conversionWarnings) Log(warning, 1);
    m_warnings = conversionWarnings;

    RecomputeAfterLoad();
    Log(VersionLogLine("Load DB"), 1);
    m_isLoaded = true;
    if (m_isConverted && !Save()) return false;
    m_isNewUnsaved = false;
    return true;
}

// ---- Save ---------------------------------------------------------------------

bool CTandrelDoc::Save() {
    if (m_path.empty()) return Fail(LoadString(str::kNeverSaved));
    return Store(m_path, false, CopyIdentity::NewGlid);
}

bool CTandrelDoc::SaveAs(const std::string& name, CopyIdentity identity) {
    if (name.empty()) return Fail(LoadString(str::kNeverSaved));
    const std::string path = FullPath(name);
    const bool another = m_isLoaded && path != m_path;
    return Store(path, another || m_isNewUnsaved, identity);
}

bool CTandrelDoc::WriteSettingsFile(const std::string& path) {
    int error = 0;
    if (ReplaceFileContents(path, m_settings.get(), sizeof(DbSettings), &error)) return true;
    return Fail(FormatText(LoadString(str::kCannotWriteDb).c_str(), path.c_str(),
                           ErrnoText(error).c_str()));
}

// Makes the whole new database in the staging folder beside `path`, then
// swaps it in. On failure nothing under the name has changed (the staging
// folder is gone again) and the tables are closed.
bool CTandrelDoc::SaveCopyAs(const std::string& path, CopyIdentity identity) {
    const SaveNames n(path);
    m_saveStep = 0;
    // What an earlier save under the name left beside it is put right first.
    if (const Settled earlier = FinishInterruptedSave(path); !earlier.error.empty())
        return Fail(earlier.error);
    // A link planted under a working name goes (the link itself, never what it
    // points at); anything else there is no save's to remove.
    for (const std::string* name : {&n.staging, &n.replaced}) {
        struct stat st {};
        if (::lstat(name->c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(name->c_str());
        if (Present(*name))
            return Fail(
                FormatText(LoadString(str::kSaveInTheWay).c_str(), name->c_str(), path.c_str()));
    }
    if (!NextSaveStep() || ::mkdir(n.staging.c_str(), 0777) != 0) {
        const int e = errno;
        return Fail(FormatText(LoadString(str::kCannotCreateFile).c_str(), n.staging.c_str(),
                               ErrnoText(e).c_str()));
    }
    WorkingFolderLock lock;
    lock.Take(n.staging);
    auto discard = [&] {
        CloseTablesQuietly();
        RemoveWorkingFolder(n.staging, n.family);
        return false;
    };
    const std::string staged = n.Staged(n.files.front());
    if (!CopyTablesTo(staged, path)) return discard();
    if (!NextSaveStep()) {
        Fail(FormatText(LoadString(str::kCannotCreateFile).c_str(), n.Staged(n.files[2]).c_str(),
                        ErrnoText(errno).c_str()));
        return discard();
    }
    if (!OpenTables(staged)) {
        Fail(m_openError);
        return discard();
    }
    if (!NewTablesAreWhole()) return discard();
    if (identity == CopyIdentity::NewGlid) {
        if (!NextSaveStep()) {
            Fail(FormatText(LoadString(str::kCannotWriteDb).c_str(), path.c_str(),
                            ErrnoText(errno).c_str()));
            return discard();
        }
        ReplaceGlid(GenerateGlid());
    }
    CloseTables();
    // The log line names the database by the name it is saved under.
    const std::string source = m_path;
    m_path = path;
    Log(VersionLogLine(m_isNewUnsaved ? "Create DB" : "Save DB as..."), 1);
    m_path = source;
    // Every file of the copy on the medium, then the .tdf: with it the copy
    // counts as whole.
    for (size_t i = 1; i < n.files.size(); ++i) {
        if (n.Absent(n.files[i])) continue;
        const std::string file = n.Staged(n.files[i]);
        const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        const bool synced = fd >= 0 && ::fsync(fd) == 0;
        const int e = errno;
        if (fd >= 0) ::close(fd);
        if (!synced) {
            Fail(FormatText(LoadString(str::kCannotCreateFile).c_str(), file.c_str(),
                            ErrnoText(e).c_str()));
            return discard();
        }
    }
    int error = 0;
    if (!NextSaveStep() ||
        !ReplaceFileContents(staged, m_settings.get(), sizeof(DbSettings), &error)) {
        Fail(FormatText(LoadString(str::kCannotWriteDb).c_str(), path.c_str(),
                        ErrnoText(error ? error : errno).c_str()));
        return discard();
    }
    return SwapIn(path);
}

// Swaps the whole copy in the staging folder in for the files under the
// name: the old ones are moved into the replaced folder, the new ones in
// (the .tdf last), and only then are the old ones removed. When a move
// fails, every file goes back where it was.
bool CTandrelDoc::SwapIn(const std::string& path) {
    const SaveNames n(path);
    auto failed = [&](const std::string& file, int e) {
        const std::string reason = ErrnoText(e);
        const Settled back = SettleSave(n);
        // When the old files could not all go back, that is what the user must know.
        if (!back.error.empty()) return Fail(back.error);
        return Fail(
            FormatText(LoadString(str::kCannotCreateFile).c_str(), file.c_str(), reason.c_str()));
    };
    // A file shared with others stays shared: each new file takes the
    // permissions and the group of the one it replaces.
    for (const auto& file : n.files) {
        struct stat old {};
        if (::lstat(n.Target(file).c_str(), &old) != 0 || !S_ISREG(old.st_mode)) continue;
        const int fd = ::open(n.Staged(file).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        TakeModeAndGroup(fd, old);
        ::close(fd);
    }
    if (!NextSaveStep() || ::mkdir(n.replaced.c_str(), 0777) != 0) {
        const int e = errno;
        RemoveWorkingFolder(n.staging, n.family);
        return Fail(FormatText(LoadString(str::kCannotCreateFile).c_str(), n.replaced.c_str(),
                               ErrnoText(e).c_str()));
    }
    int e = ENOSPC;  // what a step that a test makes fail stands for
    for (const auto& file : n.files)
        if (Present(n.Target(file)) &&
            (!NextSaveStep() || !Move(n.Target(file), n.Replaced(file), e)))
            return failed(n.Target(file), e);
    for (size_t i = 1; i <= n.files.size(); ++i) {
        const std::string& file = n.files[i % n.files.size()];  // the .tdf last
        if (n.Absent(file)) continue;
        if (!NextSaveStep() || !Move(n.Staged(file), n.Target(file), e))
            return failed(n.Target(file), e);
    }
    SyncFolder(n.folder);
    // The new database is in place. Removing what it replaced can wait for
    // the next open when it fails.
    if (NextSaveStep()) SettleSave(n);
    return true;
}

bool CTandrelDoc::Store(const std::string& path, bool saveAs, CopyIdentity identity) {
    m_lastError.clear();
    if (!HasTdfExtension(path))
        return Fail(FormatText(LoadString(str::kNotTdf).c_str(), path.c_str()));
    if (saveAs && path.find("Local", 1) != std::string::npos)
        return Fail(FormatText(LoadString(str::kLocalRefused).c_str(), path.c_str()));
    if (saveAs) {
        const std::string base = BaseName(path);
        for (const auto& t : kTables)
            if (IsLockedByOther(base + t.name))
                return Fail(FormatText(LoadString(str::kDbInUse).c_str(), path.c_str()));
        if (!NamesFitTheFolder(path)) return false;
    }
    m_isConverted = false;
    if (m_hooks.currentSelection) m_settings->savedSelection = m_hooks.currentSelection();
    if (m_hooks.resolveUnsavedObject && !m_isClosing && !m_hooks.resolveUnsavedObject())
        return false;

    const std::string oldPath = m_path;
    // A save under a new name is all or nothing: when it fails, nothing
    // under the new name has changed and the document goes back to the
    // database it held, settings and all.
    std::unique_ptr<DbSettings> settingsBefore;
    const auto tableNamesBefore = m_tableNames;
    const std::string trackBefore = m_trackName, logBefore = m_log.Path();
    if (saveAs) settingsBefore = std::make_unique<DbSettings>(*m_settings);
    auto undoSaveAs = [&] {
        CloseTablesQuietly();
        *m_settings = *settingsBefore;
        m_path = oldPath;
        m_tableNames = tableNamesBefore;
        m_trackName = trackBefore;
        m_log.SetPath(logBefore);
        if (!oldPath.empty()) OpenTables(oldPath);
        return false;
    };

    m_settings->dbVersion[0] = m_version.major;
    m_settings->dbVersion[1] = m_version.minor;
    m_settings->dbVersion[2] = m_version.third;
    m_settings->dbVersion[3] = m_version.fourth;
    CloseTables();
    bool reopen = !m_isClosing;
    bool written = true;
    if (saveAs) {
        // The database stays where it was, open and intact.
        if (!SaveCopyAs(path, identity)) return undoSaveAs();
        m_path = path;
        reopen = true;
    } else {
        m_path = path;
        Log(VersionLogLine("Save DB"), 1);
        written = WriteSettingsFile(path);
    }
    // A save that failed while closing stops the close: the database stays
    // open with its changes, to be saved again.
    if (reopen || !written) OpenTables(path);
    if (!written) return false;
    m_isNewUnsaved = false;
    m_isLoaded = true;
    m_modified = false;
    m_title = fs::path(path).stem().string();
    return true;
}

// ---- Close ----------------------------------------------------------------------

void CTandrelDoc::Close() {
    CloseTables();
    for (auto& n : m_tableNames) n.clear();
    m_path.clear();
    m_isLoaded = false;
    m_isNewUnsaved = false;
    m_modified = false;
}

// ---- Identity of the whole database -----------------------------------------------

void CTandrelDoc::ReplaceGlid(Glid newGlid) {
    const Glid old = m_settings->glid;
    m_settings->glid = newGlid;
    for (auto& comparison : m_settings->compareSlots)
        for (auto& slot : comparison)
            if (slot.glid == old) slot.glid = newGlid;
    static constexpr Table kOrder[] = {Table::Unit,           Table::Schem,    Table::PointInSchem,
                                       Table::Point,          Table::Measure,  Table::Data,
                                       Table::Scalar,         Table::Array,    Table::Route,
                                       Table::MeasureInRoute, Table::Favorite, Table::Balance};
    for (Table t : kOrder) {
        CTableFile& tf = table(t);
        bool changed = false;
        for (uint32_t i = 0; i < tf.count(); ++i) {
            auto* h = tf.Get<RecordHeader>(i);
            if (h && h->glid == old) {
                h->glid = newGlid;
                changed = true;
            }
            // An assignment names its measure by GLID as well: left at the
            // old one, the route would lose every measure of this database.
            if (t == Table::MeasureInRoute) {
                auto* a = tf.Get<MeasureInRouteRecord>(i);
                if (a && a->measureGlid == old) a->measureGlid = newGlid;
            }
        }
        // One rebuild of the entries instead of one re-keying per record.
        if (changed) tf.RebuildIndex();
    }
}

void CTandrelDoc::SortComparisonByDate(int c) {
    if (c < 0 || c >= kComparisonCount) return;
    auto& slots = m_settings->compareSlots[c];
    auto& dates = m_settings->compareDates[c];
    for (int i = 0; i < kComparisonSlots - 1; ++i) {
        int best = i;
        for (int j = i + 1; j < kComparisonSlots; ++j)
            if (dates[j] > 0 && dates[best] > 0 && dates[j] < dates[best]) best = j;
        if (best != i) {
            std::swap(slots[i], slots[best]);
            std::swap(dates[i], dates[best]);
        }
    }
}

}  // namespace tandrel
