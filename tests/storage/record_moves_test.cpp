// Records moved within the data table through their journal: a process
// killed at any step leaves, after the next open, either every record where
// it was or every record where it was sent, never a mix; a journal cut short
// is dropped; one that cannot be used stops the open with nothing changed;
// a journal that cannot be written moves nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/RecordMoves.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"
#include "support/database_fixture.h"
#include "support/test_support.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using test_hooks::MoveStep;

// Kept apart from the child's other exits, 1 for a failed open and 2 when MoveRecords returns, so
// StopAt can tell a stop at the asked step from both.
constexpr int kStopped = 86;  // the child's exit status when it stopped where it was told
// Records 1 to 599 are appended to a new database, which already holds one data record, so the
// table counts 600.
constexpr uint32_t kRecords = 600;

// State read and filled by the hook functions, which are free functions with no object to carry
// it. g_stopStep and g_stopCount tell StopThere where to end the child; g_steps collects every
// step NoteStep sees.
MoveStep g_stopStep = MoveStep::RecordMoved;
uint32_t g_stopCount = 0;
std::vector<std::pair<MoveStep, uint32_t>> g_steps;

void StopThere(MoveStep step, uint32_t count) {
    // _exit ends the child at once, without destructors or flushing, much like a kill at that very
    // point.
    if (step == g_stopStep && count == g_stopCount) ::_exit(kStopped);
}
void NoteStep(MoveStep step, uint32_t count) {
    g_steps.emplace_back(step, count);
}

using Records = std::vector<std::vector<uint8_t>>;

class RecordMovesTest : public testing::DatabaseFixture {
  protected:
    void SetUp() override {
        DatabaseFixture::SetUp();
        ASSERT_TRUE(SaveNewDatabase());
        CTableFile& data = doc.table(Table::Data);
        std::mt19937 random(7);
        // Record k gets ID k under slots (1,1,1) and a random designation. Every ninth is then
        // marked deleted, so deleted records are moved too, along with their flag byte.
        for (uint32_t k = 1; k < kRecords; ++k) {
            DataRecord d{};
            d.hdr.glid = doc.glid();
            d.hdr.slot[0] = d.hdr.slot[1] = d.hdr.slot[2] = 1;
            d.hdr.id = static_cast<uint16_t>(k);
            for (char& c : d.designation) c = static_cast<char>(random());
            const uint32_t i = data.AppendRecord(&d);
            if (k % 9 == 0) data.SetValidFlag(i, 0);
        }
        // Every fifth record stays; the others change places.
        from.resize(kRecords);
        std::iota(from.begin(), from.end(), 0u);
        std::vector<uint32_t> moving;
        for (uint32_t i = 1; i < kRecords; ++i)
            if (i % 5) moving.push_back(i);
        std::vector<uint32_t> shuffled = moving;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        for (size_t k = 0; k < moving.size(); ++k) from[moving[k]] = shuffled[k];
        before = DataRecords();
        // The expected table after the moves: place i holds what was at from[i].
        for (uint32_t i = 0; i < kRecords; ++i) after.push_back(before[from[i]]);
        doc.Close();
        // Copies of every plant.* file as they are after the close; Restore goes back to this
        // state.
        saved = testing::ReadFiles(dir.path().string(), "plant.");
    }

    Records DataRecords() {
        CTableFile& data = doc.table(Table::Data);
        Records out;
        for (uint32_t i = 0; i < data.count(); ++i)
            out.emplace_back(data.GetRecord(i), data.GetRecord(i) + data.recordSize());
        return out;
    }

    // The database as it was before anything moved, without a journal.
    void Restore() {
        // Deletes every plant.* file first, so that a journal left by a stopped child is gone,
        // then writes back the saved files.
        for (const auto& [name, bytes] : testing::ReadFiles(dir.path().string(), "plant."))
            fs::remove(dir.file(name));
        for (const auto& [name, bytes] : saved) testing::writeFile(dir.file(name), bytes);
    }

