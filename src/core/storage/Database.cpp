#include "storage/Database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "platform/Clock.h"
#include "platform/FileIo.h"
#include "platform/MappedFile.h"
#include "storage/Conversion.h"
#include "storage/DataRecords.h"
#include "storage/StructureRecords.h"
#include "storage/TypicalMeasures.h"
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
    return names;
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

// Temporary names of the copies that a save under a new name makes.
constexpr const char* kCopySuffix = ".copying";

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

}  // namespace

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

std::string TableFilesProblem(const std::string& path, bool checkSizes) {
    // Checked before any file is opened, so that a database that cannot be
    // opened as a whole is refused with nothing written to any of its files.
    auto problem = [](const std::string& file, uint64_t shortest) -> std::string {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0) {
            if (errno == ENOENT) return {};
            return FormatText(LoadString(str::kDbFileNotWritable).c_str(), file.c_str(),
                              ErrnoText(errno).c_str());
        }
        if (!S_ISREG(st.st_mode))
            return FormatText(LoadString(str::kDbFileNotRegular).c_str(), file.c_str());
        const auto size = static_cast<uint64_t>(st.st_size);
        if (size > 0 && size < shortest && !IsUnfinishedTable(file, 16))
            return FormatText(LoadString(str::kTableDamaged).c_str(), file.c_str());
        if (::access(file.c_str(), R_OK | W_OK) != 0)
            return FormatText(LoadString(str::kDbFileNotWritable).c_str(), file.c_str(),
                              ErrnoText(errno).c_str());
        return {};
    };
    const std::string base = BaseName(path);
    bool missing = false;
    for (int t = 0; t < kTableCount; ++t) {
        const std::string name = base + kTables[t].name;
        std::string text = problem(name, checkSizes ? 16 + uint64_t{kTables[t].recordSize} : 0);
        if (text.empty()) text = problem(name + "_index", 0);
        if (!text.empty()) return text;
        missing = missing || !fs::exists(name) || !fs::exists(name + "_index");
    }
    if (missing) {
        // Missing tables are made afresh in the database's folder.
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
    if (std::string problem = TableFilesProblem(path, true); !problem.empty()) {
        m_openError = std::move(problem);
        return false;
    }
    m_log.SetPath(m_trackName);
    bool locked = false;
    for (int t = 0; t < kTableCount; ++t) {
        CTableFile& tf = m_tables[t];
        tf.Open(m_tableNames[t], kTables[t].recordSize, kTables[t].keyLevel, true, true, true);
        locked = locked || tf.lockedByOther();
        if (tf.isOpen() || !m_openError.empty()) continue;
        // A table that did not open would show the database without its records.
        m_openError = tf.damaged() ? FormatText(LoadString(str::kTableDamaged).c_str(),
                                                m_tableNames[t].c_str())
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
    for (int t = 0; t < kTableCount; ++t)
        if (m_tables[t].indexRebuilt())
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

bool CTandrelDoc::CopyTablesTo(const std::string& newPath) {
    // Everything is copied under temporary names first and renamed into place
    // only when every copy succeeded, so a failed copy leaves no half database
    // behind and overwrites nothing.
    const std::string base = BaseName(newPath);
    std::vector<std::pair<std::string, std::string>> copies;  // source, target
    if (!m_log.Path().empty() && fs::exists(m_log.Path()))
        copies.emplace_back(m_log.Path(), base + "track");
    for (int t = 0; t < kTableCount; ++t)
        if (!m_tableNames[t].empty() && fs::exists(m_tableNames[t]))
            copies.emplace_back(m_tableNames[t], base + kTables[t].name);

    std::vector<std::string> temps;
    auto discard = [&] {
        std::error_code ec;
        for (const auto& t : temps) fs::remove(t, ec);
    };
    for (const auto& [from, to] : copies) {
        const std::string temp = to + kCopySuffix;
        temps.push_back(temp);
        std::error_code ec;
        fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            discard();
            return Fail(FormatText(LoadString(str::kCopyFailed).c_str(), newPath.c_str(),
                                   (from + ": " + ec.message()).c_str(), m_path.c_str()));
        }
    }
    // Files of an older database under the new name must not mix with the copy.
    std::error_code ec;
    fs::remove(base + "track", ec);
    for (int t = 0; t < kTableCount; ++t) {
        fs::remove(base + kTables[t].name, ec);
        fs::remove(base + kTables[t].name + "_index", ec);
    }
    for (size_t i = 0; i < copies.size(); ++i) {
        fs::rename(temps[i], copies[i].second, ec);
        if (ec) {
            discard();
            return Fail(FormatText(LoadString(str::kCopyFailed).c_str(), newPath.c_str(),
                                   ec.message().c_str(), m_path.c_str()));
        }
    }
    SetTableNames(newPath);
    m_log.SetPath(m_trackName);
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
    std::vector<std::string> names = DatabaseFileNames(path);
    names.push_back(LongestReplacementName(path));
    const std::string base = BaseName(path);
    if (!m_log.Path().empty()) names.push_back(base + "track" + kCopySuffix);
    for (int t = 0; t < kTableCount; ++t)
        if (!m_tableNames[t].empty()) names.push_back(base + kTables[t].name + kCopySuffix);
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

    // Everything that can refuse the database is checked before the open one is closed.
    // Not blocking: a named pipe under the name must be refused, not waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int e = errno;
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
    // Record sizes are today's: an older database's tables are checked for
    // size once they have been converted.
    const bool current =
        !(m_version.value() > static_cast<float>(block->dbVersion[0]) +
                                  static_cast<float>(block->dbVersion[1]) / 100.0f);
    if (!reopening) {
        if (std::string problem = TableFilesProblem(path, current); !problem.empty())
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
    return Store(m_path, false);
}

bool CTandrelDoc::SaveAs(const std::string& name) {
    if (name.empty()) return Fail(LoadString(str::kNeverSaved));
    const std::string path = FullPath(name);
    const bool another = m_isLoaded && path != m_path;
    return Store(path, another || m_isNewUnsaved);
}

bool CTandrelDoc::WriteSettingsFile(const std::string& path) {
    int error = 0;
    if (ReplaceFileContents(path, m_settings.get(), sizeof(DbSettings), &error)) return true;
    return Fail(FormatText(LoadString(str::kCannotWriteDb).c_str(), path.c_str(),
                           ErrnoText(error).c_str()));
}

bool CTandrelDoc::Store(const std::string& path, bool saveAs) {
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
    // A save under a new name is all or nothing: when it fails, the files it
    // made go again (never one that was there before) and the document goes
    // back to the database it held, settings and all.
    std::vector<std::string> absentBefore;
    std::unique_ptr<DbSettings> settingsBefore;
    const auto tableNamesBefore = m_tableNames;
    const std::string trackBefore = m_trackName, logBefore = m_log.Path();
    if (saveAs) {
        settingsBefore = std::make_unique<DbSettings>(*m_settings);
        for (auto& name : DatabaseFileNames(path)) {
            std::error_code ec;
            if (!fs::exists(fs::symlink_status(name, ec))) absentBefore.push_back(std::move(name));
        }
    }
    auto undoSaveAs = [&] {
        CloseTablesQuietly();
        std::error_code ec;
        for (const auto& name : absentBefore) fs::remove(name, ec);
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
    if (saveAs) {
        // The database stays where it was, open and intact.
        if (!CopyTablesTo(path)) return undoSaveAs();
        m_path = path;
        if (!OpenTables(path)) {
            Fail(m_openError);
            return undoSaveAs();
        }
        if (!NewTablesAreWhole()) return undoSaveAs();
        ReplaceGlid(GenerateGlid());
        CloseTables();
        reopen = true;
        Log(VersionLogLine(m_isNewUnsaved ? "Create DB" : "Save DB as..."), 1);
    } else {
        m_path = path;
        Log(VersionLogLine("Save DB"), 1);
    }
    const bool written = WriteSettingsFile(path);
    if (!written && saveAs) return undoSaveAs();
    if (reopen) OpenTables(path);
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
