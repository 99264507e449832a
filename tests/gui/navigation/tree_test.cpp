// The tree pane over the core tree, and what a selection shows and logs.
#include <QFile>
#include <QTreeView>

#include "app/LogDialog.h"
#include "app/MainWindow.h"
#include "gui/support/gui_fixture.h"
#include "navigation/TreeModel.h"
#include "navigation/TreePane.h"
#include "properties/PropertyPane.h"
#include "storage/Database.h"
#include "view/MainView.h"

#include <QPlainTextEdit>

namespace tandrel::gui::testing {
namespace {

class TreeTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        // MakePlantDatabase gives an empty string on success, so any other value is its error text
        // and stops the test before a window is opened on a missing database.
        ASSERT_EQ(MakePlantDatabase(dir.file("plant.tdf")), "");
        window = StartWindow(file("plant.tdf"));
    }
    TreeModel& model() { return window->treePane().model(); }
    QModelIndex Child(const QModelIndex& parent, const QString& label) {
        return ChildLabelled(model(), parent, label);
    }
    // Reads the whole track file as Latin-1 each time it is called, so a check sees every line
    // written so far; a file that cannot be opened gives an empty string, and the contains()
    // checks then fail instead of crashing.
    QString LogText() {
        QFile f(file("plant.track"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }
    std::unique_ptr<MainWindow> window;
};

// The labels and counts are those of the plant that MakePlantDatabase writes; ChildLabelled gives
// an invalid index when no child has the label, so each lookup is asserted before it is used
// further down.
TEST_F(TreeTest, ShowsThePlantWithStatusesCheckBoxesAndColours) {
    const QModelIndex pump = Child({}, QStringLiteral("PUMP-01"));
    ASSERT_TRUE(pump.isValid());
    EXPECT_EQ(model().rowCount({}), 2 + 4);  // analysis, free data, four trains
    const QModelIndex points = Child(pump, QStringLiteral("Train points"));
    ASSERT_TRUE(points.isValid());
    EXPECT_EQ(model().rowCount(points), 5);
    const QModelIndex measure =
        Child(Child(points, QStringLiteral("MNDE-V")), QStringLiteral("SLS-V"));
    ASSERT_TRUE(measure.isValid());
    // SLS-V holds three data set rows, and all of them start ticked, so the measure itself reads
    // Qt::Checked; the next test unticks one of them.
    EXPECT_EQ(model().rowCount(measure), 3);
    EXPECT_EQ(measure.data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_FALSE(measure.data(Qt::DecorationRole).value<QIcon>().isNull());
    // The newest recording is in alarm, and the measure shows that.
    EXPECT_EQ(model().tree().info(model().nodeOf(measure)).status, 11);
    // A measure whose one data set is unticked is unticked.
    const QModelIndex other =
        Child(Child(points, QStringLiteral("MDE-H")), QStringLiteral("SSS-A"));
    EXPECT_EQ(other.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // Comparison entries carry the comparison's colours.
    const QModelIndex comparison =
        Child(Child({}, QStringLiteral("Analysis")), QStringLiteral("CMP-1"));
    // Asserted so that index(0, 0, comparison) below names an existing entry; only the presence of
    // a valid foreground colour is checked, not which colour it is.
    ASSERT_EQ(model().rowCount(comparison), 2);
    EXPECT_TRUE(model().index(0, 0, comparison).data(Qt::ForegroundRole).value<QColor>().isValid());
}

// A measure's check state follows its data sets: unticking one of the three leaves the others
// ticked, so the measure turns PartiallyChecked, and the change counts as an edit of the document.
TEST_F(TreeTest, UntickingOneDataSetMakesItsMeasureMixed) {
    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:PUMP-01/point:MNDE-V/measure:SLS-V")));
    const QModelIndex measure = window->treePane().view()->currentIndex();
    const QModelIndex data = model().index(0, 0, measure);
    ASSERT_TRUE(model().setData(data, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(data.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(measure.data(Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
    EXPECT_TRUE(window->document().IsModified());
}

TEST_F(TreeTest, ASelectionShowsTheObjectAndWritesItsLogLine) {
    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:PUMP-01/point:MNDE-V")));
    EXPECT_EQ(window->view().heading(), QStringLiteral("Point: PUMP-01 / MNDE-V"));
    // A point's page has no plot frame; selecting a measure, further down, brings one.
    EXPECT_FALSE(window->view().showsPlotFrame());
    // The point's own page shows it.
    const QStringList rows = window->propertyPane().rows();
    EXPECT_TRUE(rows.contains(QStringLiteral("Identifier\tMNDE-V")))
        << rows.join(u'|').toStdString();
    // The GLID is written as 16 hex digits padded with zeros (field width 16, base 16, fill '0'),
    // as in the log line, while each level of the ID is four hex digits.
    const QString glid =
        QStringLiteral("%1").arg(window->document().glid(), 16, 16, QLatin1Char('0'));
    EXPECT_TRUE(LogText().contains(
        QStringLiteral("Select node POINT 'PUMP-01/MNDE-V', GLID=0x%1, ID=0x0001/0x0001")
            .arg(glid)));

    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:PUMP-01/point:MNDE-V/measure:SLS-V")));
    EXPECT_TRUE(window->view().showsPlotFrame());
    EXPECT_TRUE(LogText().contains(
        QStringLiteral(
            "Select node MEASURE 'PUMP-01/MNDE-V/SLS-V', GLID=0x%1, ID=0x0001/0x0001/0x0001")
            .arg(glid)));
}

// The selection is kept with the database itself: the first window is destroyed before a second
// one, which does not watch the instrument, reopens the file and must land on GEAR-04.
TEST_F(TreeTest, TheSavedSelectionComesBackWithTheDatabase) {
    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:GEAR-04")));
    ASSERT_TRUE(window->SaveDatabase());
    EXPECT_EQ(window->treePane().currentAddress().kind, kNodeUnit);
    window.reset();
    MainWindow::Options options;
    options.watchInstrument = false;
    MainWindow again(options);
    ASSERT_TRUE(again.OpenDatabase(file("plant.tdf")));
    const QModelIndex current = again.treePane().view()->currentIndex();
    EXPECT_EQ(current.data().toString(), QStringLiteral("GEAR-04"));
}

TEST_F(TreeTest, UnsavedPropertiesAreAskedAboutBeforeSavingAndLeaving) {
    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:PUMP-01")));
    window->propertyPane().setModified(true);
    // The queued "No" answers the one prompt about unsaved properties; the save still succeeds and
    // the pane's edits are dropped.
    answers = {MessageAnswer::No};
    ASSERT_TRUE(window->SaveDatabase());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("DB object was not saved!")));
    EXPECT_FALSE(window->propertyPane().modified());

    // Leaving the object: "No" drops the edits and shows the new one.
    messages.clear();
    window->propertyPane().setModified(true);
    QTreeView* view = window->treePane().view();
    // Moves to the next root row after PUMP-01, which the pane should then show as FAN-02 once the
    // Yes/No prompt is answered.
    const QModelIndex fan = model().index(view->currentIndex().row() + 1, 0);
    view->setCurrentIndex(fan);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(window->propertyPane().rows().value(1), QStringLiteral("Identifier\tFAN-02"));
}

TEST_F(TreeTest, TheLogWindowShowsItsTextWithTheCaretAtTheEnd) {
    window->ShowLog(QStringLiteral("Uploaded 'Report.txt'"), QStringLiteral("line 1\nline 2"));
    LogDialog& log = window->logDialog();
    EXPECT_TRUE(log.isVisible());
    EXPECT_FALSE(log.isModal());
    EXPECT_EQ(log.windowTitle(), QStringLiteral("Uploaded 'Report.txt'"));
    EXPECT_EQ(log.editor()->toPlainText(), QStringLiteral("line 1\nline 2"));
    EXPECT_EQ(log.editor()->textCursor().position(), 13);
    // Either the font asks for a fixed pitch or the font it resolves to has one; either counts.
    EXPECT_TRUE(log.editor()->font().fixedPitch() || QFontInfo(log.editor()->font()).fixedPitch());
}

}  // namespace
}  // namespace tandrel::gui::testing
