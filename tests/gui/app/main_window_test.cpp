// The main window from start-up to closing, driven through its commands.
#include <QAction>
#include <QDialog>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QTreeView>

#include "app/MainWindow.h"
#include "app/RecentFiles.h"
#include "app/Ribbon.h"
#include "common/CommandRouter.h"
#include "common/CommandTable.h"
#include "common/GuiText.h"
#include "editing/StructureEditing.h"
#include "gui/support/gui_fixture.h"
#include "navigation/TreeModel.h"
#include "navigation/TreePane.h"
#include "storage/Database.h"
#include "view/MainView.h"

namespace tandrel::gui::testing {
namespace {

class MainWindowTest : public GuiTest {
  protected:
    // Reads the display text of column 0 for each top-level row of the tree model, in row order,
    // so a tree can be compared as a plain string list; a tree with no rows gives an empty list.
    static QStringList TopLabels(MainWindow& w) {
        QStringList labels;
        const TreeModel& model = w.treePane().model();
        for (int r = 0; r < model.rowCount(); ++r) labels << model.index(r, 0).data().toString();
        return labels;
    }
};

// With nothing opened before, the window starts on a new unsaved database with an empty tree, the
// status text "Ready", an empty progress bar and no message.
TEST_F(MainWindowTest, StartsOnANewDatabaseWhenNothingWasOpenedBefore) {
    auto w = StartWindow();
    EXPECT_TRUE(w->document().IsNewUnsaved());
    EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("New data base ")));
    EXPECT_EQ(w->treePane().model().rowCount(), 0);
    EXPECT_EQ(w->statusText().text(), QStringLiteral("Ready"));
    EXPECT_EQ(w->progressBar().value(), 0) << "an idle bar is empty";
    EXPECT_TRUE(messages.empty());
}

// A full round trip through the commands: Save As, add a unit, Save, New, then Open. It ends with
// no message, so New asked nothing, because the database had just been saved.
TEST_F(MainWindowTest, CreatesSavesAndReopensADatabaseThroughItsCommands) {
    auto w = StartWindow();
    CommandRouter& c = w->commands();

    // A new database cannot take objects until it is saved.
    EXPECT_FALSE(AddUnit(w->document(), "PUMP").ok);
    // The path is queued without an extension, and the test then expects both plant.tdf and
    // plant.unit to exist after Save As, so the command adds the extension and writes the second
    // file next to the first.
    paths.push_back(file("plant"));  // the extension is added
    ASSERT_TRUE(c.trigger(cmd::kFileSaveAs));
    ASSERT_TRUE(messages.empty()) << messages.front().text.toStdString();
    EXPECT_TRUE(QFileInfo::exists(file("plant.tdf")));
    EXPECT_TRUE(QFileInfo::exists(file("plant.unit")));
    EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("plant")));

    // AddUnit only succeeds once the database has a file, and it marks the document modified until
    // Save clears the flag.
    ASSERT_TRUE(AddUnit(w->document(), "PUMP").ok);
    EXPECT_TRUE(w->document().IsModified());
    ASSERT_TRUE(c.trigger(cmd::kFileSave));
    EXPECT_FALSE(w->document().IsModified());

    ASSERT_TRUE(c.trigger(cmd::kFileNew));
    EXPECT_EQ(w->treePane().model().rowCount(), 0);
    paths.push_back(file("plant.tdf"));
    // Opening the saved file brings back exactly the one unit, and the file becomes the first
    // entry of the recent list.
    ASSERT_TRUE(c.trigger(cmd::kFileOpen));
    EXPECT_EQ(TopLabels(*w), QStringList{QStringLiteral("PUMP")});
    EXPECT_EQ(w->recentFiles().entries().value(0), file("plant.tdf"));
    // The kinds of file dialogs shown are recorded in order: one Save for Save As and one Open;
    // New showed no file dialog.
    EXPECT_EQ(dialogs, (std::vector<FileDialogKind>{FileDialogKind::Save, FileDialogKind::Open}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(MainWindowTest, ReopensTheMostRecentDatabaseAtStartUp) {
    // MakePlantDatabase returns an empty string when it succeeds, so anything else fails the test
    // with that text.
    ASSERT_EQ(MakePlantDatabase(dir.file("plant.tdf")), "");
    // The entry goes in through a separate RecentFiles object before the window exists, yet the
    // window opens it, so the list is stored outside any one object.
    RecentFiles().add(file("plant.tdf"));
    auto w = StartWindow();
    EXPECT_EQ(FromUtf8(w->document().Path()), file("plant.tdf"));
    // The first two top rows are Analysis and Free data, and the units follow them.
    EXPECT_EQ(TopLabels(*w).mid(0, 2),
              (QStringList{QStringLiteral("Analysis"), QStringLiteral("Free data")}));
    EXPECT_TRUE(TopLabels(*w).contains(QStringLiteral("PUMP-01")));
}

TEST_F(MainWindowTest, EveryFailureOfTheCoreIsShown) {
    // Starting on a file that is not there gives one Error message naming it, and the window falls
    // back to a new unsaved database instead of failing.
    auto w = StartWindow(file("missing.tdf"));
    // A database that is not there: the message, and the window goes on with a new one.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Error);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("missing.tdf")));
    EXPECT_TRUE(w->document().IsNewUnsaved());

    // A name that is refused on saving under it.
    messages.clear();
    paths.push_back(file("xLocal.tdf"));
    // The command itself runs and returns true; the refusal comes back as one Error message, not
    // as a failed trigger.
    EXPECT_TRUE(w->commands().trigger(cmd::kFileSaveAs));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Error);
}

TEST_F(MainWindowTest, AsksBeforeDroppingChangesAndHonoursTheAnswer) {
    ASSERT_EQ(MakePlantDatabase(dir.file("plant.tdf")), "");
    auto w = StartWindow(file("plant.tdf"));
    ASSERT_TRUE(AddUnit(w->document(), "EXTRA").ok);

    // Each question takes the next queued answer; Cancel makes New do nothing, so the path stays
    // plant.tdf.
    answers = {MessageAnswer::Cancel};
    EXPECT_TRUE(w->commands().trigger(cmd::kFileNew));
    EXPECT_EQ(FromUtf8(w->document().Path()), file("plant.tdf"));  // nothing happened
    ASSERT_EQ(messages.size(), 1u);
    // The question offers Yes, No and Cancel.
    EXPECT_EQ(messages[0].buttons, MessageButtons::YesNoCancel);

    answers = {MessageAnswer::Yes};
    EXPECT_TRUE(w->commands().trigger(cmd::kFileNew));
    EXPECT_TRUE(w->document().IsNewUnsaved());
    // The change was saved before the new database came.
    CTandrelDoc check;
    ASSERT_TRUE(check.Open(dir.file("plant.tdf")));
    EXPECT_NE(FindUnit(check, 5), 0u);
}

// Cancel makes close() return false with the database still loaded; No closes the window and
// unloads the database without saving.
TEST_F(MainWindowTest, ClosingAsksToSaveAndCanBeCancelled) {
    ASSERT_EQ(MakePlantDatabase(dir.file("plant.tdf")), "");
    auto w = StartWindow(file("plant.tdf"));
    w->show();
    ASSERT_TRUE(AddUnit(w->document(), "EXTRA").ok);
    answers = {MessageAnswer::Cancel};
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->document().IsLoaded());
    answers = {MessageAnswer::No};
    EXPECT_TRUE(w->close());
    EXPECT_FALSE(w->document().IsLoaded());
}

