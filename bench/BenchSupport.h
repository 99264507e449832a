#pragma once
// What the benchmark programs share.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tandrel::bench {

// An empty folder of this name under $TMPDIR (or /tmp), made afresh.
inline std::string ScratchDir(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path dir =
        std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / ("tandrel-bench-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

}  // namespace tandrel::bench
