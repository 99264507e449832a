/*
 * Tests of the log that records database events. Each Write opens the file only for its own entry
 * and closes it again. A new or removed file first gets a "Start log" header, and each entry is
 * stamped with the clock's time in day/month/year form. Messages are converted to code page 1251
 * with control characters escaped. A file above the trim limit is cut to its newest bytes under a
 * "Trim log" header before the entry is added. ScopedClockOverride fixes the time, so every
 * expected text can be spelled out in full. LogFormat builds messages printf-style with no length
 * cap.
 */
#include "storage/LogFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "support/test_support.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Turns a wall-clock time into epoch seconds so the fixture's clock can be set to a moment whose
// printed form the tests spell out: 2018-03-05 14:07:09 prints as 05/03/2018 14:07:09.
int64_t LocalAt(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                uint16_t second) {
    SystemTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    return ToEpochSeconds(t);
}

// Reads the file as raw bytes into a string, so code-page bytes and CR LF are compared exactly.
std::string Contents(const std::string& path) {
    const auto bytes = testing::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

void Store(const std::string& path, const std::string& text) {
    testing::writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Counts this process's open descriptors by listing /proc/self/fd. Equal counts before and after a
// Write show that the log kept no handle open.
size_t OpenDescriptors() {
    return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

class LogFileTest : public ::testing::Test {
  protected:
    TempDir dir;
    std::string path = dir.file("mill.track");
    // Every test starts at 05/03/2018 14:07:09 unless it moves the clock, and both the header and
    // each entry read this clock when they are written.
    ScopedClockOverride clock{LocalAt(2018, 3, 5, 14, 7, 9)};
};

TEST_F(LogFileTest, FirstEntryCreatesTheFileAndLaterEntriesAppend) {
    CLogFile log;
    log.SetPath(path);
    EXPECT_EQ(log.Path(), path);

    // Other programs may read or copy the log at any time: no handle is kept
    // between entries.
    const size_t descriptors = OpenDescriptors();
    log.Write("Load DB");
    EXPECT_EQ(OpenDescriptors(), descriptors);
    // A new file gets "Start log:" with the time and an empty line, then the entry as time, tab,
    // message and CR LF.
    EXPECT_EQ(Contents(path),
              "Start log: 05/03/2018 14:07:09\r\n\r\n"
              "05/03/2018 14:07:09\tLoad DB\r\n");

    // Every entry takes its own time.
    clock.set(LocalAt(2019, 11, 23, 9, 0, 5));
    log.Write("Close DB");
    EXPECT_EQ(Contents(path),
              "Start log: 05/03/2018 14:07:09\r\n\r\n"
              "05/03/2018 14:07:09\tLoad DB\r\n"
              "23/11/2019 09:00:05\tClose DB\r\n");
}

TEST_F(LogFileTest, AnExistingLogGetsNoHeader) {
    // Text already in the file means it is not new, so the entry follows that text directly with
    // no header.
    Store(path, "earlier\r\n");
    CLogFile log;
    log.SetPath(path);
    log.Write("Save DB");
    EXPECT_EQ(Contents(path), "earlier\r\n05/03/2018 14:07:09\tSave DB\r\n");
}

TEST_F(LogFileTest, ALogDeletedByOthersStartsAgainWithANewHeader) {
    CLogFile log;
    log.SetPath(path);
    log.Write("Load DB");
    // With the file removed, the next Write creates it again, and the new header carries that
    // Write's time rather than the first one's.
    fs::remove(path);

    clock.set(LocalAt(2020, 1, 2, 3, 4, 5));
    log.Write("Close DB");
    EXPECT_EQ(Contents(path),
              "Start log: 02/01/2020 03:04:05\r\n\r\n"
              "02/01/2020 03:04:05\tClose DB\r\n");
}

TEST_F(LogFileTest, MessagesAreWrittenInCodePage1251) {
    struct Case {
        std::string message;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"Change DB parameter: Тип логирования=ПОЛНОЕ",
         "Change DB parameter: \xD2\xE8\xEF \xEB\xEE\xE3\xE8\xF0\xEE\xE2\xE0\xED\xE8\xFF="
         "\xCF\xCE\xCB\xCD\xCE\xC5"},
        {"Add new agregat 'Насос №1 €'",
         "Add new agregat '\xCD\xE0\xF1\xEE\xF1 \xB9"
         "1 \x88'"},
        // Characters the code page lacks become its default character, one each.
        {"Add new point 'ø/中文/ж'",
         "Add new point '?/?"
         "?/\xE6'"},
    };
    for (const auto& c : cases) {
        // Each case starts without a file, so every expected text begins with the header.
        fs::remove(path);
        CLogFile log;
        log.SetPath(path);
        log.Write(c.message);
        EXPECT_EQ(Contents(path),
                  "Start log: 05/03/2018 14:07:09\r\n\r\n05/03/2018 14:07:09\t" + c.bytes + "\r\n")
            << c.message;
    }
}

// A message never splits its entry: a line break in it (a path may hold one)
// is written as an escape, and only the entry's own CR LF ends the line.
TEST_F(LogFileTest, ControlCharactersInAMessageStayOnItsLine) {
    struct Case {
        std::string message;
        std::string written;
    };
    const std::vector<Case> cases = {
        {"Load DB, path=/data/new\nplant.tdf", "Load DB, path=/data/new\\nplant.tdf"},
        {"Save DB, path=C:\\a\r\nb.tdf", "Save DB, path=C:\\a\\r\\nb.tdf"},
        {std::string("bell\a, escape\x1b, tab\tkept"), "bell\\x07, escape\\x1B, tab\tkept"},
    };
    for (const auto& c : cases) {
        fs::remove(path);
        CLogFile log;
        log.SetPath(path);
        log.Write(c.message);
        EXPECT_EQ(Contents(path), "Start log: 05/03/2018 14:07:09\r\n\r\n05/03/2018 14:07:09\t" +
                                      c.written + "\r\n")
            << c.message;
    }
}

TEST_F(LogFileTest, WithoutAUsablePathTheEntryIsLost) {
    CLogFile off;
    // With no path, or with the path set back to empty, Write does nothing and OpenForAppend
    // fails; the empty folder shows no file was created.
    off.Write("Close DB");
    off.SetPath(path);
    off.SetPath("");
    off.Write("Close DB");
    EXPECT_FALSE(off.OpenForAppend());
    EXPECT_TRUE(fs::is_empty(dir.path()));

    CLogFile unwritable;
    // The path's folder does not exist. The Write must not throw, must leave no descriptor open
    // and must create neither the folder nor the file.
    unwritable.SetPath(dir.file("missing/mill.track"));
    const size_t descriptors = OpenDescriptors();
    EXPECT_NO_THROW(unwritable.Write("Close DB"));
    EXPECT_FALSE(unwritable.OpenForAppend());
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Small limits stand in for 3 GiB and 2 GiB - 1: the rule is the same.
TEST_F(LogFileTest, TrimKeepsTheNewestBytesOnlyAboveTheLimit) {
    constexpr uint64_t kTrimAbove = 100;
    constexpr uint64_t kKeep = 60;
    const std::string trimHeader = "Trim log: 05/03/2018 14:07:09\r\n\r\n";
    const std::string entry = "05/03/2018 14:07:09\tClose DB\r\n";

    struct Case {
        size_t length;
        bool trimmed;
    };
    for (const Case c : {Case{99, false}, Case{100, false}, Case{101, true}, Case{5000, true}}) {
        SCOPED_TRACE(c.length);
        std::string old;
        // A fill whose letter changes along the text (i * 7 mod 26), so the kept tail shows
        // exactly which old bytes survived.
        for (size_t i = 0; i < c.length; ++i) old += char('a' + i * 7 % 26);
        Store(path, old);
        // A leftover _old file is put there each time. After a trim it must be gone; without a
        // trim the test removes it itself.
        Store(path + "_old", "left over from a failed trim");

        CLogFile log(kTrimAbove, kKeep);
        log.SetPath(path);
        log.Write("Close DB");

        if (c.trimmed) {
            // The trim header is 33 bytes, so with kKeep at 60 the last 27 old bytes stay; the new
            // entry comes after them.
            const std::string expected =
                trimHeader + old.substr(old.size() - (kKeep - trimHeader.size()));
            ASSERT_EQ(expected.size(), kKeep);
            EXPECT_EQ(Contents(path), expected + entry);
            EXPECT_FALSE(fs::exists(path + "_old"));
        } else {
            EXPECT_EQ(Contents(path), old + entry);
            fs::remove(path + "_old");
        }
    }
}

// Something other than a regular file in the log's place (put there while
// the database is open) takes no line and holds nobody up: a named pipe is
// not waited on, a link's target and a device are not written to.
TEST_F(LogFileTest, OnlyARegularFileTakesTheEntries) {
    const std::string elsewhere = dir.file("elsewhere.txt");
    Store(elsewhere, "kept");
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"named pipe", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"link to a file", [&] { fs::create_symlink(elsewhere, path); }},
        {"link to a missing file", [&] { fs::create_symlink(dir.file("nothing"), path); }},
        {"link to a device", [&] { fs::create_symlink("/dev/full", path); }},
        {"folder", [&] { fs::create_directory(path); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        std::string said;
        // The Writes run in a child process with a limit, so a Write that blocks, as opening a
        // pipe with no reader would, shows up as ended being false instead of stalling the test.
        const bool ended = testing::RunInChild(
            [&] {
                CLogFile log(100, 50);
                log.SetPath(path);
                log.Write("Load DB");
                log.Write("Close DB");
                return std::string();
            },
            20, said);
        EXPECT_TRUE(ended) << "the entry waits on the log";
        // The link's target keeps its text, the missing target is not created, and no trim
        // leftover appears.
        EXPECT_EQ(Contents(elsewhere), "kept");
        EXPECT_FALSE(fs::exists(dir.file("nothing")));
        EXPECT_FALSE(fs::exists(path + "_old"));
        // fs::remove deletes the link itself rather than its target, as well as the pipe or the
        // empty folder, so the next case starts clean.
        fs::remove(path);
    }
}

TEST(LogFormatTest, FormatsLikePrintfWithoutLengthLimit) {
    // Width, zero padding and the ll length modifier behave as in printf.
    EXPECT_EQ(LogFormat("Load DB, path=%s, GLID=0x%016llx, TL ver.%d.%02d[%04d.%d]",
                        "/plants/mill.tdf", 0x00AB12CD34EF5678ull, 1, 2, 18, 7),
              "Load DB, path=/plants/mill.tdf, GLID=0x00ab12cd34ef5678, TL ver.1.02[0018.7]");
    // A 5000-character argument comes through whole, so the result is not held to a fixed buffer.
    const std::string name(5000, 'x');
    EXPECT_EQ(LogFormat("Delete agregat '%s'", name.c_str()), "Delete agregat '" + name + "'");
    EXPECT_EQ(LogFormat("%s", ""), "");
}

}  // namespace
}  // namespace tandrel
