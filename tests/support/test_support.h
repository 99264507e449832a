#pragma once
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::testing {

// A folder of its own for one test, removed when the test ends.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

  private:
    std::filesystem::path m_path;
};

std::vector<uint8_t> readFile(const std::string& path);
// The file's bytes as a string; empty when it cannot be read.
std::string readText(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Sets the process's umask for the life of the object.
class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_old); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

  private:
    mode_t m_old;
};

// A save under a new name builds the database in a folder beside the .tdf
// ("NAME.tdf.saving") and moves it in whole. Programs before that made the
// files in place: this lays out what a killed save left in the staging folder
// as those made it, the files beside the missing .tdf.
void LayOutAsSavedInPlace(const std::string& tdfPath);

// What a folder holds, by name, each with its bytes.
using FolderContents = std::map<std::string, std::vector<uint8_t>>;

// Every entry of a folder (a subfolder with no bytes).
FolderContents ReadEntries(const std::string& folder);
// The regular files of a folder whose names start with `prefix`.
FolderContents ReadFiles(const std::string& folder, const std::string& prefix = {});

}  // namespace tandrel::testing

namespace tandrel::testing {

// What a program of the build printed and how it ended.
struct Outcome {
    int exit = -1;
    std::string out;
    std::string err;
};

std::string Quoted(const std::string& s);
std::string Text(const std::string& path);

// Runs a program of the build in English, with its settings, standard output
// and standard error in `folder`.
Outcome RunProgram(const std::string& folder, const std::string& program,
                   const std::vector<std::string>& args);

// While it lives, no file this process writes may grow beyond `bytes`: a
// write past the limit fails (as on a full disk) instead of ending the
// process. The limit and the signal's handling before it come back after.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // Whether the limit holds.
    bool applied() const { return m_applied; }

  private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_applied = false;
};

// Runs `work` in a child process and gives back what it returned in `said`;
// false when the child did not end within `seconds` (it is killed then) or
// did not end well. For code that might wait for ever, or must not change
// this process.
bool RunInChild(const std::function<std::string()>& work, int seconds, std::string& said);

// Runs `work` in a child process that sees a file system of its own, `bytes`
// large and empty, at `folder` (made when missing): a disk that can be filled
// up without harm. What work returned; nullopt when no such file system can
// be made here (it takes a user namespace, which a system may forbid).
std::optional<std::string> RunOnTinyFileSystem(
    const std::string& folder, uint64_t bytes,
    const std::function<std::string(const std::string& folder)>& work);

// Fills the file system that holds `folder` with one more file, `name`, until
// not one byte more fits.
void FillTheDisk(const std::string& folder, const std::string& name = "filler");

}  // namespace tandrel::testing
