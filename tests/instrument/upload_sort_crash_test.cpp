// Recordings older than those stored make the upload move the stored data
// sets into time order. A process killed at any step of that sort leaves a
// database whose next open finishes it (or finds nothing moved), and the
// next upload of the same card gives exactly what one upload that was never
// interrupted gives: every recording once, in time order, the index right.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "editing/StructureEditing.h"
#include "instrument/LoadRoutes.h"
#include "instrument/Upload.h"
#include "sim/Simulator.h"
#include "storage/RecordMoves.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"
#include "support/database_fixture.h"
#include "support/plant_fixture.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using test_hooks::MoveStep;

constexpr int kStopped = 86;  // the child's exit status when it stopped where it was told

// Where the child stops; the counts a whole run reaches, by step.
MoveStep g_stopStep = MoveStep::RecordMoved;
uint32_t g_stopCount = 0;
uint32_t g_reached[6] = {};

void StopThere(MoveStep step, uint32_t count) {
    if (step == g_stopStep && count == g_stopCount) ::_exit(kStopped);
}
void CountSteps(MoveStep step, uint32_t count) {
    g_reached[static_cast<int>(step)] = count;
}

// The recordings the data table holds, by position: all bytes of each record.
using Records = std::vector<std::vector<uint8_t>>;

// The time of a recording, in the order of its calendar fields.
auto TimeOf(const RecordStamp& s) {
    return std::tuple(s.year, s.month, s.day, s.hour, s.minute, s.second);
}

// A live data set as a recording: key and time.
using Recording =
    std::tuple<Glid, uint16_t, uint16_t, uint16_t, uint16_t, decltype(TimeOf(RecordStamp{}))>;

// Where two runs of data records part; empty when they are the same.
std::string RecordsDifference(const Records& got, const Records& expected) {
    if (got.size() != expected.size())
        return std::to_string(got.size()) + " records instead of " +
               std::to_string(expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != expected[i]) return "record " + std::to_string(i + 1) + " differs";
    return {};
}

// The recordings lost and those held twice (or more); empty when none.
std::string LostOrDoubled(const std::vector<Recording>& got,
                          const std::vector<Recording>& expected) {
    std::vector<Recording> lost, extra;
    std::set_difference(expected.begin(), expected.end(), got.begin(), got.end(),
                        std::back_inserter(lost));
    std::set_difference(got.begin(), got.end(), expected.begin(), expected.end(),
                        std::back_inserter(extra));
    if (lost.empty() && extra.empty()) return {};
    return std::to_string(lost.size()) + " lost, " + std::to_string(extra.size()) + " too many";
}

class UploadSortCrashTest : public testing::DatabaseFixture {
  protected:
    void SetUp() override {
        DatabaseFixture::SetUp();
        ASSERT_TRUE(SaveNewDatabase());
        ASSERT_TRUE(AddUnit(doc, "PUMP").ok);
        for (const char* point : {"DE", "NDE"}) ASSERT_TRUE(AddPoint(doc, 1, point).ok);
        ASSERT_TRUE(AddRoute(doc, 1, "DAILY").ok);
        for (uint16_t point : {1, 2}) {
            for (uint16_t typical : {1, 8}) ASSERT_TRUE(AddMeasure(doc, 1, point, typical).ok);
            for (uint16_t measure : {1, 2})
                ASSERT_TRUE(AssignMeasureToRoute(doc, 1, 1, point, measure).ok);
        }
        // Two cards walked over the same weeks: the older one's rounds fall
        // before and between those of the newer one, uploaded first.
        for (const auto& [folder, offset, rounds] :
             {std::tuple{newer, int64_t{3 * 24 * 3600}, 3u}, std::tuple{older, int64_t{0}, 4u}}) {
            ASSERT_TRUE(MakeEmptyCard(folder).ok);
            ASSERT_TRUE(
                LoadRoutesToInstrument(doc, CardRoot(folder), AllRoutesOf(FillRouteList(doc))).ok);
            MeasureOptions options;
            options.rounds = rounds;
            options.start = DefaultSimStart() + offset;
            const SimOutcome measured = MeasureCard(folder, options);
            ASSERT_TRUE(measured.ok) << measured.message;
        }
        ASSERT_TRUE(Upload(newer).ok);
        doc.Close();
        saved = testing::ReadFiles(dir.path().string(), "plant.");
    }

