// The states that follow the view: the ribbon's buttons change as soon as
// the view does (a zoom by the wheel or a key, a refined peak), and the
// "Cursors" pane holds the rows of the cursor tools only while a recording
// is there to measure.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QToolButton>
#include <QWheelEvent>
#include <cstring>

#include "analysis/CursorPanel.h"
#include "app/MainWindow.h"
#include "app/Ribbon.h"
#include "common/CommandRouter.h"
#include "common/CommandTable.h"
#include "common/KeyFlags.h"
#include "demo/DemoPlant.h"
#include "demo/DemoRecordings.h"
#include "gui/support/gui_fixture.h"
#include "navigation/TreeModel.h"
#include "navigation/TreePane.h"
#include "platform/Clock.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "storage/SchemeRecords.h"
#include "view/CursorPane.h"
#include "view/MainView.h"

namespace tandrel::gui::testing {
namespace {

// Drives a whole MainWindow on a demo database and checks that what the ribbon and the cursor pane
// show tracks the view's DrawState step by step. ViewStatesTest writes the demo database under a
// fixed clock, opens it in a window, and selects a spectrum by its path. Its helpers send real
// wheel and mouse events to the view, then process events and grab the view, so that painting and
// the hit rectangles are up to date before anything is asserted. CursorPaneRowsTest switches all
// three cursor tool groups on for its run and puts the saved analysis flags back afterwards; its
// test walks a list of selections and checks the pane after each one.
constexpr const char* kStatesSpectrum = "unit:1/point:1/measure:2/data:8";  // PUMP-01 MNDE-V SSS-A

// The demo plant with its recorded history: spectra with real lines.
class ViewStatesTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        {
            // Holding the clock fixed while the database is written makes its contents the same on
            // every run. The document and the override both end with this block, before the window
            // opens the file.
            ScopedClockOverride clock(1765000000);
            CTandrelDoc doc;
            demo::DemoDatabase made;
            // An ASSERT in SetUp stops only this test; the writer's error text goes with the
            // failure.
            ASSERT_TRUE(demo::WriteDemoDatabase(doc, dir.file("demo.tdf"), made)) << made.error;
            doc.Close();
        }
        MainWindow::Options options;
        options.watchInstrument = false;
        window = std::make_unique<MainWindow>(options);
        window->resize(1600, 1000);
        window->show();
        // Pending events are processed after opening, so the work the window queued while opening
        // has run before any test selects a node.
        window->StartWith(file("demo.tdf"));
        QApplication::processEvents();
    }
    void TearDown() override {
        // The window is destroyed before the base fixture tears down, which is the reverse of the
        // order SetUp built them in.
        window.reset();
        GuiTest::TearDown();
    }
    MainView& view() { return window->view(); }
    DrawState& state() { return view().state(); }
    // Grabbing the view forces a paint. Helpers that read hit rectangles (clickAt) or the state
    // after input depend on this paint having run.
    void paint() {
        QApplication::processEvents();
        (void)view().grab();
    }
    void select(const char* path) {
        ASSERT_TRUE(window->SelectPath(QString::fromLatin1(path))) << path;
        paint();
    }
    // The command's state as its action and every ribbon button show it.
    bool enabled(int id) {
        // The action's state is returned even when a ribbon button disagrees; each disagreeing
        // button is reported as a non-fatal failure that names the command id.
        const bool on = window->commands().action(id)->isEnabled();
        for (QToolButton* b : window->ribbon().buttonsFor(id)) EXPECT_EQ(b->isEnabled(), on) << id;
        return on;
    }
    bool pressed(int id) {
        const bool on = window->commands().action(id)->isChecked();
        for (QToolButton* b : window->ribbon().buttonsFor(id)) EXPECT_EQ(b->isChecked(), on) << id;
        return on;
    }
    // The point index maps to x through the current item's hits: originX[0] is the x of zoomStart
    // and xScale is pixels per point. For example, index 8 with zoomStart 0 and xScale 2 lands at
    // originX[0] + 16, at the vertical middle of the panel. A negative currentItem falls back to
    // item 0.
    void clickAt(int index) {
        const ItemHits* h = view().hits().item(std::max(0, state().currentItem));
        ASSERT_NE(h, nullptr);
        const QPointF at(h->originX[0] + (index - state().zoomStart) * h->xScale,
                         h->panelRect.center().y());
        QMouseEvent press(QEvent::MouseButtonPress, at, view().mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, view().mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&view(), &release);
        paint();
    }
    void wheel(int delta) {
        // The wheel event is aimed at the view's centre. It is sent synchronously and nothing
        // repaints afterwards, so the caller sees the state exactly as the wheel left it.
        const QPointF at(view().width() / 2, view().height() / 2);
        QWheelEvent e(at, view().mapToGlobal(at), {}, QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view(), &e);
    }

    std::unique_ptr<MainWindow> window;
};

TEST_F(ViewStatesTest, ScaleHundredPercentFollowsAZoomByTheWheelOrAKey) {
    select(kStatesSpectrum);
    // At full scale the command has nothing to do, so it starts disabled; a single wheel notch
    // (delta 120) must enable it at once.
    EXPECT_FALSE(enabled(cmd::kFullScale));
    wheel(120);
    ASSERT_NE(state().yZoom, 1.0f);
    EXPECT_TRUE(enabled(cmd::kFullScale)) << "no other command ran in between";

    ASSERT_TRUE(window->commands().trigger(cmd::kFullScale));
    EXPECT_FALSE(enabled(cmd::kFullScale));

    // Page Up reaches the view through the key word and its timer.
    window->activateWindow();
    // The key path below only works when the view has focus, and the assertion stops the test
    // early if focus did not arrive.
    view().setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(view().hasFocus());
    // Events are processed until the key word reads zero again, for at most five seconds. If the
    // key was never handled, the yZoom check below is the one that fails.
    KeyFlags() = keyflag::kPageUp;
    QElapsedTimer waited;
    waited.start();
    while (KeyFlags() != 0 && waited.elapsed() < 5000) QApplication::processEvents();
    ASSERT_NE(state().yZoom, 1.0f);
    EXPECT_TRUE(enabled(cmd::kFullScale));
}

