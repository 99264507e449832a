#pragma once
// What the benchmark programs share.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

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

// Keeps the processor time of one iteration of every benchmark, to print
// ratios between them at the end of the run: on a shared machine the wall
// time says more of the neighbours.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.iterations > 0 && !r.error_occurred)
                m_times[r.benchmark_name()] =
                    r.cpu_accumulated_time / static_cast<double>(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    // "what: 2.3x (goal <= 3x)", or without the goal when `goal` is 0;
    // nothing when either benchmark did not run.
    void PrintRatio(const char* what, const std::string& slow, const std::string& fast,
                    double goal = 0) const {
        const auto a = m_times.find(slow), b = m_times.find(fast);
        if (a == m_times.end() || b == m_times.end() || b->second <= 0) return;
        if (goal > 0)
            std::printf("%s: %.2fx (goal <= %.0fx)\n", what, a->second / b->second, goal);
        else
            std::printf("%s: %.2fx\n", what, a->second / b->second);
    }

  private:
    std::map<std::string, double> m_times;
};

}  // namespace tandrel::bench
