// tandrel-cli save-as on the demo plant: the copy holds every object and
// recording, keeps the GLID (a backup) or takes a new one with --new-id,
// replaces a database already under the name, and a refused copy changes
// nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli/demo_plant_cli.h"
#include "support/test_support.h"

namespace tandrel {
namespace {

namespace fs = std::filesystem;

// The text after the first line (which names the database's path).
std::string Body(const std::string& text) {
    // npos plus one wraps to zero, so a text without a newline is returned whole; "Database
    // x\nTrain 1" gives "Train 1".
    return text.substr(std::min(text.size(), text.find('\n') + 1));
}

// The "glid" of info --json.
std::string GlidOf(const std::string& json) {
    const size_t at = json.find("\"glid\": \"");
    // at + 9 skips the nine characters of `"glid": "`, then takes the next 18 characters; when the
    // key is missing the result is empty.
    return at == std::string::npos ? "" : json.substr(at + 9, 18);
}

// The record counts of info --json.
std::string TablesOf(const std::string& json) {
    const size_t at = json.find("\"tables\"");
    // Everything from the "tables" key to the end of the JSON, so two outputs compare equal only
    // if all their record counts match.
    return at == std::string::npos ? "" : json.substr(at);
}

// DemoPlantCliTest supplies Cli, db, out and dir. Unlike CliTest's Ok, this Ok requires only exit
// 0 and lets standard error hold text.
class SaveAsCliTest : public DemoPlantCliTest {
  protected:
    std::string Ok(const std::vector<std::string>& args) {
        const testing::Outcome o = Cli(args);
        EXPECT_EQ(o.exit, 0) << args[0] << ": " << o.err;
        return o.out;
    }
};

TEST_F(SaveAsCliTest, TheCopyHoldsEverythingUnderTheSameGlidOrANewOne) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool sameGlid;
        bool overAnother;  // a database is under the name already
    };
    const Case cases[] = {
        {"a backup", {}, true, false},
        {"another database", {"--new-id"}, false, false},
        {"over a database that was there", {}, true, true},
    };
    // Reference outputs of the original, taken once before any copy is made.
    const std::string info = Ok({"info", db, "--json"});
    const std::string tree = Ok({"tree", db});
    const std::string samples = Ok({"export", db, "1", "1", "2", "1"});
    // The demo plant must hold recordings; otherwise copying the data would go unchecked.
    ASSERT_NE(tree.find("        Data 1 "), std::string::npos) << tree;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The third case uses a different name, made first with new, so that a database with
        // another GLID is there to be replaced.
        const std::string copy = out + "/" + (c.overAnother ? "other" : "copy") + ".tdf";
        if (c.overAnother) {
            Ok({"new", copy});
            ASSERT_NE(GlidOf(Ok({"info", copy, "--json"})), GlidOf(info));
        }
        std::vector<std::string> args = {"save-as", db, copy};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const std::string said = Ok(args);
        const std::string copied = Ok({"info", copy, "--json"});
        // save-as reports the copy's GLID, which must match what info reads from the copy.
        EXPECT_NE(said.find("GLID=" + GlidOf(copied)), std::string::npos) << said;
        EXPECT_EQ(GlidOf(copied) == GlidOf(info), c.sameGlid) << GlidOf(copied);
        EXPECT_EQ(TablesOf(copied), TablesOf(info));
        // The tree's first line names the database path, which differs between original and copy,
        // so only the rest is compared.
        EXPECT_EQ(Body(Ok({"tree", copy})), Body(tree));
        EXPECT_EQ(Ok({"export", copy, "1", "1", "2", "1"}), samples);
        // Saving never changes the source's GLID, even with --new-id.
        EXPECT_EQ(GlidOf(Ok({"info", db, "--json"})), GlidOf(info)) << "the original keeps its own";
    }
}

TEST_F(SaveAsCliTest, ARefusedCopyChangesNothing) {
    const std::string copy = out + "/copy.tdf";
    ASSERT_EQ(Cli({"new", copy}).exit, 0);
    struct Case {
        const char* name;
        std::string to;
        std::function<void()> arrange;
        const char* said;  // part of the message
    };
    // Each case must be refused before anything is written.
    const Case cases[] = {
        {"the database itself", db, [] {}, "is the database itself"},
        {"a name that is not a .tdf", out + "/copy.dat", [] {}, "copy.dat"},
        {"a folder with foreign files in the way", copy,
         [&] {
             // A folder named after the target with .saving appended holds a file the save did not
             // make, and this blocks the save.
             fs::create_directories(copy + ".saving");
             testing::writeFile(copy + ".saving/notes.txt", {'x'});
         },
         "rename or remove it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // The snapshot is taken after arrange, so the folder made by the third case is part of
        // what must stay.
        const testing::FolderContents before = testing::ReadFiles(out);
        const testing::FolderContents plant = testing::ReadFiles(dir->path().string(), "plant.");
        const testing::Outcome o = Cli({"save-as", db, c.to});
        EXPECT_EQ(o.exit, 1) << o.out;
        EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
        EXPECT_EQ(o.out, "");
        EXPECT_TRUE(testing::ReadFiles(out) == before);
        // The plant's own files are compared only when the target is the database itself.
        if (c.to == db) {
            EXPECT_TRUE(testing::ReadFiles(dir->path().string(), "plant.") == plant);
        }
    }
    // The foreign folder and its file survive the refused save.
    EXPECT_EQ(testing::ReadFiles(out + "/copy.tdf.saving"),
              (testing::FolderContents{{"notes.txt", {'x'}}}))
        << "what is not the save's own is left alone";
}

}  // namespace
}  // namespace tandrel
