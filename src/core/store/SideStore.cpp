/*
 * Keeps blobs keyed by a kind string and a unit/point/measure triple in an SQLite file placed
 * beside a database file. Reading methods attach lazily to a file that already exists and never
 * create one; Put and Transaction create it on first write, exclusively, with its schema,
 * application ID and layout version. Open checks an existing file (integrity, application ID,
 * layout version, table shape) and refuses it when a check fails, while a missing file is not an
 * error. CopyTo stages a VACUUM INTO copy under a unique temporary name, syncs it, and renames it
 * over the other database's store path, or deletes that path when nothing is stored.
 */
#include "store/SideStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {

namespace {

// "TDS1": tells our store from any other SQLite file that happens to sit there.
constexpr int kApplicationId = 0x54445331;
// Written as user_version when the file is made; OpenExisting refuses only a greater version, so
// files of this or an older layout open.
constexpr int kLayoutVersion = 1;

// The primary key (kind, unit, point, measure) allows one value per key, which is why Put's INSERT
// OR REPLACE overwrites, and it gives the key order that List and ListKindsFrom read in.
const char* const kSchema =
    "CREATE TABLE entry("
    " kind TEXT NOT NULL, unit INTEGER NOT NULL, point INTEGER NOT NULL,"
    " measure INTEGER NOT NULL, value BLOB NOT NULL,"
    " PRIMARY KEY (kind, unit, point, measure)) WITHOUT ROWID;";

// Owns one prepared statement and finalizes it on destruction; a null db or a failed prepare
// leaves it null, which callers test through operator bool. Copying is deleted so the statement is
// finalized once.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) {
        if (db && sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) m_stmt = nullptr;
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    explicit operator bool() const { return m_stmt != nullptr; }
    sqlite3_stmt* get() const { return m_stmt; }

    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the viewed text need only live for this
    // call.
    void Bind(int i, std::string_view text) {
        sqlite3_bind_text(m_stmt, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void BindBlob(int i, std::string_view bytes) {
        sqlite3_bind_blob(m_stmt, i, bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT);
    }
    void Bind(int i, int value) { sqlite3_bind_int(m_stmt, i, value); }
    // Binds three consecutive parameters: with first 2, unit goes to ?2, point to ?3 and measure
    // to ?4.
    void BindKey(int first, StoreKey key) {
        Bind(first, key.unit);
        Bind(first + 1, key.point);
        Bind(first + 2, key.measure);
    }
    int Step() { return sqlite3_step(m_stmt); }
    // Copies the column into a string; a null pointer, as for SQL NULL or a zero-length value,
    // gives an empty string. Also used for the text column kind.
    std::string Blob(int column) const {
        const void* p = sqlite3_column_blob(m_stmt, column);
        int n = sqlite3_column_bytes(m_stmt, column);
        return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
    }
    int Int(int column) const { return sqlite3_column_int(m_stmt, column); }

  private:
    sqlite3_stmt* m_stmt = nullptr;
};

int PragmaInt(sqlite3* db, const char* sql) {
    Statement s(db, sql);
    return s && s.Step() == SQLITE_ROW ? s.Int(0) : -1;
}

// The first row's text, which is "ok" for a sound file, or else the first problem found or
// SQLite's error message.
std::string QuickCheck(sqlite3* db) {
    Statement s(db, "PRAGMA quick_check");
    if (!s) return sqlite3_errmsg(db);
    int rc = s.Step();
    if (rc != SQLITE_ROW) return sqlite3_errmsg(db);
    const unsigned char* text = sqlite3_column_text(s.get(), 0);
    return text ? reinterpret_cast<const char*>(text) : "";
}

bool SyncFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The folder part keeps its trailing slash, or is "." for a bare name; syncing the folder makes a
// create, unlink or rename in it durable.
bool SyncFolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::string Refusal(const std::string& path, const std::string& why) {
    return FormatText(LoadString(str::kStoreRefused).c_str(), path.c_str(), why.c_str());
}

}  // namespace

// Strips a .tdf ending in any letter case: "Plant.TDF" gives "Plant.store.sqlite", while
// "plant.db" gives "plant.db.store.sqlite".
std::string SideStore::PathFor(const std::string& dbPath) {
    std::string base = dbPath;
    if (base.size() >= 4) {
        std::string ext = base.substr(base.size() - 4);
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".tdf") base.resize(base.size() - 4);
    }
    return base + ".store.sqlite";
}