    UploadResult Upload(const std::string& folder) { return Upload(doc, folder); }
    UploadResult Upload(CTandrelDoc& into, const std::string& folder) {
        UploadOptions options;
        options.temporaryParent = dir.path().string();
        CLoadToDatabase upload(into, options);
        upload.ReadInstrument(CardRoot(folder));
        return upload.MergeIntoDatabase();
    }

    // The database as it was before the older card came.
    void Restore() {
        for (const auto& [name, bytes] : testing::ReadFiles(dir.path().string(), "plant."))
            fs::remove(dir.file(name));
        for (const auto& [name, bytes] : saved) testing::writeFile(dir.file(name), bytes);
    }

    Records DataRecords() {
        CTableFile& data = doc.table(Table::Data);
        Records out;
        for (uint32_t i = 1; i < data.count(); ++i)
            out.emplace_back(data.GetRecord(i), data.GetRecord(i) + data.recordSize());
        return out;
    }

    std::vector<Recording> LiveRecordings() {
        CTableFile& data = doc.table(Table::Data);
        std::vector<Recording> out;
        for (uint32_t i = 1; i < data.count(); ++i) {
            const auto* h = data.Get<RecordHeader>(i);
            if (h->valid)
                out.emplace_back(h->glid, h->slot[0], h->slot[1], h->slot[2], h->id,
                                 TimeOf(h->stamp));
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // Every live data set is found through the index where it stands.
    void ExpectIndexFindsEveryDataSet() {
        CTableFile& data = doc.table(Table::Data);
        for (uint32_t i = 1; i < data.count(); ++i) {
            const auto* h = data.Get<RecordHeader>(i);
            if (!h->valid) continue;
            const RecordStamp stamp = h->stamp;
            EXPECT_EQ(data.FindRecord(3, 1, &stamp, MakeKey(data.GetRecord(i), 3, 0)), i)
                << "record " << i;
        }
        EXPECT_TRUE(plant::Consistent(doc));
    }

    // The upload of the older card that nobody stops (sorted: what it
    // leaves), and the same card once more after it (reference).
    void UploadUninterrupted() {
        ASSERT_TRUE(doc.Open(path)) << doc.LastError();
        test_hooks::moveStep = CountSteps;
        ASSERT_TRUE(Upload(older).ok);
        test_hooks::moveStep = nullptr;
        sorted = DataRecords();
        recordings = LiveRecordings();
        ASSERT_TRUE(Upload(older).ok);
        reference = DataRecords();
        doc.Close();
        moves = g_reached[static_cast<int>(MoveStep::RecordMoved)];
        ASSERT_GE(moves, 8u) << "the older recordings must make the stored ones move";
        ASSERT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
            return TimeOf(reinterpret_cast<const RecordHeader*>(a.data())->stamp) <
                   TimeOf(reinterpret_cast<const RecordHeader*>(b.data())->stamp);
        }));
        Restore();
    }

    std::string path = dir.file("plant.tdf");
    std::string newer = dir.file("newer");
    std::string older = dir.file("older");
    testing::FolderContents saved;
    Records sorted, reference;
    std::vector<Recording> recordings;
    uint32_t moves = 0;
    ScopedClockOverride clock{plant::kT0};
};

