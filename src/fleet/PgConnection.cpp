#include "fleet/PgConnection.h"

#include <libpq-fe.h>

#include <cstdlib>

namespace tandrel::fleet {
namespace {

std::string Trimmed(const char* message) {
    std::string s = message ? message : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// Drops the result of a statement that failed or that nobody reads.
struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};

}  // namespace

PgResult::PgResult(pg_result* r) : m_result(r, ResultDeleter{}) {}

int PgResult::rows() const {
    return m_result ? PQntuples(m_result.get()) : 0;
}
int PgResult::columns() const {
    return m_result ? PQnfields(m_result.get()) : 0;
}
bool PgResult::isNull(int row, int column) const {
    return PQgetisnull(m_result.get(), row, column) != 0;
}
std::string PgResult::text(int row, int column) const {
    return std::string(PQgetvalue(m_result.get(), row, column),
                       static_cast<size_t>(PQgetlength(m_result.get(), row, column)));
}
int64_t PgResult::integer(int row, int column) const {
    return std::strtoll(PQgetvalue(m_result.get(), row, column), nullptr, 10);
}

uint64_t PgResult::affected() const {
    return m_result ? std::strtoull(PQcmdTuples(m_result.get()), nullptr, 10) : 0;
}

PgConnection::PgConnection(const std::string& conninfo) {
    m_conn = PQconnectdb(conninfo.c_str());
    if (!m_conn) throw PgError("out of memory while connecting to the server");
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const std::string message = Trimmed(PQerrorMessage(m_conn));
        PQfinish(m_conn);
        m_conn = nullptr;
        throw PgError("cannot connect to the server: " + message);
    }
    // Our texts are UTF-8 whatever the server's default for clients is.
    if (PQsetClientEncoding(m_conn, "UTF8") != 0) Fail("cannot choose UTF-8");
}

PgConnection::~PgConnection() {
    if (m_conn) PQfinish(m_conn);
}

void PgConnection::Fail(const std::string& what) const {
    throw PgError(what + ": " + Trimmed(PQerrorMessage(m_conn)));
}

PgResult PgConnection::Checked(PGresult* r) const {
    const ExecStatusType s = PQresultStatus(r);
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) {
        const std::string message = Trimmed(PQresultErrorMessage(r));
        PQclear(r);
        throw PgError(message.empty() ? Trimmed(PQerrorMessage(m_conn)) : message);
    }
    return PgResult(r);
}

PgResult PgConnection::Exec(const std::string& sql) {
    PGresult* r = PQexec(m_conn, sql.c_str());
    return Checked(r);
}

PgResult PgConnection::Exec(const std::string& sql,
                            const std::vector<std::optional<std::string>>& params) {
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    PGresult* r = PQexecParams(m_conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                               values.data(), nullptr, nullptr, 0);
    return Checked(r);
}

void PgConnection::CopyBegin(const std::string& sql) {
    PGresult* r = PQexec(m_conn, sql.c_str());
    const ExecStatusType s = PQresultStatus(r);
    const std::string message = Trimmed(PQresultErrorMessage(r));
    PQclear(r);
    if (s != PGRES_COPY_IN) throw PgError(message.empty() ? "COPY did not start" : message);
}

void PgConnection::CopyPut(std::string_view data) {
    if (data.empty()) return;
    if (PQputCopyData(m_conn, data.data(), static_cast<int>(data.size())) != 1)
        Fail("sending rows failed");
}

void PgConnection::CopyEnd() {
    if (PQputCopyEnd(m_conn, nullptr) != 1) Fail("ending the rows failed");
    std::string message;
    bool failed = false;
    while (PGresult* r = PQgetResult(m_conn)) {
        if (PQresultStatus(r) != PGRES_COMMAND_OK) {
            failed = true;
            if (message.empty()) message = Trimmed(PQresultErrorMessage(r));
        }
        PQclear(r);
    }
    if (failed) throw PgError(message);
}

void PgConnection::EndFailedCopy() {
    if (PGresult* r = PQgetResult(m_conn)) {
        const bool waiting = PQresultStatus(r) == PGRES_COPY_IN;
        PQclear(r);
        if (waiting) PQputCopyEnd(m_conn, "abandoned");
        while (PGresult* rest = PQgetResult(m_conn)) PQclear(rest);
    }
}

int PgConnection::serverVersion() const {
    return PQserverVersion(m_conn);
}

bool ConnectionHasPassword(const std::string& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (error) PQfreemem(error);
    if (!options) return false;
    bool found = false;
    for (const PQconninfoOption* o = options; o->keyword; ++o)
        if (std::string(o->keyword) == "password" && o->val && *o->val) found = true;
    PQconninfoFree(options);
    return found;
}

bool IsPlainIdentifier(std::string_view name) {
    if (name.empty() || name.size() > 63) return false;
    const auto lower = [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; };
    if (!lower(name[0])) return false;
    for (char c : name)
        if (!lower(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

}  // namespace tandrel::fleet
