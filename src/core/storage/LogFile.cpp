#include "storage/LogFile.h"

#include "platform/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/Clock.h"
#include "platform/CodePage1251.h"
#include "platform/MappedFile.h"

namespace tandrel {

namespace {

constexpr size_t kCopyPiece = 1u << 20;

std::string Stamp(const char* prefix, const char* suffix) {
    const SystemTime t = NowLocal();
    return LogFormat("%s%02u/%02u/%u %02u:%02u:%02u%s", prefix, unsigned(t.day), unsigned(t.month),
                     unsigned(t.year), unsigned(t.hour), unsigned(t.minute), unsigned(t.second),
                     suffix);
}

// The headers are followed by an empty line so that they stand apart from
// the entries.
std::string Header(const char* title) {
    return Stamp(title, "\r\n\r\n");
}

// The log is a regular file or nothing: a named pipe would hold the program
// (and the tables' locks) until someone reads it, and a link would send the
// lines (or the trim's truncation) to another file.
int OpenRetrying(const std::string& path, int flags, mode_t mode = 0666) {
    int fd;
    do {
        fd = OpenRegularFile(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Copies from the current position of `from` to its end.
void CopyRest(int from, int to) {
    std::vector<char> buffer(kCopyPiece);
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        if (!WriteAll(to, buffer.data(), static_cast<size_t>(n))) return;
    }
}

// One entry is one line: a line break inside a message (a file name may hold
// one) is written as the two characters \n or \r, and any other control
// character but TAB as \xNN, so that nothing but the entry's own CR LF ends it.
std::string OneLine(const std::string& message) {
    std::string out;
    out.reserve(message.size());
    for (const char ch : message) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c < 0x20 && c != '\t')
            out += LogFormat("\\x%02X", unsigned{c});
        else
            out += ch;
    }
    return out;
}

}  // namespace

CLogFile::CLogFile(uint64_t trimAbove, uint64_t keepBytes)
    : m_trimAbove(trimAbove), m_keepBytes(keepBytes) {}

CLogFile::~CLogFile() {
    Close();
}

CLogFile::CLogFile(const CLogFile& other)
    : m_trimAbove(other.m_trimAbove), m_keepBytes(other.m_keepBytes), m_path(other.m_path) {}

CLogFile& CLogFile::operator=(const CLogFile& other) {
    if (this != &other) {
        Close();
        m_trimAbove = other.m_trimAbove;
        m_keepBytes = other.m_keepBytes;
        m_path = other.m_path;
    }
    return *this;
}

void CLogFile::SetPath(const std::string& path) {
    m_path = path;
}

void CLogFile::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

void CLogFile::Write(const std::string& utf8Message) {
    if (m_path.empty()) return;
    if (!OpenForAppend()) return;
    const std::string line = cp1251::FromUtf8Lossy(Stamp("", "\t") + OneLine(utf8Message) + "\r\n");
    WriteAll(m_fd, line.data(), line.size());
    Close();
}

bool CLogFile::OpenForAppend() {
    Close();
    if (m_path.empty()) return false;

    struct stat st;
    if (::lstat(m_path.c_str(), &st) != 0) {
        // O_EXCL: if someone else created it meanwhile, their file is kept
        // and gets no second header.
        const int fd = OpenRetrying(m_path, O_WRONLY | O_CREAT | O_EXCL);
        if (fd >= 0) {
            const std::string header = Header("Start log: ");
            WriteAll(fd, header.data(), header.size());
            ::close(fd);
        }
    }

    m_fd = OpenRetrying(m_path, O_WRONLY);
    if (m_fd < 0) return false;

    if (::fstat(m_fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > m_trimAbove) {
        if (!Trim()) return false;
    }

    if (::lseek(m_fd, 0, SEEK_END) < 0) {
        Close();
        return false;
    }
    return true;
}

// Keeps the newest part of an overgrown log under a Trim header. The old log
// is first moved aside, so that a failure part-way never leaves a half-copied
// file posing as the log.
bool CLogFile::Trim() {
    Close();
    const std::string oldPath = m_path + "_old";
    ::rename(m_path.c_str(), oldPath.c_str());
    ::unlink(m_path.c_str());

    // The old log went away above: what is under the name now is not ours.
    m_fd = OpenRetrying(m_path, O_WRONLY | O_CREAT | O_EXCL);
    if (m_fd < 0) return false;

    const std::string header = Header("Trim log: ");
    WriteAll(m_fd, header.data(), header.size());

    const int old = OpenRetrying(oldPath, O_RDONLY);
    if (old < 0) return true;
    const uint64_t keep = m_keepBytes > header.size() ? m_keepBytes - header.size() : 0;
    struct stat st;
    if (::fstat(old, &st) == 0) {
        const uint64_t length = static_cast<uint64_t>(st.st_size);
        const uint64_t from = length > keep ? length - keep : 0;
        if (::lseek(old, static_cast<off_t>(from), SEEK_SET) >= 0) CopyRest(old, m_fd);
    }
    ::close(old);
    ::unlink(oldPath.c_str());
    return true;
}

std::string LogFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (n > 0) {
        text.resize(static_cast<size_t>(n));
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    return text;
}

}  // namespace tandrel