TEST_F(UploadSortCrashTest, SortKilledAtAnyStepIsFinishedAndTheCardComesOnce) {
    ASSERT_NO_FATAL_FAILURE(UploadUninterrupted());

    struct Stop {
        const char* name;
        MoveStep step;
        uint32_t count;
    };
    const Stop stops[] = {
        {"journal header written", MoveStep::JournalHeader, 1},
        {"journal records written", MoveStep::JournalEntries, 1},
        {"journal whole, not synced", MoveStep::JournalWhole, 1},
        {"before the first move", MoveStep::JournalDurable, 1},
        {"after the first move", MoveStep::RecordMoved, 1},
        {"after the second move", MoveStep::RecordMoved, 2},
        {"half-way", MoveStep::RecordMoved, moves / 2},
        {"before the last move", MoveStep::RecordMoved, moves - 1},
        {"after the last move", MoveStep::RecordMoved, moves},
        {"table synced", MoveStep::TableFlushed, 1},
    };
    for (const Stop& stop : stops) {
        SCOPED_TRACE(stop.name);
        Restore();
        const pid_t child = ::fork();
        if (child == 0) {
            CTandrelDoc mine;
            if (!mine.Open(path)) ::_exit(1);
            g_stopStep = stop.step;
            g_stopCount = stop.count;
            test_hooks::moveStep = StopThere;
            Upload(mine, older);
            ::_exit(2);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != kStopped) {
            ADD_FAILURE() << "the upload did not stop there: status " << status;
            continue;
        }

        ASSERT_TRUE(doc.Open(path)) << doc.LastError();
        EXPECT_FALSE(
            fs::exists(fs::symlink_status(MoveJournalPath(doc.tableFileName(Table::Data)))));
        // Nothing lost, nothing twice, before any new upload.
        EXPECT_EQ(LostOrDoubled(LiveRecordings(), recordings), "");
        ExpectIndexFindsEveryDataSet();
        const auto log = testing::LogMessages(dir.file("plant.track"));
        auto logged = [&](const char* start) {
            return std::any_of(log.begin(), log.end(),
                               [&](const std::string& line) { return line.starts_with(start); });
        };
        const bool finished = logged("Repair data order: an interrupted sort was finished");
        const bool dropped = logged("Repair data order: ") && !finished;
        // A journal written whole is played even when nothing had moved yet.
        if (stop.step >= MoveStep::JournalWhole) {
            EXPECT_TRUE(finished);
            EXPECT_EQ(RecordsDifference(DataRecords(), sorted), "");
        } else {
            EXPECT_FALSE(finished);
            EXPECT_TRUE(dropped);
        }

        const UploadResult again = Upload(older);
        ASSERT_TRUE(again.ok) << again.error;
        EXPECT_EQ(again.added[kUploadDataSets], 0u);
        EXPECT_EQ(RecordsDifference(DataRecords(), reference), "");
        ExpectIndexFindsEveryDataSet();
        doc.Close();
    }
}

// A sort whose journal cannot be written moves nothing and says so in the
// report; the upload itself is done, and the next one puts the order right
// even though it brings nothing new.
TEST_F(UploadSortCrashTest, SortThatCannotWriteItsJournalIsLeftToTheNextUpload) {
    ASSERT_NO_FATAL_FAILURE(UploadUninterrupted());
    ASSERT_TRUE(doc.Open(path)) << doc.LastError();
    const std::string journal = MoveJournalPath(doc.tableFileName(Table::Data));
    fs::create_directory(journal);  // the journal's name is taken
    const UploadResult first = Upload(older);
    EXPECT_TRUE(first.ok) << first.error;
    EXPECT_GT(first.added[kUploadDataSets], 0u);
    const std::string said = FormatText(LoadString(str::kDataSortNotDone).c_str(), journal.c_str(),
                                        std::strerror(EEXIST));
    EXPECT_NE(first.report.find(said), std::string::npos) << first.report;
    EXPECT_EQ(LostOrDoubled(LiveRecordings(), recordings), "");
    EXPECT_NE(RecordsDifference(DataRecords(), sorted), "") << "the data sets stay where they were";
    ExpectIndexFindsEveryDataSet();

    fs::remove(journal);
    const UploadResult again = Upload(older);
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(again.added[kUploadDataSets], 0u);
    EXPECT_EQ(again.report.find(said), std::string::npos) << again.report;
    EXPECT_EQ(RecordsDifference(DataRecords(), reference), "");
    ExpectIndexFindsEveryDataSet();
}

}  // namespace
}  // namespace tandrel
