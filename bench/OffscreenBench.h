#pragma once
// The main of a benchmark that draws with Qt: no display is needed, and no
// settings of the person running it are read.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tandrel::bench {

// configName: the folder under the temporary folder that holds the settings;
// reporter: where the results go instead of the console (null: the console).
inline int RunOffscreenBenchmarks(int argc, char** argv, const std::string& configName,
                                  benchmark::BenchmarkReporter* reporter = nullptr) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::filesystem::path config = std::filesystem::temp_directory_path() / configName;
    std::filesystem::create_directories(config);
    setenv("TANDREL_CONFIG_DIR", config.c_str(), 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (reporter != nullptr)
        benchmark::RunSpecifiedBenchmarks(reporter);
    else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace tandrel::bench