SideStore::SideStore(std::string path, sqlite3* db) : m_path(std::move(path)), m_db(db) {}

SideStore::~SideStore() {
    sqlite3_close_v2(m_db);
}

namespace {

// The store file at path opened and checked; nullptr with the reason in
// *why (empty when there is no file at all).
sqlite3* OpenExisting(const std::string& path, std::string* why) {
    // lstat first, so a symbolic link is reported as not regular instead of being followed; ENOENT
    // leaves *why empty, which callers read as no store.
    why->clear();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) *why = std::strerror(errno);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = LoadString(str::kStoreNotRegular);
        return nullptr;
    }
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    auto refuse = [&](const std::string& reason) -> sqlite3* {
        *why = reason;
        sqlite3_close_v2(db);
        return nullptr;
    };
    // A failed open may still hand back a handle, which refuse closes.
    if (rc != SQLITE_OK) return refuse(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    // Waits up to 5000 ms for locks held by other connections before a statement fails with busy.
    sqlite3_busy_timeout(db, 5000);
    std::string check = QuickCheck(db);
    if (check != "ok") return refuse(check);
    if (PragmaInt(db, "PRAGMA application_id") != kApplicationId)
        return refuse(LoadString(str::kStoreNotOurs));
    if (PragmaInt(db, "PRAGMA user_version") > kLayoutVersion)
        return refuse(LoadString(str::kStoreNewer));
    // Preparing with LIMIT 0 proves the table and all five columns exist without reading a row.
    Statement probe(db, "SELECT kind, unit, point, measure, value FROM entry LIMIT 0");
    if (!probe) return refuse(sqlite3_errmsg(db));
    sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    return db;
}

}  // namespace

// nullptr only when a file exists and was refused; with no file the store is returned with a null
// handle and attaches or creates the file later.
std::unique_ptr<SideStore> SideStore::Open(const std::string& dbPath, std::string* error) {
    std::string path = PathFor(dbPath);
    std::string why;
    sqlite3* db = OpenExisting(path, &why);
    if (!db && !why.empty()) {
        if (error) *error = Refusal(path, why);
        return nullptr;
    }
    return std::unique_ptr<SideStore>(new SideStore(path, db));
}

bool SideStore::Attach() const {
    if (m_db) return true;
    // Another connection (another window, the command line) may have made
    // the file since this one found none.
    std::string why;
    // The reason is dropped here; readers treat a store that cannot attach as empty.
    m_db = OpenExisting(m_path, &why);
    return m_db != nullptr;
}

// Always false, so callers can write `ok || Fail(error)` and return the result.
bool SideStore::Fail(std::string* error) const {
    if (error) {
        *error = FormatText(LoadString(str::kStoreWriteFailed).c_str(), m_path.c_str(),
                            m_db ? sqlite3_errmsg(m_db) : "");
    }
    return false;
}

bool SideStore::Exec(const char* sql, std::string* error) {
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK || Fail(error);
}

bool SideStore::EnsureOpenForWrite(std::string* error) {
    if (Attach()) return true;
    // Made exclusively, so that nothing already there (a link, a file that
    // appeared since the open) is written through or over.
    int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error) {
            *error = FormatText(LoadString(str::kStoreWriteFailed).c_str(), m_path.c_str(),
                                std::strerror(errno));
        }
        return false;
    }
    ::close(fd);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(m_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
        // The handle is set briefly so Fail can report SQLite's message for it, then closed; the
        // file made just above is unlinked so a later attempt can create it exclusively again.
        m_db = db;
        Fail(error);
        sqlite3_close_v2(db);
        m_db = nullptr;
        ::unlink(m_path.c_str());
        return false;
    }
    m_db = db;
    sqlite3_busy_timeout(m_db, 5000);
    // Schema, application ID and layout version are committed in one transaction; if any step
    // fails the file is closed and unlinked, so no half-set-up store is left for OpenExisting to
    // refuse.
    std::string setup = std::string("PRAGMA synchronous=FULL; BEGIN; ") + kSchema +
                        " PRAGMA application_id=" + std::to_string(kApplicationId) +
                        "; PRAGMA user_version=" + std::to_string(kLayoutVersion) + "; COMMIT;";
    if (!Exec(setup.c_str(), error)) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        ::unlink(m_path.c_str());
        return false;
    }
    // Makes the new file's name survive a crash.
    SyncFolderOf(m_path);
    return true;
}

