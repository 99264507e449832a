/*
 * Gives tests a private temporary folder, whole-file reads and writes, snapshots of a folder's
 * files, and runs of built programs through the shell with output captured in files. Other helpers
 * fork a child that runs work and sends its result back through a pipe, which the parent reads
 * until end of file: one with a timeout, one on a private size-limited tmpfs. FileSizeLimit and
 * FillTheDisk make writes fail as on a full disk.
 */
#include "support/test_support.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tandrel::testing {

TempDir::TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so pattern then holds
    // the real path; failure throws instead of leaving an empty path.
    std::string pattern = (std::filesystem::temp_directory_path() / "tandrel-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when the folder is already gone
    // or cannot be removed.
    std::filesystem::remove_all(m_path, ec);
}

void LayOutAsSavedInPlace(const std::string& tdfPath) {
    const std::filesystem::path staging = tdfPath + ".saving";
    const std::filesystem::path folder = std::filesystem::path(tdfPath).parent_path();
    std::error_code ec;
    // With an error code a missing staging folder gives zero iterations; each entry moves up
    // beside the .tdf, and rename errors are ignored.
    for (const auto& e : std::filesystem::directory_iterator(staging, ec))
        std::filesystem::rename(e.path(), folder / e.path().filename(), ec);
    // remove deletes only an empty folder, so the staging folder stays if any entry failed to
    // move.
    std::filesystem::remove(staging, ec);
}

// Whole files in one read: the tests compare databases of many megabytes, which
// a character-at-a-time read took seconds over.
template <typename Bytes>
Bytes ReadWhole(const std::string& path) {
    Bytes bytes;
    // Opening at the end lets tellg report the size, so one resize and one read cover the file.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return bytes;
    const std::streamoff size = in.tellg();
    // An empty file or a failed tellg gives an empty result.
    if (size <= 0) return bytes;
    bytes.resize(static_cast<size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    // Trims to what was actually read, in case the file shrank after tellg.
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

std::vector<uint8_t> readFile(const std::string& path) {
    return ReadWhole<std::vector<uint8_t>>(path);
}

std::string readText(const std::string& path) {
    return ReadWhole<std::string>(path);
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

FolderContents ReadEntries(const std::string& folder) {
    FolderContents contents;
    // Without an error code, directory_iterator throws filesystem_error when the folder cannot be
    // listed.
    for (const auto& e : std::filesystem::directory_iterator(folder))
        contents[e.path().filename().string()] = readFile(e.path().string());
    return contents;
}

FolderContents ReadFiles(const std::string& folder, const std::string& prefix) {
    FolderContents contents;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.is_regular_file() && e.path().filename().string().starts_with(prefix))
            contents[e.path().filename().string()] = readFile(e.path().string());
    return contents;
}

}  // namespace tandrel::testing

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tandrel::testing {

std::string Quoted(const std::string& s) {
    std::string q = "'";
    // Each quote becomes '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s' and the
    // shell passes it as one argument.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string Text(const std::string& path) {
    const auto bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

Outcome RunProgram(const std::string& folder, const std::string& program,
                   const std::vector<std::string>& args) {
    const std::string out = folder + "/stdout", err = folder + "/stderr";
    // env clears LC_ALL and LC_MESSAGES and sets LANG so messages come out in English; settings go
    // under folder/cfg.
    std::string command =
        "env LC_ALL= LC_MESSAGES= LANG=C.UTF-8 TANDREL_CONFIG_DIR=" + Quoted(folder + "/cfg") +
        " " + Quoted(std::string(TANDREL_BIN_DIR) + "/" + program);
    for (const auto& a : args) command += " " + Quoted(a);
    command += " >" + Quoted(out) + " 2>" + Quoted(err);
    const int status = std::system(command.c_str());
    Outcome o;
    // std::system returns a wait status; a program ended by a signal reports exit -1.
    o.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = Text(out);
    o.err = Text(err);
    return o;
}

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
    // The old limit and handler are kept to restore; with SIGXFSZ ignored, a write past the soft
    // limit fails with EFBIG instead of killing the process.
    getrlimit(RLIMIT_FSIZE, &m_old);
    m_oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = m_old;
    limited.rlim_cur = bytes;
    // setrlimit fails when bytes exceeds the hard limit, leaving applied() false.
    m_applied = setrlimit(RLIMIT_FSIZE, &limited) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_old);
    signal(SIGXFSZ, m_oldHandler);
}

bool RunInChild(const std::function<std::string()>& work, int seconds, std::string& said) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return false;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        // The child sends work's text and leaves with _exit, skipping atexit handlers and stdio
        // flushing it shares with the parent.
        const std::string text = work();
        (void)!::write(pipeFds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    said.clear();
    bool ended = false;
    for (;;) {
        pollfd p{pipeFds[0], POLLIN, 0};
        // The timeout applies to each wait for data, not to the whole run; a timeout or poll error
        // ends the loop with ended false.
        if (::poll(&p, 1, seconds * 1000) <= 0) break;  // nothing for too long
        char buffer[4096];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) {
            // A zero read means the child closed its end, which counts as ending; a negative read
            // does not.
            ended = n == 0;
            break;
        }
        said.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    // The killed child is still reaped below, so waitpid does not block.
    if (!ended) ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {

bool WriteText(const char* path, const std::string& text) {
    // Only opens an existing file; the text counts as written only when one write takes all of it.
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// In a new user and mount namespace (this process alone), a tmpfs of `bytes`
// at `folder`; the mount is seen by this process and its children only.
bool MountTinyFileSystem(const std::string& folder, uint64_t bytes) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    // Inside the new user namespace the process maps to root over its own uid and gid, which lets
    // it mount.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // setgroups must be denied before an unprivileged gid_map write; its result is not checked.
    WriteText("/proc/self/setgroups", "deny");
    if (!WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
        !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
        return false;
    // Making every mount private keeps the tmpfs from propagating out of this namespace.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    return ::mount("tandrel-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                   options.c_str()) == 0;
}

constexpr int kNoTinyFileSystem = 77;

}  // namespace

std::optional<std::string> RunOnTinyFileSystem(
    const std::string& folder, uint64_t bytes,
    const std::function<std::string(const std::string& folder)>& work) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        // This exit code tells the parent no tmpfs could be mounted, which it reports as nullopt.
        if (!MountTinyFileSystem(folder, bytes)) ::_exit(kNoTinyFileSystem);
        const std::string text = work(folder);
        (void)!::write(pipeFds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string said;
    char buffer[4096];
    // Reads until end of file, retrying interrupted reads; unlike RunInChild there is no timeout.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        said.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoTinyFileSystem) return std::nullopt;
    // A crash or nonzero exit still returns the text, with a note appended.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) said += "\n(the child did not end well)";
    return said;
}

void FillTheDisk(const std::string& folder, const std::string& name) {
    const std::string path = folder + "/" + name;
    // O_APPEND lets a second call add to an existing filler file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::vector<char> block(64 * 1024, 'f');
    // Writes 64 KiB pieces until one falls short, then 32 KiB, and so on down to 1 byte, so the
    // last few free bytes fill too; the loop ends when 1 halves to 0.
    for (size_t piece = block.size(); piece > 0; piece /= 2)
        while (::write(fd, block.data(), piece) == static_cast<ssize_t>(piece)) {
        }
    ::close(fd);
}

}  // namespace tandrel::testing