    // Runs the moves in a child that stops at the step; true when it stopped there.
    bool StopAt(MoveStep step, uint32_t count) {
        // fork gives the child its own copy of the globals and the hook. The child opens the
        // database itself, because doc is closed whenever StopAt runs.
        const pid_t child = ::fork();
        if (child == 0) {
            CTandrelDoc mine;
            if (!mine.Open(path)) ::_exit(1);
            g_stopStep = step;
            g_stopCount = count;
            test_hooks::moveStep = StopThere;
            MoveRecords(mine.table(Table::Data), from);
            ::_exit(2);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // Only an exit with kStopped counts. A failed open (1), moves that end before reaching the
        // step (2) or a death by signal all give false.
        return WIFEXITED(status) && WEXITSTATUS(status) == kStopped;
    }

    // Each entry of the data table says what its record says.
    void ExpectEntriesFollowTheRecords() {
        CTableFile& data = doc.table(Table::Data);
        for (uint32_t i = 0; i < data.count(); ++i) {
            // Builds the entry from the record's bytes, with the flag taken from its first byte,
            // so every entry must match its record after moves or repair.
            IndexEntry built = MakeKey(data.GetRecord(i), 3, 0);
            built.flags = data.GetRecord(i)[0];
            ASSERT_EQ(*data.GetIndexEntry(i), built) << "entry " << i;
        }
    }

    std::vector<std::string> Log() { return testing::LogMessages(dir.file("plant.track")); }
    // Looks for any logged message that starts with the text; the repair lines are matched by
    // their start.
    bool Logged(const std::string& start) {
        const auto log = Log();
        return std::any_of(log.begin(), log.end(),
                           [&](const std::string& line) { return line.starts_with(start); });
    }

    std::string path = dir.file("plant.tdf");
    std::string journal = MoveJournalPath(dir.file("plant.data"));
    std::vector<uint32_t> from;
    Records before, after;
    testing::FolderContents saved;
    ScopedClockOverride clock{1765000000};
};

// Where two runs of records part; empty when they are the same.
std::string Difference(const Records& got, const Records& expected) {
    if (got.size() != expected.size())
        return std::to_string(got.size()) + " records instead of " +
               std::to_string(expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != expected[i]) return "record " + std::to_string(i) + " differs";
    return {};
}

TEST_F(RecordMovesTest, MovesThatRunThroughPutEveryRecordInItsPlaceAndLeaveNoJournal) {
    ASSERT_TRUE(doc.Open(path)) << doc.LastError();
    const MoveOutcome outcome = MoveRecords(doc.table(Table::Data), from);
    EXPECT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.moved,
              static_cast<uint32_t>(std::count_if(
                  from.begin(), from.end(), [&, i = 0u](uint32_t f) mutable { return f != i++; })));
    EXPECT_EQ(Difference(DataRecords(), after), "");
    ExpectEntriesFollowTheRecords();
    // symlink_status is used so that a link standing in the journal's place would also count as
    // present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(journal)));
    doc.Close();
    ASSERT_TRUE(doc.Open(path)) << doc.LastError();
    EXPECT_EQ(Difference(DataRecords(), after), "");
    // A run that went through leaves nothing for the next open to repair, so no repair line is
    // logged.
    EXPECT_FALSE(Logged("Repair data order"));
}