// A save that fails when the window closes (a full disk here) says so, keeps
// the window and the database open with the change, and the next save keeps it.
TEST_F(MainWindowTest, ASaveThatFailsOnClosingSaysSoAndLosesNothing) {
    ASSERT_EQ(MakePlantDatabase(dir.file("plant.tdf")), "");
    auto w = StartWindow(file("plant.tdf"));
    w->show();
    ASSERT_TRUE(AddUnit(w->document(), "EXTRA").ok);
    answers = {MessageAnswer::Yes};
    {
        // The file size limit is set 4096 bytes below the size of DbSettings, so no file that
        // holds a whole DbSettings can be written. applied() is asserted so the test fails instead
        // of passing where no limit can be set, and the limit ends with this block.
        tandrel::testing::FileSizeLimit limit(sizeof(DbSettings) - 4096);
        ASSERT_TRUE(limit.applied());
        EXPECT_FALSE(w->close());
    }
    // Two messages are expected: first the save question, then the Error that names the file and
    // says nothing was lost.
    ASSERT_EQ(messages.size(), 2u) << "the question, then the failure";
    EXPECT_EQ(messages[1].icon, MessageIcon::Error);
    EXPECT_TRUE(messages[1].text.contains(file("plant.tdf"))) << messages[1].text.toStdString();
    EXPECT_TRUE(messages[1].text.contains(QStringLiteral("nothing was lost")))
        << messages[1].text.toStdString();
    // After the failed save the document stays modified, still holds the change and still accepts
    // new units.
    EXPECT_TRUE(w->document().IsModified());
    EXPECT_NE(FindUnit(w->document(), 5), 0u) << "the database is open with the change";
    EXPECT_TRUE(AddUnit(w->document(), "LATER").ok) << "and takes the next one";

    // With the limit gone, answering Yes saves both changes; a fresh document opened from the file
    // finds both units.
    answers = {MessageAnswer::Yes};
    EXPECT_TRUE(w->close());
    CTandrelDoc check;
    ASSERT_TRUE(check.Open(dir.file("plant.tdf"))) << check.LastError();
    EXPECT_NE(FindUnit(check, 5), 0u);
    EXPECT_NE(FindUnit(check, 6), 0u);
}

