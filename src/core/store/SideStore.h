#pragma once
// What the database's own files have no place for (spectral masks, severity
// zone classes, diagnosis settings, bearing geometries) is kept in one
// transactional store beside the database: "<base name>.store.sqlite". The
// instrument and other programs never read it. Entries are addressed by a
// kind and the ID path of the object they belong to, so that deleting an
// object can take its entries with it.
#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;

namespace tandrel {

// The object an entry belongs to; 0xFFFF where a level does not apply (a
// unit's entry has point and measure 0xFFFF; the database's own has all three).
struct StoreKey {
    static constexpr uint16_t kNone = 0xFFFF;
    uint16_t unit = kNone;
    uint16_t point = kNone;
    uint16_t measure = kNone;
    auto operator<=>(const StoreKey&) const = default;
};

class SideStore {
  public:
    // "<dbPath without its .tdf extension>.store.sqlite".
    static std::string PathFor(const std::string& dbPath);

    // Opens the store beside dbPath. An absent file is an empty store; the
    // file is made at the first write. nullptr, with the reason in *error
    // (naming the file), when the file is damaged, is not a store, or is of a
    // newer layout: the caller goes on without it and the file is untouched.
    static std::unique_ptr<SideStore> Open(const std::string& dbPath, std::string* error);

    ~SideStore();
    SideStore(const SideStore&) = delete;
    SideStore& operator=(const SideStore&) = delete;

    const std::string& path() const { return m_path; }

    std::optional<std::string> Get(std::string_view kind, StoreKey key) const;
    // Every entry of the kind, in key order.
    std::vector<std::pair<StoreKey, std::string>> List(std::string_view kind) const;

    // Where the store stands: two calls give equal versions only when no
    // entry can have changed between them, through this connection or any
    // other (another window, the command line, another program), and the
    // file was not made in between. nullopt when the store cannot say; the
    // caller then reads what it needs.
    struct Version {
        bool exists = false;  // the file is there
        int64_t others = 0;   // what other connections committed
        int64_t own = 0;      // rows this connection changed
        bool operator==(const Version&) const = default;
    };
    std::optional<Version> CurrentVersion() const;

    struct Entry {
        std::string kind;
        StoreKey key;
        std::string value;
    };
    // Every entry whose kind begins with kindPrefix, in one query.
    std::vector<Entry> ListKindsFrom(std::string_view kindPrefix) const;

    // Each change is whole or absent on disk (inside Transaction, with the rest).
    bool Put(std::string_view kind, StoreKey key, std::string_view value,
             std::string* error = nullptr);
    bool Remove(std::string_view kind, StoreKey key, std::string* error = nullptr);
    // Every entry of the object and of the objects below it: a unit's
    // (key.point == kNone) takes its points' and measures' entries too.
    bool RemoveObject(StoreKey key, std::string* error = nullptr);

    // Runs body as one transaction: kept when it returns true, rolled back
    // when it returns false or a change inside it fails.
    bool Transaction(const std::function<bool()>& body, std::string* error = nullptr);

    // Writes a copy of the whole store beside otherDbPath (Save As); an
    // existing store there is replaced only once the copy is complete.
    bool CopyTo(const std::string& otherDbPath, std::string* error = nullptr) const;

    // The same in two steps, so that a Save As can put the copy in place only
    // once the database it belongs to is: StageCopy writes the whole copy
    // beside otherDbPath under a name of its own (in *staged; "" when this
    // store holds nothing yet), CommitCopy moves it in (for "", removes a
    // store that another database left under that name), DiscardCopy drops it.
    bool StageCopy(const std::string& otherDbPath, std::string* staged,
                   std::string* error = nullptr) const;
    static bool CommitCopy(const std::string& staged, const std::string& otherDbPath,
                           std::string* error = nullptr);
    static void DiscardCopy(const std::string& staged);

  private:
    SideStore(std::string path, sqlite3* db);
    bool EnsureOpenForWrite(std::string* error);
    bool Exec(const char* sql, std::string* error);
    bool Fail(std::string* error) const;

    std::string m_path;
    bool Attach() const;

    mutable sqlite3* m_db = nullptr;  // nullptr while the file does not exist yet
    int m_depth = 0;                  // Transaction nesting
};

}  // namespace tandrel