TEST_F(RecordMovesTest, KilledAtAnyStepTheOpenGivesTheOldPlacesOrTheNewOnesNeverAMix) {
    // Every step of one run, in order.
    ASSERT_TRUE(doc.Open(path)) << doc.LastError();
    test_hooks::moveStep = NoteStep;
    MoveRecords(doc.table(Table::Data), from);
    test_hooks::moveStep = nullptr;
    doc.Close();
    // A first run with NoteStep records every step in order. The JournalEntries steps give the
    // number of batches the journal was written in.
    const auto batches = std::count_if(g_steps.begin(), g_steps.end(), [](const auto& s) {
        return s.first == MoveStep::JournalEntries;
    });
    // With a single batch there would be no stop between batches to try.
    ASSERT_GE(batches, 2) << "the journal must be written in more than one batch";

    uint32_t moves = 0;
    // The number of RecordMoved steps, used both to choose where to stop and in the expected log
    // line.
    for (const auto& [step, count] : g_steps) moves += step == MoveStep::RecordMoved;
    for (const auto& [step, count] : g_steps) {
        // Every step of the journal; of the moves, the first few, some in
        // between and the last ones.
        if (step == MoveStep::RecordMoved && count > 3 && count % 37 && count + 2 < moves) continue;
        SCOPED_TRACE(::testing::Message() << "step " << static_cast<int>(step) << ", " << count);
        Restore();
        ASSERT_TRUE(StopAt(step, count));
        ASSERT_TRUE(fs::exists(journal));
        ASSERT_TRUE(doc.Open(path)) << doc.LastError();
        // From JournalWhole on, the open must finish the sort; before it, the journal is dropped
        // and the old order kept. The comparison takes the enum's declared order as the order of
        // the steps.
        const bool whole = step >= MoveStep::JournalWhole;
        EXPECT_EQ(Difference(DataRecords(), whole ? after : before), "");
        ExpectEntriesFollowTheRecords();
        EXPECT_FALSE(fs::exists(fs::symlink_status(journal)));
        // The log tells which way the open went: finished, with the number of moves, or dropped as
        // cut short, and never both.
        EXPECT_EQ(Logged("Repair data order: an interrupted sort was finished from " + journal +
                         ", " + std::to_string(moves) + " records put in place"),
                  whole);
        EXPECT_EQ(Logged("Repair data order: " + journal + ", left by a sort cut short"), !whole);
        doc.Close();
        // Opened again, nothing is left to do.
        ASSERT_TRUE(doc.Open(path)) << doc.LastError();
        EXPECT_EQ(Difference(DataRecords(), whole ? after : before), "");
        doc.Close();
    }
}

