// An upload killed at any moment leaves a database that opens with every
// record whole, and uploading the same card again brings each recording
// exactly once: the result equals one upload that was never interrupted.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "instrument/LoadRoutes.h"
#include "sim/Simulator.h"
#include "storage/Database.h"
#include "support/database_fixture.h"
#include "support/test_support.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::TempDir;

// Fixture that builds one unit with three points, each holding two measures on one route. It loads
// the route onto a card, measures it 25 times, records 3 free data sets, and then snapshots the
// database folder so every trial restarts from the same files.
class UploadCrashTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::UseFreshSettings(dir.file("cfg"));
        fs::create_directories(dir.file("plant"));
        Ok({"new", db});
        Ok({"add-unit", db, "--name", "PUMP"});
        for (const char* point : {"A", "B", "C"}) {
            Ok({"add-point", db, "1", "--name", point});
        }
        Ok({"add-route", db, "1", "--name", "R1"});
        // The points added above are referred to here as 1, 2 and 3.
        for (const char* point : {"1", "2", "3"}) {
            Ok({"add-measure", db, "1", point, "--typical", "8"});
            Ok({"add-measure", db, "1", point, "--typical", "1"});
            Ok({"assign", db, "1", "1", point, "1"});
            Ok({"assign", db, "1", "1", point, "2"});
        }
        ASSERT_TRUE(MakeEmptyCard(card).ok);
        {
            CTandrelDoc doc;
            ASSERT_TRUE(doc.Open(db)) << doc.LastError();
            ASSERT_TRUE(
                LoadRoutesToInstrument(doc, CardRoot(card), AllRoutesOf(FillRouteList(doc))).ok);
        }
        MeasureOptions options;
        // More rounds mean more records to append, so the upload runs longer and the random kill
        // times fall across more of its steps.
        options.rounds = 25;
        ASSERT_TRUE(MeasureCard(card, options).ok);
        ASSERT_TRUE(RecordFreeData(card, 3).ok);
        // The snapshot is taken before any upload; only the plant folder is copied, since the card
        // is not part of it.
        pristine = testing::ReadFiles(dir.file("plant"));
    }

    Outcome Cli(const std::vector<std::string>& args) {
        return testing::RunProgram(dir.path().string(), "tandrel-cli", args);
    }
    // A non-zero exit counts as a failure, naming the subcommand and its standard error, but
    // standard output is still returned for comparison.
    std::string Ok(const std::vector<std::string>& args) {
        const Outcome o = Cli(args);
        EXPECT_EQ(o.exit, 0) << args[0] << ": " << o.err;
        return o.out;
    }
    void Restore() {
        // Every current file is deleted first, so a file left by a killed upload that the snapshot
        // lacks cannot survive into the next trial.
        for (const auto& e : fs::directory_iterator(dir.file("plant"))) fs::remove(e.path());
        for (const auto& [name, bytes] : pristine)
            testing::writeFile(dir.file("plant") + "/" + name, bytes);
    }
    // Every record of every table is either deleted or live with the
    // database's GLID (or an uploaded unit's): a record that no append
    // completed would be all zero.
    void ExpectNoTornRecord() {
        CTandrelDoc doc;
        ASSERT_TRUE(doc.Open(db)) << doc.LastError();
        for (int t = 0; t < kTableCount; ++t) {
            CTableFile& table = doc.table(static_cast<Table>(t));
            // Records are numbered from 1, so count() is one past the last record.
            for (uint32_t i = 1; i < table.count(); ++i) {
                const auto* h = table.Get<RecordHeader>(i);
                const Glid glid = h->glid;
                // valid may only be 0 or 1; any larger value means the header bytes were never
                // fully written.
                ASSERT_LE(h->valid, 1) << kTables[t].name << " " << i;
                if (h->valid) {
                    ASSERT_NE(glid, Glid{0}) << kTables[t].name << " " << i;
                }
            }
        }
    }

    TempDir dir;
    std::string db = dir.file("plant") + "/plant.tdf";
    std::string card = dir.file("card");
    testing::FolderContents pristine;
};

TEST_F(UploadCrashTest, KilledUploadsLeaveWholeRecordsAndAReuploadBringsEachRecordingOnce) {
    const auto started = std::chrono::steady_clock::now();
    Ok({"upload", db, card});
    // The uninterrupted upload's duration bounds the random kill delays below.
    const auto full = std::chrono::steady_clock::now() - started;
    const std::string reference = Ok({"tree", db});
    // This indented data line proves the reference tree holds uploaded recordings, so an empty
    // tree cannot match it by accident.
    ASSERT_NE(reference.find("        Data 1 "), std::string::npos) << reference;

    // The fixed seed makes the eight kill times repeat on every run.
    std::mt19937 rng(5);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(full).count();
    for (int trial = 0; trial < 8; ++trial) {
        SCOPED_TRACE(trial);
        Restore();
        const pid_t child = fork();
        if (child == 0) {
            const std::string bin = std::string(TANDREL_BIN_DIR) + "/tandrel-cli";
            setenv("TANDREL_CONFIG_DIR", dir.file("cfg").c_str(), 1);
            // Exits 126 if standard output cannot be redirected, or 127 below if execl fails.
            if (!freopen("/dev/null", "w", stdout)) _exit(126);
            execl(bin.c_str(), bin.c_str(), "upload", db.c_str(), card.c_str(), nullptr);
            _exit(127);
        }
        // The delay is rng() modulo span microseconds; for example, a span of 40000 kills within
        // the first 40 ms. The max with 1 avoids a modulo by zero when span is 0.
        usleep(static_cast<useconds_t>(rng() % std::max<int64_t>(span, 1)));
        // SIGKILL cannot be caught, so the upload stops wherever it is, with no cleanup.
        kill(child, SIGKILL);
        int status = 0;
        // Reaping the child ensures nothing is still writing the database when it is checked.
        waitpid(child, &status, 0);
        ExpectNoTornRecord();
        Ok({"upload", db, card});
        // After a crash, a second upload must give exactly the uninterrupted tree, with no
        // recording missing or doubled.
        EXPECT_EQ(Ok({"tree", db}), reference);
    }
}

}  // namespace
}  // namespace tandrel
