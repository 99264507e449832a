// --version, help COMMAND, and the manual pages and shell completion kept in
// step with the commands the programs really have.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tandrel_version.h"

namespace tandrel {
namespace {

using testing::Outcome;
using testing::TempDir;
using testing::Text;

// Each test gets its own TempDir, and Run starts every program it runs in that folder.
class CliHelpTest : public ::testing::Test {
  protected:
    Outcome Run(const std::string& program, const std::vector<std::string>& args) {
        return testing::RunProgram(dir.path().string(), program, args);
    }
    // The command names of a program's usage ("  PROGRAM NAME ARGS..." lines).
    std::vector<std::string> Commands(const std::string& program) {
        // EXPECT rather than ASSERT here because gtest's ASSERT macros return from the function,
        // so they only work in one returning void; a failed help still yields whatever lines it
        // printed.
        const Outcome o = Run(program, {"help"});
        EXPECT_EQ(o.exit, 0) << o.err;
        std::vector<std::string> names;
        std::istringstream lines(o.out);
        std::string line;
        // Only lines that open with two spaces, the program's name and a space count as usage
        // lines; for tandrel-cli the prefix is "  tandrel-cli ".
        const std::string prefix = "  " + program + " ";
        while (std::getline(lines, line))
            if (line.rfind(prefix, 0) == 0) {
                const std::string rest = line.substr(prefix.size());
                // The name is the first word after the prefix: "  tandrel-cli add-unit DB [--name
                // NAME]" gives "add-unit". On a usage line with no arguments find returns npos,
                // and the whole rest is taken.
                names.push_back(rest.substr(0, rest.find(' ')));
            }
        return names;
    }
    // Reads the file from the source tree named by TANDREL_SOURCE_DIR, so the manual page and
    // completion script checked are the ones kept beside the code.
    static std::string Source(const std::string& path) {
        return Text(std::string(TANDREL_SOURCE_DIR) + "/" + path);
    }
    TempDir dir;
};

TEST_F(CliHelpTest, EveryProgramPrintsTheProjectVersion) {
    for (const char* program : {"tandrel-cli", "tandrel-sim", "tandrel-demo"}) {
        // Each program must print exactly its own name, a space and the shared version text, then
        // a newline, on standard output with exit 0.
        const Outcome o = Run(program, {"--version"});
        EXPECT_EQ(o.exit, 0) << program << ": " << o.err;
        EXPECT_EQ(o.out, std::string(program) + " " + kProgramVersionText + "\n");
    }
    // The text is the four numbers stamped into databases.
    EXPECT_EQ(std::string(kProgramVersionText), std::to_string(kProgramVersionMajor) + "." +
                                                    std::to_string(kProgramVersionMinor) + "." +
                                                    std::to_string(kProgramVersionThird) + "." +
                                                    std::to_string(kProgramVersionFourth));
}

TEST_F(CliHelpTest, HelpOfEachCommand) {
    const std::vector<std::string> commands = Commands("tandrel-cli");
    // The floor of 13 makes a change in the usage format fail here. Such a change would leave
    // Commands finding nothing, and the loop would then pass with no command checked.
    ASSERT_GE(commands.size(), 13u);
    for (const std::string& name : commands) {
        const Outcome o = Run("tandrel-cli", {"help", name});
        EXPECT_EQ(o.exit, 0) << name << ": " << o.err;
        // rfind at position 0 is a starts-with test: the help must open with the usage line of
        // that very command, followed by a space.
        EXPECT_EQ(o.out.rfind("usage: tandrel-cli " + name + " ", 0), 0u) << o.out;
        // A line after the usage says what the command does.
        const size_t newline = o.out.find('\n');
        // At least ten characters must follow the first newline, so a help that is only the usage
        // line fails.
        EXPECT_GT(o.out.size(), newline + 10) << name << " has no summary: " << o.out;
    }
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"help", "bogus"}, {"help", "new", "info"}}) {
        // An unknown command and an extra argument after a valid one are both bad usage. Each
        // gives exit 2, nothing on standard output and the general usage on standard error.
        const Outcome o = Run("tandrel-cli", args);
        EXPECT_EQ(o.exit, 2) << args[1];
        EXPECT_EQ(o.out, "");
        EXPECT_NE(o.err.find("usage: tandrel-cli COMMAND"), std::string::npos) << o.err;
    }
}

// The words a completion script offers as commands: its first compgen -W list.
std::set<std::string> CompletedCommands(const std::string& script, const std::string& marker) {
    // The list is the text between the first two double quotes after the marker, split on
    // whitespace: after `local commands="new info tree"` the set is {new, info, tree}. Without the
    // marker the set is empty, and every command then fails the completion check.
    std::set<std::string> words;
    const size_t start = script.find(marker);
    if (start == std::string::npos) return words;
    const size_t open = script.find('"', start);
    const size_t close = script.find('"', open + 1);
    std::istringstream list(script.substr(open + 1, close - open - 1));
    for (std::string w; list >> w;) words.insert(w);
    return words;
}

TEST_F(CliHelpTest, ManualPagesAndCompletionKnowEveryCommand) {
    struct Case {
        const char* program;
        const char* completionMarker;  // where the list of commands starts
    };
    // The two scripts start their command lists differently, so each program names its own marker;
    // tandrel-demo is not among the programs checked.
    for (const Case& c :
         {Case{"tandrel-cli", "local commands="}, Case{"tandrel-sim", "COMP_CWORD == 1"}}) {
        const std::string manual = Source("resources/man/" + std::string(c.program) + ".1.in");
        const std::string completion = Source("resources/completion/" + std::string(c.program));
        const std::set<std::string> completed = CompletedCommands(completion, c.completionMarker);
        const Outcome usage = Run(c.program, {"help"});
        for (const std::string& name : Commands(c.program)) {
            // The name must open a troff line as .B, .BI or .BR, maybe quoted, and end at a space,
            // a quote or a newline. So "\n.B add-unit\n" matches, while a name only mentioned in
            // running text, or starting a longer word, does not.
            EXPECT_TRUE(std::regex_search(manual, std::regex("\n\\.B[IR]? \"?" + name + "[ \"\n]")))
                << c.program << " " << name << " is missing from the manual page";
            EXPECT_TRUE(completed.count(name)) << c.program << " " << name << " is not completed";
        }
        // Every option a usage line names is completed and in the manual.
        const std::regex option("--[a-z][a-z-]*");
        // Options are searched for in the whole help text, not only on usage lines, and one that
        // occurs several times is checked each time.
        for (auto it = std::sregex_iterator(usage.out.begin(), usage.out.end(), option);
             it != std::sregex_iterator(); ++it) {
            const std::string o = it->str();
            EXPECT_NE(completion.find(o), std::string::npos) << c.program << " " << o;
            // troff writes a literal hyphen as \-, so --seed appears in the manual source as
            // \-\-seed.
            const std::string escaped = "\\-\\-" + o.substr(2);  // as troff spells it
            EXPECT_NE(manual.find(escaped), std::string::npos) << c.program << " " << o;
        }
    }
}

}  // namespace
}  // namespace tandrel
