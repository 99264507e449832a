#pragma once
// The operation log of a database: a write-only text file beside the table
// files, one line per event with the local date and time. Logging must never
// get in the way of the operation being logged, so every failure simply loses
// the entry.
#include <cstdint>
#include <string>

namespace tandrel {

class CLogFile {
  public:
    // The limits are parameters only so that the trim can be exercised on
    // small files; the program uses the defaults (3 GiB and 2 GiB - 1).
    explicit CLogFile(uint64_t trimAbove = 0xC0000000ull, uint64_t keepBytes = 0x7FFFFFFFull);
    ~CLogFile();

    // The open handle belongs to the one entry being written; a copy gets the
    // path and limits only.
    CLogFile(const CLogFile& other);
    CLogFile& operator=(const CLogFile& other);

    // "" switches logging off.
    void SetPath(const std::string& path);
    const std::string& Path() const { return m_path; }

    // Appends one entry with the local time now (the level test is the
    // caller's). Nothing happens when the path is empty or the file cannot be
    // written.
    void Write(const std::string& utf8Message);

    // Opens the log positioned at its end, creating it with its Start header
    // or trimming it first when needed. The handle stays open until the entry
    // is written; Write is the only caller.
    bool OpenForAppend();

  private:
    bool Trim();
    void Close();

    uint64_t m_trimAbove;
    uint64_t m_keepBytes;
    std::string m_path;
    int m_fd = -1;
};

// Formats a log message printf-style.
std::string LogFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tandrel
