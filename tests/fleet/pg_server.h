#pragma once
// A throwaway PostgreSQL server for the fleet tests and benchmarks: a cluster
// of its own made by initdb in a folder, listening on a Unix socket in that
// folder only (no TCP), trusting local connections. As root it runs as the
// unprivileged user `nobody`, since the server refuses root. It dies with the
// process that started it, and a folder left by a crash is cleared when the
// next one starts there.
#include <sys/types.h>

#include <string>
#include <vector>

namespace tandrel::testing {

class PgTestServer {
  public:
    // folder: where the cluster lives; anything there is removed first.
    explicit PgTestServer(std::string folder);
    ~PgTestServer();
    PgTestServer(const PgTestServer&) = delete;
    PgTestServer& operator=(const PgTestServer&) = delete;

    // initdb and start; false with error() when either fails.
    bool Start();
    // Fast shutdown and removal of the folder.
    void Stop();

    // Connection text for a database of the server (created by CreateDatabase).
    std::string conninfo(const std::string& database = "postgres") const;
    // A new, empty database; false with error() when it cannot be made.
    bool CreateDatabase(const std::string& name);
    const std::string& error() const { return m_error; }
    const std::string& socketDir() const { return m_folder; }

  private:
    bool RunAsServerUser(const std::vector<std::string>& argv, bool wait, pid_t* child);
    void ClearStale();

    std::string m_folder;
    std::string m_error;
    pid_t m_server = -1;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    bool m_asOther = false;
};

}  // namespace tandrel::testing
