// New GLIDs on one machine are never equal: made in the same second, by one
// process or by two, the later waits for the next second; the record they
// share is not believed blindly and not written through a link.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "storage/Database.h"
#include "support/test_support.h"

using namespace tandrel;
using tandrel::testing::readFile;
using tandrel::testing::TempDir;
using tandrel::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// The low half of a GLID made at t, as the identity rule packs it.
uint32_t TimeBits(const SystemTime& t) {
    return (static_cast<uint32_t>(t.year + 31) << 26) + (static_cast<uint32_t>(t.month) << 22) +
           (static_cast<uint32_t>(t.day) << 17) + (static_cast<uint32_t>(t.hour) << 12) +
           (static_cast<uint32_t>(t.minute) << 6) + t.second;
}

Glid GlidAt(int64_t seconds, uint32_t high = 0x12345678) {
    return static_cast<Glid>(high) << 32 | TimeBits(FromEpochSeconds(seconds));
}

// The moment a GLID names (years 2017 to 2080).
int64_t SecondsOf(Glid g) {
    const auto low = static_cast<uint32_t>(g);
    SystemTime t;
    t.year = static_cast<uint16_t>(2017 + (low >> 26));
    t.month = static_cast<uint16_t>((low >> 22) & 15);
    t.day = static_cast<uint16_t>((low >> 17) & 31);
    t.hour = static_cast<uint16_t>((low >> 12) & 31);
    t.minute = static_cast<uint16_t>((low >> 6) & 63);
    t.second = static_cast<uint16_t>(low & 63);
    return ToEpochSeconds(t);
}

std::string Record(Glid g) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llx\n", static_cast<unsigned long long>(g));
    return text;
}

std::string FileText(const std::string& path) {
    const std::vector<uint8_t> bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(GlidWait, OnlyASecondThatWouldRepeatIsWaitedFor) {
    const int64_t noon = ToEpochSeconds({2026, 5, 0, 10, 12, 0, 0, 0});
    const int64_t newYear2081 = ToEpochSeconds({2081, 1, 0, 1, 0, 0, 0, 0});
    struct Case {
        const char* what;
        int64_t now;
        Glid last;
        int64_t wait;
    };
    const std::vector<Case> cases = {
        {"the same second", noon, GlidAt(noon), 1},
        {"the same second on another volume", noon, GlidAt(noon, 0x7edcba98), 1},
        {"the second before", noon, GlidAt(noon - 1), 0},
        {"a day before", noon, GlidAt(noon - 86400), 0},
        {"the clock set back two seconds", noon, GlidAt(noon + 2), 3},
        {"the clock set back three seconds", noon, GlidAt(noon + 3), 4},
        {"four seconds ahead: not believed", noon, GlidAt(noon + 4), 0},
        {"an hour ahead: not believed", noon, GlidAt(noon + 3600), 0},
        {"the last second of the year before", newYear2081, GlidAt(newYear2081 - 1), 0},
        {"ahead across the turn of the year code", newYear2081 - 1, GlidAt(newYear2081 + 1), 3},
        {"the same second after the year code turned", newYear2081, GlidAt(newYear2081), 1},
        {"nothing recorded", noon, 0, 0},
        {"month 13", noon, GlidAt(noon) + (1u << 22) * 8, 0},
        {"every bit set", noon, ~Glid{0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SystemTime now = FromEpochSeconds(c.now);
        now.milliseconds = 750;
        EXPECT_EQ(SecondsBeforeNextGlid(c.last, now), c.wait);
    }
}

class GlidRecordTest : public ::testing::Test {
  protected:
    void SetUp() override { SetLastGlidFiles(shared, own); }
    void TearDown() override { SetLastGlidFiles("", ""); }

    TempDir dir;
    const std::string shared = dir.file("shared-glid");
    const std::string own = dir.file("own-glid");
};

TEST_F(GlidRecordTest, TwoInARowDifferAndEachNamesItsMoment) {
    const int64_t before = ToEpochSeconds(NowLocal());
    const Glid first = GenerateGlid();
    const Glid second = GenerateGlid();
    const int64_t after = ToEpochSeconds(NowLocal());
    EXPECT_NE(first, second);
    EXPECT_EQ(first >> 32, second >> 32) << "the high half is the machine's";
    EXPECT_EQ(second >> 63, 0u);
    EXPECT_GT(SecondsOf(second), SecondsOf(first));
    for (const Glid g : {first, second}) {
        EXPECT_GE(SecondsOf(g), before);
        EXPECT_LE(SecondsOf(g), after);
    }
    EXPECT_EQ(FileText(shared), Record(second));
    EXPECT_FALSE(fs::exists(own));
}

// Two programs started one after the other (a script that makes two
// databases) share the record, not the memory of one process.
TEST_F(GlidRecordTest, TwoProcessesInOneSecondGetTwoGlids) {
    std::vector<Glid> made;
    for (int k = 0; k < 2; ++k) {
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const Glid g = GenerateGlid();
            const bool written = ::write(pipeEnds[1], &g, sizeof g) == sizeof g;
            ::_exit(written ? 0 : 1);
        }
        ::close(pipeEnds[1]);
        Glid g = 0;
        EXPECT_EQ(::read(pipeEnds[0], &g, sizeof g), static_cast<ssize_t>(sizeof g));
        ::close(pipeEnds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        made.push_back(g);
    }
    EXPECT_NE(made[0], made[1]);
    EXPECT_GT(SecondsOf(made[1]), SecondsOf(made[0]));
}

// A record far ahead of the clock (planted, or left by a clock that was
// wrong) neither holds the generator back nor pushes its GLID ahead.
TEST_F(GlidRecordTest, ARecordFarAheadIsNotBelieved) {
    const int64_t before = ToEpochSeconds(NowLocal());
    const std::string ahead = Record(GlidAt(before + 3600));
    writeFile(shared, std::vector<uint8_t>(ahead.begin(), ahead.end()));
    const Glid g = GenerateGlid();
    EXPECT_GE(SecondsOf(g), before);
    EXPECT_LE(SecondsOf(g), ToEpochSeconds(NowLocal()));
    EXPECT_EQ(FileText(shared), Record(g));
}

// When the shared record cannot be used, the user's own keeps GLIDs apart,
// and nothing is written where the shared name points.
TEST_F(GlidRecordTest, AnUnusableSharedRecordGivesWayToTheUsersOwn) {
    struct Case {
        const char* what;
        bool link;  // else: another holder keeps its lock
    };
    for (const Case& c :
         {Case{"a link to another file", true}, Case{"a lock never let go", false}}) {
        SCOPED_TRACE(c.what);
        fs::remove(shared);
        fs::remove(own);
        const std::string precious = dir.file("precious");
        writeFile(precious, {'k', 'e', 'e', 'p'});
        int holder = -1;
        if (c.link) {
            fs::create_symlink(precious, shared);
        } else {
            holder = ::open(shared.c_str(), O_RDWR | O_CREAT, 0600);
            ASSERT_GE(holder, 0);
            ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        }
        const Glid first = GenerateGlid();
        EXPECT_EQ(FileText(own), Record(first));
        const Glid second = GenerateGlid();
        EXPECT_NE(first, second);
        EXPECT_EQ(FileText(own), Record(second));
        EXPECT_EQ(readFile(precious), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
        if (holder >= 0) {
            EXPECT_EQ(FileText(shared), "");
            ::close(holder);
        }
    }
}

}  // namespace
