// The names of the string ids: the header the build makes from
// resources/strings/ids.tsv, and the generator that makes it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "strings/StringIds.h"
#include "strings/StringTable.h"
#include "support/test_support.h"

namespace tandrel {
namespace {

// ---------------------------------------------------------------------------
// The generated names: ids whose texts the code relies on, and the runs of
// ids that the code walks by adding an index to the first.

TEST(StringIds, NamesGiveTheirTexts) {
    // Each case pairs a generated constant with the English text LoadString must give for it, so a
    // constant bound to the wrong number shows as a text mismatch.
    struct Case {
        unsigned id;
        const char* english;
    };
    // kApply and kApplySettings both expect "Apply": two names may give the same English text, and
    // only the text is checked here, not that the numbers differ.
    const std::vector<Case> cases = {
        {str::kNewDataBase, "New data base"},
        {str::kCaption, "TANDREL"},
        {str::kChannelA, "Channel A"},
        {str::kChannelLetterA, "A"},
        {str::kOctavePower, "Power"},
        {str::kTypicalNameString, "SLS-V"},
        {str::kTypicalDescriptionString, "Standard overall level, MM/SEC."},
        {str::kApply, "Apply"},
        {str::kApplySettings, "Apply"},
        {str::kCannotOpenDb, "Cannot open the database '%s': %s."},
        {str::kBpfo, "BPFO"},
    };
    for (const Case& c : cases) {
        // The expected text labels a failing case, since the number alone would not say which
        // constant went wrong.
        SCOPED_TRACE(c.english);
        EXPECT_EQ(LoadString(c.id, Language::English), c.english);
    }
}

// Code that reaches an id by adding an index to the first id of a run depends on these numbers
// staying consecutive.
TEST(StringIds, RunsThatTheCodeIndexesFollowTheirFirstId) {
    struct Case {
        const char* run;
        unsigned first;
        std::vector<unsigned> following;  // named ids that must come next, in order
    };
    // Worked example for directions: kDirectionVertical must equal kDirectionArbitrary + 1,
    // kDirectionHorizontal must equal kDirectionArbitrary + 2, and kDirectionAxial must equal
    // kDirectionArbitrary + 3.
    const std::vector<Case> cases = {
        {"directions",
         str::kDirectionArbitrary,
         {str::kDirectionVertical, str::kDirectionHorizontal, str::kDirectionAxial}},
        {"measurement modes", str::kModeSingle, {str::kModeCharacteristic, str::kModeStartUp}},
        {"averaging types",
         str::kNoAverages,
         {str::kLinearText, str::kPeakHoldText, str::kExponentialText}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.run);
        // following[i] must be first + 1 + i; i = 0 gives first + 1, the id just after the run's
        // first.
        for (size_t i = 0; i < c.following.size(); ++i) EXPECT_EQ(c.following[i], c.first + 1 + i);
    }
}

// ---------------------------------------------------------------------------
// The generator, run on small tables of its own.

class StringIdsGenerator : public ::testing::Test {
  protected:
    // ok comes from the exit status of the cmake run; header is filled only if the output file
    // exists; log holds stdout and stderr together.
    struct Outcome {
        bool ok = false;
        std::string header;  // "" when none was written
        std::string log;
    };

    // Writing in binary with truncation sends CRLF test input to the generator byte for byte and
    // fully replaces the previous case's file.
    static void Write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }

