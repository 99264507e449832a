// "Sync to server...": the connection text is asked for, kept in the
// program settings, and never kept when it carries a password; a copy of a
// synced database is refused as on the command line unless the user says it
// was moved. (The sync itself is tried in full in tests/fleet.)
#include <QInputDialog>

#include <filesystem>

#include "app/MainWindow.h"
#include "common/CommandRouter.h"
#include "fleet/PgConnection.h"
#include "gui/support/gui_fixture.h"
#include "pg_server.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "strings/CommandIds.h"

namespace tandrel::gui::testing {
namespace {

class SyncCommandTest : public PlantWindowTest {
  protected:
    // Runs the command with `text` typed into its question.
    void Sync(const QString& text) {
        steps.push_back([text](QDialog& dialog) {
            auto* ask = qobject_cast<QInputDialog*>(&dialog);
            ASSERT_NE(ask, nullptr);
            ask->setTextValue(text);
            dialog.setResult(QDialog::Accepted);
        });
        EXPECT_TRUE(window->commands().trigger(cmd::kSyncToServer));
        EXPECT_EQ(dialogsRun, 1);
    }
};

TEST_F(SyncCommandTest, APasswordInTheConnectionTextIsRefusedAndNeverStored) {
    for (const char* text : {"host=/nowhere dbname=fleet password=secret",
                             "postgresql://engineer:secret@/fleet?host=/nowhere"}) {
        SCOPED_TRACE(text);
        messages.clear();
        dialogsRun = 0;
        Sync(QString::fromLatin1(text));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].icon, MessageIcon::Warning);
        EXPECT_TRUE(messages[0].text.contains(QStringLiteral("password")))
            << messages[0].text.toStdString();
        EXPECT_EQ(Settings().fleetConnection(), "");
        EXPECT_EQ(tandrel::testing::Text(ProgramSettings::ConfigFilePath()).find("secret"),
                  std::string::npos);
    }
}

TEST_F(SyncCommandTest, AnUnreachableServerIsReportedAndTheTextKept) {
    const std::string text = "host=" + dir.file("no-server") + " dbname=fleet";
    Sync(QString::fromStdString(text));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Error);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("The sync to the server failed")))
        << messages[0].text.toStdString();
    EXPECT_EQ(Settings().fleetConnection(), text);
    // The next time the question starts from it.
    steps.push_back([&](QDialog& dialog) {
        EXPECT_EQ(qobject_cast<QInputDialog*>(&dialog)->textValue().toStdString(), text);
    });
    EXPECT_TRUE(window->commands().trigger(cmd::kSyncToServer));
}

// The server holds the plant of the open database's identity for the file it
// was copied from: the window says so with the command line's words and asks
// whether the database was moved; only a yes syncs it, as that plant.
TEST_F(SyncCommandTest, ACopyIsSyncedOnlyWhenTheUserSaysItWasMoved) {
    tandrel::testing::PgTestServer server(TANDREL_PG_TEST_DIR);
    ASSERT_TRUE(server.Start()) << server.error();
    ASSERT_TRUE(server.CreateDatabase("fleet")) << server.error();
    const std::string conninfo = server.conninfo("fleet");
    const QString connection = QString::fromStdString(conninfo);
    Sync(connection);
    ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();

    window.reset();
    const std::string original = dir.file("plant.tdf"), copy = dir.file("copy/plant.tdf");
    std::filesystem::create_directory(dir.file("copy"));
    for (const std::string& name : DatabaseFileNames(original))
        if (std::filesystem::exists(name))
            std::filesystem::copy_file(
                name, dir.file("copy/" + std::filesystem::path(name).filename().string()));
    MainWindow::Options options;
    options.watchInstrument = false;
    window = std::make_unique<MainWindow>(options);
    window->StartWith(QString::fromStdString(copy));
    const auto plantPaths = [&] {
        fleet::PgConnection db(conninfo);
        const fleet::PgResult r = db.Exec("SELECT path FROM tandrel.plant");
        std::vector<std::string> paths;
        for (int i = 0; i < r.rows(); ++i) paths.push_back(r.text(i, 0));
        return paths;
    };

    for (const MessageAnswer answer : {MessageAnswer::No, MessageAnswer::Yes}) {
        SCOPED_TRACE(answer == MessageAnswer::Yes ? "moved" : "a copy");
        messages.clear();
        dialogsRun = 0;
        answers.push_back(answer);
        Sync(connection);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].buttons, MessageButtons::YesNo);
        const std::string text = messages[0].text.toStdString();
        for (const std::string& words :
             {original, copy, std::string("Nothing was written"), std::string("Change ID database"),
              std::string("Sync it as moved?")})
            EXPECT_NE(text.find(words), std::string::npos) << words << "\n" << text;
        EXPECT_EQ(plantPaths(),
                  std::vector<std::string>{answer == MessageAnswer::Yes ? copy : original});
    }
}

}  // namespace
}  // namespace tandrel::gui::testing
