#pragma once
// A connection to a PostgreSQL server and the few ways we talk to it: plain
// statements, statements with bound parameters, and COPY FROM STDIN. Every
// value travels as a bound parameter or as COPY data; SQL text is only ever
// made of our own words and of identifiers checked by IsPlainIdentifier.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace tandrel::fleet {

// What went wrong on the server or on the way to it.
class PgError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The rows of one statement, as text (NULL as nothing).
class PgResult {
  public:
    PgResult() = default;
    explicit PgResult(pg_result* r);
    int rows() const;
    int columns() const;
    bool isNull(int row, int column) const;
    std::string text(int row, int column) const;
    int64_t integer(int row, int column) const;
    // Rows a command changed (INSERT, UPDATE, DELETE, COPY).
    uint64_t affected() const;

  private:
    std::shared_ptr<pg_result> m_result;
};

class PgConnection {
  public:
    // Connects with a libpq connection string or URI; throws PgError.
    explicit PgConnection(const std::string& conninfo);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // A statement without parameters (may hold several); throws PgError.
    PgResult Exec(const std::string& sql);
    // One statement with $1.. bound as text; nothing means NULL.
    PgResult Exec(const std::string& sql, const std::vector<std::optional<std::string>>& params);

    // COPY ... FROM STDIN: Begin, any number of Put, End. Throws PgError.
    void CopyBegin(const std::string& sql);
    void CopyPut(std::string_view data);
    void CopyEnd();
    // After a COPY failed: ends it if the server still waits for rows and
    // reads what is left of its answer, so that the connection takes
    // commands again (a ROLLBACK TO SAVEPOINT, say).
    void EndFailedCopy();

    int serverVersion() const;

  private:
    [[noreturn]] void Fail(const std::string& what) const;
    // The result of a command or query; its error as a PgError when it failed.
    PgResult Checked(pg_result* r) const;
    pg_conn* m_conn = nullptr;
};

// Whether a connection text carries a password of its own (we never keep
// one; libpq's password file and environment supply it).
bool ConnectionHasPassword(const std::string& conninfo);

// A name we are willing to write into SQL as an identifier: a lower-case
// letter or underscore followed by up to 62 lower-case letters, digits or
// underscores.
bool IsPlainIdentifier(std::string_view name);

}  // namespace tandrel::fleet