TEST_F(RecordMovesTest, JournalCutShortOrSpoiltIsDroppedAndNothingMoves) {
    // Stopping at the first JournalDurable step leaves a journal of over 1000 bytes on disk, which
    // the cases then spoil.
    ASSERT_TRUE(StopAt(MoveStep::JournalDurable, 1));
    const std::vector<uint8_t> whole = testing::readFile(journal);
    ASSERT_GT(whole.size(), 1000u);
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    const Case cases[] = {
        {"empty", [](auto& j) { j.clear(); }},
        {"a part of the header", [](auto& j) { j.resize(10); }},
        {"the header alone", [](auto& j) { j.resize(24); }},
        {"half of the records", [](auto& j) { j.resize(j.size() / 2); }},
        {"no trailer", [](auto& j) { j.resize(j.size() - 16); }},
        {"the last byte missing", [](auto& j) { j.pop_back(); }},
        {"zeros in the middle (the disk lost a page)",
         [](auto& j) { std::fill(j.begin() + 4096, j.begin() + 8192, 0); }},
        {"a byte of a record changed", [](auto& j) { j[j.size() / 2] ^= 1; }},
        {"a byte too many", [](auto& j) { j.push_back(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restore();
        std::vector<uint8_t> spoilt = whole;
        c.spoil(spoilt);
        testing::writeFile(journal, spoilt);
        // A spoilt journal must not fail the open. If it does, continue keeps the remaining cases
        // running.
        if (!doc.Open(path)) {
            ADD_FAILURE() << doc.LastError();
            continue;
        }
        EXPECT_EQ(Difference(DataRecords(), before), "");
        EXPECT_FALSE(fs::exists(fs::symlink_status(journal)));
        EXPECT_TRUE(Logged("Repair data order: " + journal + ", left by a sort cut short"));
        doc.Close();
    }
}

TEST_F(RecordMovesTest, JournalThatCannotBeUsedStopsTheOpenWithNothingChanged) {
    // A stop in the middle of the moves, with the journal still on disk, is the state every case
    // starts from.
    ASSERT_TRUE(StopAt(MoveStep::RecordMoved, 5));
    const testing::FolderContents killed = testing::ReadFiles(dir.path().string(), "plant.");
    const std::string table = dir.file("plant.data");
    // The expected messages are built from the same string resources and paths, so LastError must
    // equal them exactly.
    const std::string doesNotFit =
        FormatText(LoadString(str::kMoveJournalDoesNotFit).c_str(), journal.c_str(), table.c_str());
    const std::string notRegular =
        FormatText(LoadString(str::kDbFileNotRegular).c_str(), journal.c_str());
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string message;
    };
    const Case cases[] = {
        {"the table holds a record more than when the journal was written",
         [&] {
             std::vector<uint8_t> bytes = testing::readFile(table);
             bytes.insert(bytes.end(), before[1].begin(), before[1].end());
             testing::writeFile(table, bytes);
         },
         doesNotFit},
        {"a folder in its place",
         [&] {
             fs::remove(journal);
             fs::create_directory(journal);
         },
         notRegular},
        {"a link in its place",
         [&] {
             fs::rename(journal, journal + ".elsewhere");
             fs::create_symlink(journal + ".elsewhere", journal);
         },
         notRegular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all also clears a folder put in the journal's place by an earlier case; then the
        // stopped state is written back.
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename().string().starts_with("plant.")) fs::remove_all(e.path());
        for (const auto& [name, bytes] : killed) testing::writeFile(dir.file(name), bytes);
        c.prepare();
        const testing::FolderContents prepared = testing::ReadFiles(dir.path().string(), "plant.");
        // The journal path's kind before the open; a folder or a link in its place must still be
        // there afterwards.
        const fs::file_type kind = fs::symlink_status(journal).type();
        EXPECT_FALSE(doc.Open(path));
        EXPECT_EQ(doc.LastError(), c.message);
        // Comparing every plant.* file shows that an open which refuses leaves both the table and
        // the journal as they were.
        EXPECT_EQ(testing::ReadFiles(dir.path().string(), "plant."), prepared)
            << "nothing was changed";
        EXPECT_EQ(fs::symlink_status(journal).type(), kind);
    }
}

TEST_F(RecordMovesTest, JournalThatCannotBeWrittenMovesNothing) {
    ASSERT_TRUE(doc.Open(path)) << doc.LastError();
    MoveOutcome outcome;
    {
        // The disk fills up while the journal is written.
        testing::FileSizeLimit limit(20000);
        ASSERT_TRUE(limit.applied());
        outcome = MoveRecords(doc.table(Table::Data), from);
    }
    EXPECT_FALSE(outcome.ok());
    // The outcome names the journal as the file that failed and carries the error number. No
    // record moved, and the partly written journal was removed.
    EXPECT_EQ(outcome.failedPath, journal);
    EXPECT_EQ(outcome.error, EFBIG);
    EXPECT_EQ(outcome.moved, 0u);
    EXPECT_EQ(Difference(DataRecords(), before), "");
    EXPECT_FALSE(fs::exists(fs::symlink_status(journal)));
    doc.Close();
    ASSERT_TRUE(doc.Open(path)) << doc.LastError();
    EXPECT_EQ(Difference(DataRecords(), before), "");
}

// A database saved under the name of one whose sort was cut short takes the
// place of all its files: the journal of the old one is not played over it.
TEST_F(RecordMovesTest, SaveOverADatabaseWithAJournalLeavesNoneOfItsJournal) {
    // The old database is left in the middle of a sort with its journal. Saving a new database at
    // the same path must delete that journal, or the next open would play its moves over the new
    // table.
    ASSERT_TRUE(StopAt(MoveStep::RecordMoved, 5));
    ASSERT_TRUE(fs::exists(journal));
    CTandrelDoc other;
    ASSERT_TRUE(other.NewDatabase());
    ASSERT_TRUE(other.SaveAs(path)) << other.LastError();
    EXPECT_FALSE(fs::exists(fs::symlink_status(journal)));
    other.Close();
    ASSERT_TRUE(doc.Open(path)) << doc.LastError();
    // The open sees the new database's single data record, not the old 600.
    EXPECT_EQ(doc.table(Table::Data).count(), 1u);
}

}  // namespace
}  // namespace tandrel
