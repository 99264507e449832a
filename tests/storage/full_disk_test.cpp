// A disk that is full: a table that cannot grow says so plainly, and it is
// true that nothing was changed; once there is room again the table grows
// as if nothing had happened.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"
#include "support/test_support.h"

using namespace tandrel;
namespace fs = std::filesystem;
using tandrel::testing::readFile;

namespace {

TEST(FullDisk, TableThatCannotGrowSaysSoAndIsLeftAsItWas) {
    tandrel::testing::TempDir dir;
    // The whole scenario runs inside a file system of 2 << 20 bytes (2 MiB) whose mount point is
    // passed in as disk; what the lambda returns comes back in said.
    const auto said = tandrel::testing::RunOnTinyFileSystem(
        dir.file("disk"), 2 << 20, [](const std::string& disk) {
            SetLanguage(Language::English);
            std::ostringstream out;
            const std::string path = disk + "/plant.tdf";
            CTandrelDoc doc;
            doc.NewDatabase();
            if (!doc.SaveAs(path)) return "not saved: " + doc.LastError();
            out << "first unit " << doc.CreateUnit(nullptr, doc.glid()) << "\n";
            // From here on every write that needs new space fails, so both appends below meet a
            // full disk.
            tandrel::testing::FillTheDisk(disk);

            struct Attempt {
                Table table;
                uint32_t records;
            };
            // One single-record append and one 40-record append, so both a small and a larger
            // growth are tried.
            for (const Attempt a : {Attempt{Table::Unit, 1}, Attempt{Table::Array, 40}}) {
                CTableFile& t = doc.table(a.table);
                // The file bytes and record count are taken before the append so a partial write
                // would show up afterwards.
                const auto before = readFile(t.path());
                const uint32_t count = t.count();
                std::vector<uint8_t> images(static_cast<size_t>(a.records) * t.recordSize(), 0);
                const uint32_t first = t.AppendRecords(images.data(), a.records);
                out << t.path() << ": " << first << ", " << t.lastError() << ", "
                    << (t.count() == count ? "same count" : "other count") << ", "
                    << (readFile(t.path()) == before ? "same bytes" : "other bytes") << "\n";
            }
            // Deleting the filler frees room, so this CreateUnit is expected to succeed and print
            // 2.
            fs::remove(disk + "/filler");
            out << "after " << doc.CreateUnit(nullptr, doc.glid()) << "\n";
            doc.Close();
            // Closing and reopening shows the tables left by the failed appends can still be read
            // from disk.
            const bool opened = doc.Open(path);
            out << "reopened " << opened << " " << doc.table(Table::Unit).count() << " "
                << doc.table(Table::Array).count() << "\n";
            return out.str();
        });
    // An empty result means the helper could not make the small file system, so the test is
    // skipped, not failed.
    if (!said) GTEST_SKIP() << "no file system of the test's own can be made here";
    const std::string disk = dir.file("disk");
    // Builds the line a failed append prints: index 0, the localized no-space message naming the
    // path, and unchanged count and bytes.
    const auto full = [&](const char* table) {
        const std::string path = disk + "/plant." + table;
        return path + ": 0, " + FormatText(LoadString(str::kNoSpaceLeft).c_str(), path.c_str()) +
               ", same count, same bytes\n";
    };
    EXPECT_EQ(*said, "first unit 1\n" + full("unit") + full("array") + "after 2\nreopened 1 3 1\n");
}

}  // namespace