    // Writes both tables into the fixture's temporary folder and runs cmake in script mode (-P) on
    // cmake/StringIds.cmake, passing NAMES, TABLE and OUT and sending all output to one log file.
    // The same file names are reused on every call, so a header from an earlier call stays in
    // place unless this run replaces it.
    Outcome Generate(const std::string& names, const std::string& table) {
        Write(dir_.file("ids.tsv"), names);
        Write(dir_.file("ru.tsv"), table);
        const std::string command =
            testing::Quoted(TANDREL_CMAKE_COMMAND) +
            " -DNAMES=" + testing::Quoted(dir_.file("ids.tsv")) +
            " -DTABLE=" + testing::Quoted(dir_.file("ru.tsv")) +
            " -DOUT=" + testing::Quoted(header()) + " -P " +
            testing::Quoted(std::string(TANDREL_SOURCE_DIR) + "/cmake/StringIds.cmake") + " >" +
            testing::Quoted(dir_.file("log")) + " 2>&1";
        // std::system returns a wait status, not an exit code; WIFEXITED and WEXITSTATUS decode
        // it, so a run ended by a signal also counts as failed.
        const int status = std::system(command.c_str());
        Outcome o;
        o.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        // When no header exists, header stays "". The refusal cases rely on this after removing
        // the file.
        if (std::filesystem::exists(header())) o.header = testing::Text(header());
        o.log = testing::Text(dir_.file("log"));
        return o;
    }

    std::string header() const { return dir_.file("StringIds.h"); }

