// tandrel-demo: writes the demo plant into a new database.
#include <filesystem>
#include <iostream>
#include <string>

#include "demo/DemoRecordings.h"
#include "editing/DocumentRules.h"
#include "storage/Database.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"
#include "tandrel_version.h"

namespace {

// A database that could not be finished is not left behind half built.
void RemoveDatabaseFiles(const std::string& path) {
    namespace fs = std::filesystem;
    const std::string base = path.substr(0, path.size() - 3);
    std::error_code ec;
    fs::remove(path, ec);
    fs::remove(base + "track", ec);
    for (const auto& t : tandrel::kTables) {
        fs::remove(base + t.name, ec);
        fs::remove(base + t.name + "_index", ec);
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tandrel;
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::cout << "tandrel-demo " << kProgramVersionText << "\n";
        return 0;
    }
    if (argc != 2) {
        std::cerr << "usage: tandrel-demo PATH.tdf\n";
        return 2;
    }
    const std::string path = argv[1];
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
        std::cerr << FormatText(LoadString(str::kFileExists).c_str(), path.c_str()) << "\n";
        return 1;
    }
    CTandrelDoc doc;
    ApplyProgramRules(doc);
    demo::DemoDatabase made;
    if (!demo::WriteDemoDatabase(doc, path, made)) {
        if (!made.created) {
            std::cerr << made.error << "\n";
            return 1;
        }
        std::cerr << "tandrel-demo: " << made.error << "\n";
        doc.Close();
        RemoveDatabaseFiles(path);
        return 1;
    }
    doc.Close();
    const demo::PlantSummary& summary = made.plant;
    const demo::HistorySummary& history = made.history;
    std::cout << "Demo plant written to " << path << ": " << summary.units << " trains, "
              << summary.points << " points, " << summary.measures << " measures, "
              << summary.routes << " routes with " << summary.assignments << " measures, "
              << summary.schemes << " schemes; " << history.rounds << " weekly rounds with "
              << history.dataSets << " recordings (train " << history.faultUnit
              << " develops an imbalance)\n";
    return 0;
}