// nullopt for a missing key and equally for a store that is absent or cannot run the query.
std::optional<std::string> SideStore::Get(std::string_view kind, StoreKey key) const {
    if (!Attach()) return std::nullopt;
    Statement s(m_db,
                "SELECT value FROM entry WHERE kind=?1 AND unit=?2 AND point=?3 AND measure=?4");
    if (!s) return std::nullopt;
    s.Bind(1, kind);
    s.BindKey(2, key);
    if (s.Step() != SQLITE_ROW) return std::nullopt;
    return s.Blob(0);
}

std::vector<std::pair<StoreKey, std::string>> SideStore::List(std::string_view kind) const {
    std::vector<std::pair<StoreKey, std::string>> out;
    if (!Attach()) return out;
    Statement s(m_db,
                "SELECT unit, point, measure, value FROM entry WHERE kind=?1"
                " ORDER BY unit, point, measure");
    if (!s) return out;
    s.Bind(1, kind);
    // Values are returned in key order; the columns are narrowed to uint16_t as StoreKey holds
    // them.
    while (s.Step() == SQLITE_ROW) {
        StoreKey key{static_cast<uint16_t>(s.Int(0)), static_cast<uint16_t>(s.Int(1)),
                     static_cast<uint16_t>(s.Int(2))};
        out.emplace_back(key, s.Blob(3));
    }
    return out;
}

std::optional<SideStore::Version> SideStore::CurrentVersion() const {
    if (!Attach()) {
        // No file yet: nothing is stored. Anything else that keeps Attach
        // from working is a store that cannot say.
        struct stat st {};
        // Only a missing file means an empty store; any other reason Attach fails gives nullopt.
        if (::lstat(m_path.c_str(), &st) != 0 && errno == ENOENT) return Version{};
        return std::nullopt;
    }
    // Counts the commits of other connections; this connection's own
    // changes it leaves out, and those its change count has.
    const int others = PragmaInt(m_db, "PRAGMA data_version");
    if (others < 0) return std::nullopt;
    // data_version moves with other connections' commits and the total change count with this
    // connection's own, so comparing two results shows a change from either side.
    return Version{true, others, static_cast<int64_t>(sqlite3_total_changes64(m_db))};
}

std::vector<SideStore::Entry> SideStore::ListKindsFrom(std::string_view kindPrefix) const {
    std::vector<Entry> out;
    if (!Attach()) return out;
    // A range of the primary key: the kinds from the prefix up to the
    // prefix followed by the highest byte.
    Statement s(m_db,
                "SELECT kind, unit, point, measure, value FROM entry WHERE kind>=?1 AND kind<?2"
                " ORDER BY kind, unit, point, measure");
    if (!s) return out;
    s.Bind(1, kindPrefix);
    // Every kind that starts with the prefix sorts between the prefix and the prefix with a 0xFF
    // byte appended, so the key range covers them.
    s.Bind(2, std::string(kindPrefix) + '\xFF');
    while (s.Step() == SQLITE_ROW) {
        Entry e;
        e.kind = s.Blob(0);
        e.key = {static_cast<uint16_t>(s.Int(1)), static_cast<uint16_t>(s.Int(2)),
                 static_cast<uint16_t>(s.Int(3))};
        e.value = s.Blob(4);
        out.push_back(std::move(e));
    }
    return out;
}