    testing::TempDir dir_;
};

// The comment block before the blank line must be left out, while the comment right above kCursor
// comes out as a "//" section comment after an empty line. A third tab field comes out as a
// trailing note.
TEST_F(StringIdsGenerator, WritesOneConstantPerLineWithNotesAndSectionComments) {
    const Outcome o = Generate(
        "# About this file: not copied.\n"
        "\n"
        "# Cursor panel\n"
        "101\tkCursor\n"
        "105\tkChannelA\t%s channel\n"
        "\n"
        "2001\tkCannotOpenDb\n",
        "# table\n101\tКурсор\n105\tКанал А\n2001\tНе открыть '%s'\n");
    // The cmake log is printed on failure so the generator's message is visible.
    ASSERT_TRUE(o.ok) << o.log;
    // Each fragment is searched for anywhere in the header. This fixes the text and order inside a
    // fragment, but not the order between fragments or any other lines.
    const std::vector<std::string> wanted = {
        "namespace tandrel::str {\n",
        "\n// Cursor panel\ninline constexpr unsigned kCursor = 101;\n",
        "inline constexpr unsigned kChannelA = 105;  // %s channel\n",
        "inline constexpr unsigned kCannotOpenDb = 2001;\n",
        "}  // namespace tandrel::str\n",
    };
    for (const std::string& line : wanted)
        EXPECT_NE(o.header.find(line), std::string::npos) << line << "\nin\n" << o.header;
    EXPECT_EQ(o.header.find("About this file"), std::string::npos);
}

// Each case uses input the table parser takes. The generator must take it too and write at least
// one constant. A leading zero is fine in the table (0101), but the refusal cases reject it in the
// names file.
TEST_F(StringIdsGenerator, AcceptsWhatTheTableParserAccepts) {
    struct Case {
        const char* name;
        std::string names;
        std::string table;
    };
    // In the last case id 7 has a text and then an empty line. The later empty line must not count
    // as a missing Russian text.
    const std::vector<Case> cases = {
        {"CRLF lines", "# head\r\n101\tkOne\r\n102\tkTwo\tnote\r\n", "101\tone\r\n102\ttwo\r\n"},
        {"no final newline", "101\tkOne", "101\tone"},
        {"a table id with a leading zero", "101\tkOne\n", "0101\tone\n"},
        {"table texts with brackets, semicolons and backslashes",
         "166\tkFilterOn\n167\tkRouteGroup\n168\tkLast\n",
         "166\t[filter on]...\n167\ta;b\\\\\n168\t\\n\n"},
        {"the first of two table lines of an id", "7\tkSeven\n", "7\tseven\n7\t\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = Generate(c.names, c.table);
        EXPECT_TRUE(o.ok) << o.log;
        // Only checks that some constant was written, not its value.
        EXPECT_NE(o.header.find("unsigned k"), std::string::npos);
    }
}

TEST_F(StringIdsGenerator, RefusesMistakesNamingTheLine) {
    struct Case {
        const char* name;
        std::string names;
        std::string table;
        const char* where;  // the line the message names
    };
    // The shared table holds 101 to 103, so the error comes from the names file. The exceptions
    // are cases that bring their own table, such as id 0 and 4294967296, which give the same
    // number in both files so only the value itself is refused.
    const std::string table = "101\tone\n102\ttwo\n103\tthree\n";
    const std::vector<Case> cases = {
        {"an id without a Russian text", "101\tkOne\n104\tkFour\n", table, "ids.tsv:2"},
        {"an id whose Russian text is empty", "101\tkOne\n102\tkTwo\n", "101\tone\n102\t\n",
         "ids.tsv:2"},
        {"an id only in a comment of the table", "101\tkOne\n", "#101\tone\n", "ids.tsv:1"},
        {"ids out of order", "102\tkTwo\n101\tkOne\n", table, "ids.tsv:2"},
        {"an id named twice", "101\tkOne\n101\tkUno\n", table, "ids.tsv:2"},
        {"a name given to two ids", "101\tkOne\n102\tkOne\n", table, "ids.tsv:2"},
        {"a line without a name", "101\tkOne\n102\n", table, "ids.tsv:2"},
        {"an empty name", "101\t\n", table, "ids.tsv:1"},
        {"a name without the k", "101\tone\n", table, "ids.tsv:1"},
        {"a name with a lower-case start", "101\tkone\n", table, "ids.tsv:1"},
        {"a name that is no identifier", "101\tkOne-Two\n", table, "ids.tsv:1"},
        {"a hexadecimal id", "0x65\tkOne\n", table, "ids.tsv:1"},
        {"an id with a leading zero", "0101\tkOne\n", table, "ids.tsv:1"},
        {"an id with a space", " 101\tkOne\n", table, "ids.tsv:1"},
        {"id 0", "0\tkZero\n", "0\tzero\n", "ids.tsv:1"},
        {"an id beyond 32 bits", "4294967296\tkBig\n", "4294967296\tbig\n", "ids.tsv:1"},
        {"an empty note", "101\tkOne\t\n", table, "ids.tsv:1"},
        {"a note ending in a backslash", "101\tkOne\tpath\\\n", table, "ids.tsv:1"},
        {"a comment ending in a backslash", "# path\\\n101\tkOne\n", table, "ids.tsv:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the header first lets the final check prove that this run wrote nothing, rather
        // than finding the previous case's file.
        std::filesystem::remove(header());
        const Outcome o = Generate(c.names, c.table);
        EXPECT_FALSE(o.ok);
        EXPECT_NE(o.log.find(c.where), std::string::npos) << o.log;
        EXPECT_EQ(o.header, "");
    }
}

TEST_F(StringIdsGenerator, LeavesTheHeaderAloneWhenOnlyTextsChange) {
    // The header depends on the names only: editing a text must not make
    // everything that includes it build again.
    ASSERT_TRUE(Generate("101\tkOne\n", "101\tone\n").ok);
    // The file's time is set an hour back so that a rewrite shows as a change of time even when it
    // happens within the file system's timestamp resolution.
    const auto past = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::filesystem::last_write_time(header(), past);
    const std::string before = testing::Text(header());

    // Only the texts change (101 gets a new text, 102 is added to the table only). The content and
    // the old time must both stay, so the file was not written.
    ASSERT_TRUE(Generate("101\tkOne\n", "101\tuno\n102\tdos\n").ok);
    EXPECT_EQ(testing::Text(header()), before);
    EXPECT_EQ(std::filesystem::last_write_time(header()), past);

    // Renaming kOne to kUno changes the header, so it must be rewritten and its time moves off the
    // past value.
    ASSERT_TRUE(Generate("101\tkUno\n", "101\tuno\n").ok);
    EXPECT_NE(testing::Text(header()), before);
    EXPECT_NE(std::filesystem::last_write_time(header()), past);
}

}  // namespace
}  // namespace tandrel