TEST_F(ViewStatesTest, ToSpecifyPeakIsShownPressedWhileTheCursorIsRefined) {
    select(kStatesSpectrum);
    clickAt(8);
    ASSERT_GE(state().cursorIndex, 0);
    EXPECT_FALSE(pressed(cmd::kPeakSearch));
    ASSERT_TRUE(window->commands().trigger(cmd::kPeakSearch));
    ASSERT_GT(state().cursorExact, 0);
    EXPECT_TRUE(pressed(cmd::kPeakSearch));
    // Another click puts the cursor on a line again: the refinement is gone.
    clickAt(30);
    EXPECT_LT(state().cursorExact, 0);
    EXPECT_FALSE(pressed(cmd::kPeakSearch));
}

// The plant, whose nodes of every kind are all at hand.
class CursorPaneRowsTest : public PlantWindowTest {
  protected:
    void SetUp() override {
        PlantWindowTest::SetUp();
        // The user's analysis flags are saved here and restored in TearDown, because the settings
        // outlive the test.
        kept = Settings().analysisFlags();
        // With every tool group switched on, any node that has a recording should list rows for
        // all three.
        Settings().setAnalysisFlags(kShowSubharmonics | kShowHarmonics | kShowSidebands);
    }
    void TearDown() override {
        Settings().setAnalysisFlags(kept);
        PlantWindowTest::TearDown();
    }
    // Each group's row appears in the pane under its title in square brackets. The function
    // returns the bracketed titles that are present, so an empty list means no tool rows are
    // shown.
    QStringList toolGroups() {
        QStringList found;
        for (const int group : {kPanelSubharmonics, kPanelHarmonics, kPanelSidebands}) {
            const QString title =
                QStringLiteral("[%1]").arg(QString::fromStdString(PanelGroupTitle(group)));
            if (window->cursorValues().rows().contains(title)) found << title;
        }
        return found;
    }
    uint8_t kept = 0;
};

TEST_F(CursorPaneRowsTest, NodesWithoutARecordingShowNoToolRows) {
    // A balancing job of FAN-02 (the plant has none of its own).
    BalanceRecord job;
    // Everything outside the header is filled with 0xFF bytes. The header is then zeroed and set
    // field by field.
    std::memset(static_cast<void*>(&job), 0xFF, sizeof job);
    std::memset(static_cast<void*>(&job.hdr), 0, sizeof job.hdr);
    job.hdr.valid = 1;
    job.hdr.glid = doc().settings().glid;
    // Slot 0 holds 2, the unit the recount below looks up with Find(Table::Unit, glid, {2}); id 3
    // is the job the path balancing:3 selects.
    job.hdr.slot[0] = 2;
    for (int s = 1; s < 5; ++s) job.hdr.slot[s] = kNoId;
    job.hdr.id = 3;
    // AppendRecord returns zero on failure. The unit is then recounted and the tree refilled, so
    // that the new job gets a node.
    ASSERT_NE(doc().table(Table::Balance).AppendRecord(&job), 0u);
    doc().RecountUnit(doc().Find(Table::Unit, job.hdr.glid, {2}));
    window->FillTree({});

    DatabaseTree& tree = window->treePane().model().tree();
    // Every selection rebuilds the tree: the comparison is looked up afresh.
    auto comparison = [&tree] {
        // The last comparison found under any analysis root wins; kNoNode means the tree has none,
        // and the comparison case asserts against that.
        NodeId found = kNoNode;
        for (NodeId top : tree.children(tree.root()))
            if (tree.info(top).kind == kNodeAnalysisRoot)
                for (NodeId c : tree.children(top))
                    if (tree.info(c).kind == kNodeComparison) found = c;
        return found;
    };

    struct Case {
        const char* path;  // nullptr: the comparison
        bool tools;
    };
    // Nodes with a recording alternate with nodes without one, so each check follows a change in
    // both directions. data:1 appears twice to show that the rows come back after the balancing
    // job has cleared them.
    const std::vector<Case> cases = {
        {"unit:1/point:1/measure:1/data:1", true}, {"unit:1/scheme:1", false},
        {"unit:1/point:1/measure:1/data:2", true}, {"unit:1/route:1", false},
        {"unit:1/point:1/measure:1/data:3", true}, {"unit:FAN-02/balancing:3", false},
        {"unit:1/point:1/measure:1/data:1", true}, {nullptr, false},
    };
    for (const Case& c : cases) {
        const std::string name = c.path ? c.path : "comparison";
        if (c.path) {
            ASSERT_TRUE(window->SelectPath(QString::fromLatin1(c.path))) << name;
        } else {
            ASSERT_NE(comparison(), kNoNode);
            // The tree is refilled with the comparison's address and then the selection is
            // dispatched. This is how the comparison gets selected here, in place of a path.
            window->FillTree(tree.AddressOf(comparison()));
            window->DispatchSelection();
            ASSERT_EQ(window->treePane().currentAddress().kind, kNodeComparison);
            ASSERT_FALSE(window->view().state().hasCurrent()) << "nothing picked yet";
        }
        // On a mismatch, the message lists every row in the pane, joined with '|'.
        EXPECT_EQ(!toolGroups().isEmpty(), c.tools)
            << name << ": " << window->cursorValues().rows().join(u'|').toStdString();
    }
}

}  // namespace
}  // namespace tandrel::gui::testing