bool SideStore::Put(std::string_view kind, StoreKey key, std::string_view value,
                    std::string* error) {
    if (!EnsureOpenForWrite(error)) return false;
    Statement s(m_db,
                "INSERT OR REPLACE INTO entry(kind, unit, point, measure, value)"
                " VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!s) return Fail(error);
    s.Bind(1, kind);
    s.BindKey(2, key);
    s.BindBlob(5, value);
    return s.Step() == SQLITE_DONE || Fail(error);
}

bool SideStore::Remove(std::string_view kind, StoreKey key, std::string* error) {
    // With no store there is nothing to delete, which counts as success.
    if (!Attach()) return true;
    Statement s(m_db, "DELETE FROM entry WHERE kind=?1 AND unit=?2 AND point=?3 AND measure=?4");
    if (!s) return Fail(error);
    s.Bind(1, kind);
    s.BindKey(2, key);
    return s.Step() == SQLITE_DONE || Fail(error);
}

bool SideStore::RemoveObject(StoreKey key, std::string* error) {
    if (!Attach()) return true;
    // A level at kNone matches every object below the given ones.
    Statement s(m_db,
                "DELETE FROM entry WHERE unit=?1 AND (?2=65535 OR point=?2)"
                " AND (?2=65535 OR ?3=65535 OR measure=?3)");
    if (!s) return Fail(error);
    s.BindKey(1, key);
    return s.Step() == SQLITE_DONE || Fail(error);
}

bool SideStore::Transaction(const std::function<bool()>& body, std::string* error) {
    if (!EnsureOpenForWrite(error)) return false;
    // Savepoint names follow nesting depth (t0, t1, ...), so a nested call opens its own savepoint
    // inside the outer one.
    std::string name = "t" + std::to_string(m_depth);
    if (!Exec(("SAVEPOINT " + name).c_str(), error)) return false;
    ++m_depth;
    bool ok = body();
    --m_depth;
    if (ok) return Exec(("RELEASE " + name).c_str(), error);
    std::string ignored;
    // A failed body rolls back and releases only its own savepoint, leaving outer ones open; the
    // error is filled here only when the body left none.
    Exec(("ROLLBACK TO " + name + "; RELEASE " + name).c_str(), &ignored);
    if (error && error->empty()) Fail(error);
    return false;
}

bool SideStore::CopyTo(const std::string& otherDbPath, std::string* error) const {
    // Copying a store onto its own path would replace the file in use, so it is skipped as done.
    if (PathFor(otherDbPath) == m_path) return true;
    std::string staged;
    if (!StageCopy(otherDbPath, &staged, error)) return false;
    if (CommitCopy(staged, otherDbPath, error)) return true;
    DiscardCopy(staged);
    return false;
}

bool SideStore::StageCopy(const std::string& otherDbPath, std::string* staged,
                          std::string* error) const {
    staged->clear();
    // Nothing to carry over: committing "" removes what is there.
    if (!Attach()) return true;
    const std::string target = PathFor(otherDbPath);
    // Process ID plus a shared counter keeps temporary names distinct across processes and across
    // calls in this one.
    static std::atomic<unsigned> counter{0};
    std::string temp =
        target + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    auto fail = [&](const std::string& why, bool made) {
        if (made) ::unlink(temp.c_str());
        if (error) {
            *error =
                FormatText(LoadString(str::kStoreWriteFailed).c_str(), target.c_str(), why.c_str());
        }
        return false;
    };
    // Made empty and exclusively first, so that the copy is never written
    // through a link or over a file that someone else put there.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return fail(std::strerror(errno), false);
    ::close(fd);
    // VACUUM INTO accepts an existing empty file as its target and writes a compacted, consistent
    // copy into it.
    Statement s(m_db, "VACUUM INTO ?1");
    if (!s) return fail(sqlite3_errmsg(m_db), true);
    s.Bind(1, std::string_view(temp));
    if (s.Step() != SQLITE_DONE) return fail(sqlite3_errmsg(m_db), true);
    // Synced before the rename so the renamed file never appears with unwritten content.
    if (!SyncFile(temp)) return fail(std::strerror(errno), true);
    *staged = std::move(temp);
    return true;
}

bool SideStore::CommitCopy(const std::string& staged, const std::string& otherDbPath,
                           std::string* error) {
    const std::string target = PathFor(otherDbPath);
    auto fail = [&](int code) {
        if (error) {
            *error = FormatText(LoadString(str::kStoreWriteFailed).c_str(), target.c_str(),
                                std::strerror(code));
        }
        return false;
    };
    if (staged.empty()) {
        // A store left there by another database must not attach itself to the copy.
        if (::unlink(target.c_str()) != 0 && errno != ENOENT) return fail(errno);
        return true;
    }
    // The staged name is the target plus a suffix, so both lie in one folder and the rename
    // replaces the target in a single step.
    if (std::rename(staged.c_str(), target.c_str()) != 0) return fail(errno);
    SyncFolderOf(target);
    return true;
}

void SideStore::DiscardCopy(const std::string& staged) {
    if (!staged.empty()) ::unlink(staged.c_str());
}

}  // namespace tandrel
