#include "support/test_support.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tandrel::testing {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tandrel-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

FolderContents ReadEntries(const std::string& folder) {
    FolderContents contents;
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

#include <signal.h>
#include <sys/wait.h>

namespace tandrel::testing {

std::string Quoted(const std::string& s) {
    std::string q = "'";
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
    std::string command =
        "env LC_ALL= LC_MESSAGES= LANG=C.UTF-8 TANDREL_CONFIG_DIR=" + Quoted(folder + "/cfg") +
        " " + Quoted(std::string(TANDREL_BIN_DIR) + "/" + program);
    for (const auto& a : args) command += " " + Quoted(a);
    command += " >" + Quoted(out) + " 2>" + Quoted(err);
    const int status = std::system(command.c_str());
    Outcome o;
    o.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = Text(out);
    o.err = Text(err);
    return o;
}

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
    getrlimit(RLIMIT_FSIZE, &m_old);
    m_oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = m_old;
    limited.rlim_cur = bytes;
    m_applied = setrlimit(RLIMIT_FSIZE, &limited) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_old);
    signal(SIGXFSZ, m_oldHandler);
}

}  // namespace tandrel::testing
