/*
 * Creates, runs and removes a throwaway PostgreSQL cluster inside one folder for tests. Start
 * clears whatever a killed earlier run left behind, runs initdb and waits for it to finish, then
 * launches the server as a child and polls it until it answers. Both programs go through
 * RunAsServerUser, which switches from root to the user `nobody` when needed and sends the child's
 * output to a log file in the folder. That log becomes the error text when a step fails. Stop,
 * which the destructor also calls, shuts the child down and deletes the folder.
 */
#include "pg_server.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libpq-fe.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tandrel::testing {
namespace fs = std::filesystem;

namespace {

// The server's programs: on the PATH, or in the packaged folder of a version.
std::string ServerProgram(const std::string& name) {
    // Probes fixed install folders in order, so the first executable match wins, newest packaged
    // version first. When nothing matches, the bare name comes back unchanged.
    for (const char* dir : {"/usr/lib/postgresql/15/bin", "/usr/lib/postgresql/16/bin",
                            "/usr/lib/postgresql/17/bin", "/usr/local/bin", "/usr/bin"}) {
        const std::string path = std::string(dir) + "/" + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return name;
}

void ChownTree(const fs::path& p, uid_t uid, gid_t gid) {
    // If the top folder cannot be handed over, nothing below it is tried. Failures on entries
    // inside the tree are ignored.
    if (chown(p.c_str(), uid, gid) != 0) return;
    std::error_code ec;
    if (fs::is_directory(p, ec))
        for (const auto& e : fs::recursive_directory_iterator(p, ec))
            [[maybe_unused]] int r = chown(e.path().c_str(), uid, gid);
}

}  // namespace

PgTestServer::PgTestServer(std::string folder) : m_folder(std::move(folder)) {}

PgTestServer::~PgTestServer() {
    Stop();
}

void PgTestServer::ClearStale() {
    // A server left running by a test program that was killed: its pid file
    // names it; end it only when it is a postgres process serving this folder.
    std::ifstream pidFile(m_folder + "/data/postmaster.pid");
    long pid = 0;
    // Requiring pid > 1 keeps a zero, garbage or init pid from the file away from kill. /proc
    // cmdline holds the NUL-separated arguments, and find still matches inside them.
    if (pidFile >> pid && pid > 1) {
        std::ifstream cmd("/proc/" + std::to_string(pid) + "/cmdline");
        std::string line((std::istreambuf_iterator<char>(cmd)), {});
        if (line.find("postgres") != std::string::npos &&
            line.find(m_folder) != std::string::npos) {
            kill(static_cast<pid_t>(pid), SIGQUIT);
            // Polls with signal 0 for up to 100 × 50 ms = 5 s, until the process no longer exists.
            for (int i = 0; i < 100 && kill(static_cast<pid_t>(pid), 0) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    std::error_code ec;
    // The folder is wiped whether or not a stale server was found, so initdb always gets an empty
    // data directory.
    fs::remove_all(m_folder, ec);
}

bool PgTestServer::RunAsServerUser(const std::vector<std::string>& argv, bool wait, pid_t* child) {
    const std::string log = m_folder + (wait ? "/setup.log" : "/server.log");
    const pid_t pid = fork();
    if (pid < 0) {
        m_error = "fork failed";
        return false;
    }
    if (pid == 0) {
        if (m_asOther) {
            // Groups are dropped and the gid is set before setuid, because after setuid the child
            // can no longer change either. Exit code 126 marks a failed drop, and 127 below marks
            // a failed exec, both of which show as a failure in the waiting branch.
            if (setgroups(0, nullptr) != 0 || setgid(m_gid) != 0 || setuid(m_uid) != 0) _exit(126);
        }
        // After the change of user, which clears it: the server ends with us.
        if (!wait) prctl(PR_SET_PDEATHSIG, SIGQUIT);
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        // Gives the server a closed stdin, so nothing it runs can block reading the test's
        // terminal.
        const int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        setenv("LC_ALL", "C", 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    if (child) *child = pid;
    // For the long-lived server the pid is already stored through `child`, and it is reaped later
    // by Start's poll or by Stop.
    if (!wait) return true;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::ifstream in(log);
        // The log is opened for appending, so on a repeated failure the message carries output
        // from earlier runs in the same folder too.
        m_error = argv[0] + " failed: " + std::string((std::istreambuf_iterator<char>(in)), {});
        return false;
    }
    return true;
}

bool PgTestServer::Start() {
    ClearStale();
    std::error_code ec;
    fs::create_directories(m_folder, ec);
    if (ec) {
        m_error = "cannot make " + m_folder + ": " + ec.message();
        return false;
    }
    // Keeps the socket path the server builds inside this folder under the Unix socket path limit.
    // With the margin of 20, an 80-character folder passes and an 81-character one fails (81 + 20
    // = 101 > 100).
    if (m_folder.size() + 20 > 100) {
        m_error = "the folder's path is too long for a Unix socket: " + m_folder;
        return false;
    }
    m_asOther = geteuid() == 0;
    if (m_asOther) {
        const passwd* pw = getpwnam("nobody");
        if (!pw) {
            m_error = "running as root and there is no user 'nobody' to run the server as";
            return false;
        }
        m_uid = pw->pw_uid;
        m_gid = pw->pw_gid;
        // Runs only after the folder exists and ClearStale has emptied it, so `nobody` can write
        // the cluster and logs there.
        ChownTree(m_folder, m_uid, m_gid);
    }
    if (!RunAsServerUser({ServerProgram("initdb"), "-D", m_folder + "/data", "-A", "trust", "-U",
                          "postgres", "-E", "UTF8", "--locale=C", "--no-sync", "--no-instructions"},
                         true, nullptr))
        return false;
    // An empty listen_addresses turns TCP off, and -k puts the socket in the folder that conninfo
    // names as host. The fsync and WAL settings trade durability for speed, which is acceptable
    // for a cluster that is deleted afterwards.
    if (!RunAsServerUser({ServerProgram("postgres"), "-D", m_folder + "/data", "-k", m_folder, "-c",
                          "listen_addresses=", "-c", "fsync=off", "-c", "synchronous_commit=off",
                          "-c", "full_page_writes=off", "-c", "max_wal_size=2GB", "-c",
                          "shared_buffers=256MB", "-c", "max_locks_per_transaction=512"},
                         false, &m_server))
        return false;
    const std::string info = conninfo();
    // Up to 600 × 50 ms = 30 s. Each round also reaps the child if it has exited, so a crash is
    // reported at once with server.log rather than after the timeout.
    for (int i = 0; i < 600; ++i) {
        if (PQping(info.c_str()) == PQPING_OK) return true;
        int status = 0;
        if (waitpid(m_server, &status, WNOHANG) == m_server) {
            m_server = -1;
            std::ifstream in(m_folder + "/server.log");
            m_error = "the server did not start: " +
                      std::string((std::istreambuf_iterator<char>(in)), {});
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    m_error = "the server did not answer within 30 s";
    return false;
}

void PgTestServer::Stop() {
    if (m_server > 0) {
        // Gives the server up to 400 × 25 ms = 10 s to exit after SIGINT, then kills it and waits
        // without a limit, so no zombie is left either way.
        kill(m_server, SIGINT);  // fast shutdown
        int status = 0;
        for (int i = 0; i < 400; ++i) {
            if (waitpid(m_server, &status, WNOHANG) == m_server) {
                m_server = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        if (m_server > 0) {
            kill(m_server, SIGKILL);
            waitpid(m_server, &status, 0);
            m_server = -1;
        }
    }
    std::error_code ec;
    fs::remove_all(m_folder, ec);
}

std::string PgTestServer::conninfo(const std::string& database) const {
    // A host value that is a directory path makes libpq connect over the Unix socket in that
    // directory.
    return "host=" + m_folder + " user=postgres dbname=" + database;
}

bool PgTestServer::CreateDatabase(const std::string& name) {
    PGconn* c = PQconnectdb(conninfo().c_str());
    bool ok = PQstatus(c) == CONNECTION_OK;
    if (ok) {
        // Test names only: letters, digits and underscores.
        PGresult* r = PQexec(c, ("CREATE DATABASE " + name).c_str());
        ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!ok) m_error = PQresultErrorMessage(r);
        PQclear(r);
    } else {
        m_error = PQerrorMessage(c);
    }
    // Called on both paths, because a PGconn from a failed connect must also be freed.
    PQfinish(c);
    return ok;
}

}  // namespace tandrel::testing