TEST_F(MainWindowTest, ProgressRepaintsOnlyOnChangeAndEndsAtAHundredAndOne) {
    auto w = StartWindow();
    const int before = w->progressChanges();
    // The same percent and text twice count as one change, so an unchanged progress does not
    // repaint.
    w->ShowProgress(50, "Loading");
    w->ShowProgress(50, "Loading");
    EXPECT_EQ(w->progressChanges(), before + 1);
    EXPECT_EQ(w->progressBar().value(), 50);
    EXPECT_EQ(w->statusText().text(), QStringLiteral("Loading"));
    EXPECT_TRUE(w->view().progressActive());

    // A percent of -1 shows the text alone; the view reports -1 and it still counts as a change.
    w->ShowProgress(-1, "Text alone");
    EXPECT_EQ(w->view().progressPercent(), -1);
    EXPECT_EQ(w->progressChanges(), before + 2);

    // 101 ends the task: the bar stands at 100 rather than 0, the status goes back to Ready and
    // the view's progress turns inactive.
    w->ShowProgress(101, "");
    EXPECT_EQ(w->progressBar().value(), 100) << "a finished task ends full, not empty";
    EXPECT_EQ(w->statusText().text(), QStringLiteral("Ready"));
    EXPECT_FALSE(w->view().progressActive());
    // A moment later the bar is empty again, ready for the next task.
    QEventLoop loop;
    QTimer::singleShot(MainWindow::kProgressHoldMs + 100, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(w->progressBar().value(), 0);

    // An end without a task shows nothing.
    w->ShowProgress(101, "");
    // An end with no task running leaves the empty bar at 0 rather than filling it.
    EXPECT_EQ(w->progressBar().value(), 0);

    // A task that starts while the bar stands full is not emptied under it.
    w->ShowProgress(50, "Loading");
    w->ShowProgress(101, "");
    // A new task at 30 starts during the hold after a finish; once the hold has passed the bar
    // still reads 30, so the pending emptying does not clear a running task.
    w->ShowProgress(30, "Next");
    QTimer::singleShot(MainWindow::kProgressHoldMs + 100, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(w->progressBar().value(), 30);

    // A picture does not wait for the bar.
    w->ShowProgress(101, "");
    ASSERT_EQ(w->progressBar().value(), 100);
    // emptyFinishedProgress clears a full bar at once, without waiting for the hold.
    w->emptyFinishedProgress();
    EXPECT_EQ(w->progressBar().value(), 0);
}

TEST_F(MainWindowTest, PaneCommandsToggleThePanesAndShowTheirState) {
    auto w = StartWindow();
    w->show();
    // Each pane command flips its action's checked state, and a second trigger restores it.
    for (int id : {cmd::kViewTree, cmd::kViewFilter, cmd::kViewProperties, cmd::kViewCursors}) {
        QAction* a = w->commands().action(id);
        const bool before = a->isChecked();
        ASSERT_TRUE(w->commands().trigger(id)) << id;
        EXPECT_NE(a->isChecked(), before) << id;
        ASSERT_TRUE(w->commands().trigger(id)) << id;
        EXPECT_EQ(a->isChecked(), before) << id;
    }
}

TEST_F(MainWindowTest, LooksAreRememberedAndChecked) {
    {
        auto w = StartWindow();
        // The look command one past kLookBlue becomes checked, and kLookBlue is unchecked, so only
        // one look is checked at a time.
        ASSERT_TRUE(w->commands().trigger(cmd::kLookBlue + 1));
        EXPECT_TRUE(w->commands().action(cmd::kLookBlue + 1)->isChecked());
        EXPECT_FALSE(w->commands().action(cmd::kLookBlue)->isChecked());
    }
    auto w = StartWindow();
    // The look is read back only after restoreLayout in the next window.
    w->restoreLayout();
    EXPECT_EQ(w->applicationLook(), cmd::kLookBlue + 1);
}

TEST_F(MainWindowTest, PaneLayoutSurvivesTheNextStart) {
    {
        auto w = StartWindow();
        w->show();
        // Hiding the filter pane is carried to the next start: after restoreLayout the pane stays
        // hidden, its command is unchecked and the tree pane still shows.
        ASSERT_TRUE(w->commands().trigger(cmd::kViewFilter));
        ASSERT_FALSE(w->filterPane().isVisible());
        w->close();
    }
    auto w = StartWindow();
    w->restoreLayout();
    w->show();
    EXPECT_FALSE(w->filterPane().isVisible());
    EXPECT_FALSE(w->commands().action(cmd::kViewFilter)->isChecked());
    EXPECT_TRUE(w->treePane().isVisible());
}

TEST_F(MainWindowTest, AboutBoxNamesTheProgramAndItsVersion) {
    auto w = StartWindow();
    ASSERT_TRUE(w->commands().trigger(cmd::kAbout));
    // The dialog and its label are found by object name, so those names must stay as they are.
    auto* box = w->findChild<QDialog*>(QStringLiteral("aboutBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("About TANDREL"));
    const ProgramVersion v = CurrentProgramVersion();
    // The minor number is padded to two digits and the third to four; for example 3, 5, 12, 1
    // gives "TANDREL, version 3.05 [0012.1]".
    EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("aboutText"))->text(),
              QString::asprintf("TANDREL, version %d.%02d [%04d.%d]", v.major, v.minor, v.third,
                                v.fourth));
    box->close();
}

}  // namespace
}  // namespace tandrel::gui::testing
