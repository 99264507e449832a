// "Sync to server...": the connection text is asked for, kept in the
// program settings, and never kept when it carries a password. (The sync
// itself runs against a real server in tests/fleet.)
#include <QInputDialog>

#include "app/MainWindow.h"
#include "common/CommandRouter.h"
#include "gui/support/gui_fixture.h"
#include "settings/ProgramSettings.h"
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

}  // namespace
}  // namespace tandrel::gui::testing
