// The marks of the tree: the demo plant measured once more by the instrument
// stand-in with a fault on its first train. The diagnosis runs beside the
// window, the measures whose newest recording shows the fault are marked
// (their point and train too) and named in the tooltip; a healthy round
// marks nothing; a tree made again diagnoses nothing it already did.
#include <QEventLoop>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QTimer>

#include <cstdlib>

#include "demo/DemoRecordings.h"
#include "editing/DocumentRules.h"
#include "gui/support/gui_fixture.h"
#include "instrument/LoadRoutes.h"
#include "instrument/Upload.h"
#include "navigation/FindingMarks.h"
#include "navigation/TreeModel.h"
#include "navigation/TreePane.h"
#include "platform/Clock.h"
#include "sim/Simulator.h"
#include "support/measured_round.h"

namespace tandrel::gui::testing {
namespace {

class TreeFindingMarksTest : public GuiTest {
  protected:
    // The demo plant, then one round of the stand-in with `fault`.
    void MakeMeasuredDemo(FaultKind fault) {
        const std::string db = dir.file("plant.tdf"), card = dir.file("card");
        CTandrelDoc doc;
        ApplyProgramRules(doc);
        {
            const ScopedClockOverride clock(1765000000);
            demo::DemoDatabase made;
            ASSERT_TRUE(demo::WriteDemoDatabase(doc, db, made)) << made.error;
        }
        MeasureOptions options;
        options.fault = fault;
        options.start = *ParseSimTime("2026-12-13T08:00:00");
        ASSERT_NO_FATAL_FAILURE(
            tandrel::testing::MeasureRound(doc, card, options, dir.path().string()));
    }

    TreeModel& model() { return window->treePane().model(); }

    // Lets the event loop run until the marks have settled (a stuck worker
    // fails the test after a while instead of hanging the run).
    void WaitForMarks() {
        FindingMarks& marks = model().findingMarks();
        if (marks.settled()) return;
        QEventLoop loop;
        QObject::connect(&marks, &FindingMarks::allSettled, &loop, &QEventLoop::quit);
        QTimer::singleShot(300000, &loop, &QEventLoop::quit);
        loop.exec();
        ASSERT_TRUE(marks.settled()) << "the marks never settled";
    }

    // Every train, point and measure node, unfolded, with its tooltip.
    void Walk(const QModelIndex& parent, int depth, std::vector<QModelIndex>& out) {
        for (int r = 0; r < model().rowCount(parent); ++r) {
            const QModelIndex i = model().index(r, 0, parent);
            const uint16_t kind = model().tree().info(model().nodeOf(i)).kind;
            if (kind == kNodeUnit || kind == kNodePoint || kind == kNodeMeasure) out.push_back(i);
            if (kind != kNodeMeasure && depth < 3) Walk(i, depth + 1, out);
        }
    }
    std::vector<QModelIndex> Nodes() {
        std::vector<QModelIndex> out;
        Walk({}, 0, out);
        return out;
    }
    uint16_t Kind(const QModelIndex& i) { return model().tree().info(model().nodeOf(i)).kind; }
    uint16_t Unit(const QModelIndex& i) {
        return model().tree().info(model().nodeOf(i)).key.ids[0];
    }
    // Whether the node's picture carries the mark in its lower right corner:
    // a diamond in one of the colours of slight, moderate and severe.
    static bool Marked(const QModelIndex& i) {
        const QImage image =
            i.data(Qt::DecorationRole).value<QIcon>().pixmap(QSize(38, 18), 1.0).toImage();
        const QColor c = image.pixelColor(image.width() - 5, image.height() - 5);
        for (const QColor& mark :
             {QColor(0x1E, 0x88, 0xE5), QColor(0x8E, 0x24, 0xAA), QColor(0x4A, 0x14, 0x8C)})
            if (std::abs(c.red() - mark.red()) + std::abs(c.green() - mark.green()) +
                    std::abs(c.blue() - mark.blue()) <
                12)
                return true;
        return false;
    }

    std::unique_ptr<MainWindow> window;
};

TEST_F(TreeFindingMarksTest, TheFaultyTrainIsMarkedAndNamedAndNothingElse) {
    MakeMeasuredDemo(FaultKind::Imbalance);
    if (HasFatalFailure()) return;
    window = StartWindow(file("plant.tdf"));
    ASSERT_GT(model().rowCount({}), 2) << "the tree stands before any verdict";
    WaitForMarks();
    if (HasFatalFailure()) return;

    int markedMeasures = 0;
    for (const QModelIndex& i : Nodes()) {
        const QString tip = i.data(Qt::ToolTipRole).toString();
        const bool named = tip.contains(QStringLiteral("unbalance, "));
        const std::string what = tip.toStdString();
        EXPECT_EQ(named, Marked(i)) << what;
        if (Unit(i) != 1) {
            EXPECT_FALSE(named) << what;
            continue;
        }
        // The fault stands on a line of its own under the node's name.
        EXPECT_EQ(named, tip.contains(QStringLiteral("\nunbalance, "))) << what;
        if (Kind(i) == kNodeMeasure) markedMeasures += named;
        EXPECT_TRUE(Kind(i) != kNodeUnit || named) << what;
    }
    EXPECT_GT(markedMeasures, 0);

    // A tree made again (as after an edit) finds every verdict kept.
    const size_t diagnosed = model().findingMarks().diagnosed();
    EXPECT_GT(diagnosed, 0u);
    model().rebuild();
    WaitForMarks();
    EXPECT_EQ(model().findingMarks().diagnosed(), diagnosed);
    bool any = false;
    for (const QModelIndex& i : Nodes()) any = any || Marked(i);
    EXPECT_TRUE(any);
}

TEST_F(TreeFindingMarksTest, AHealthyRoundMarksNothing) {
    MakeMeasuredDemo(FaultKind::None);
    if (HasFatalFailure()) return;
    window = StartWindow(file("plant.tdf"));
    WaitForMarks();
    if (HasFatalFailure()) return;
    EXPECT_GT(model().findingMarks().diagnosed(), 0u);
    for (const QModelIndex& i : Nodes()) {
        EXPECT_FALSE(Marked(i)) << i.data().toString().toStdString();
        EXPECT_EQ(i.data(Qt::ToolTipRole).toString(), i.data(Qt::DisplayRole).toString());
    }
}

}  // namespace
}  // namespace tandrel::gui::testing
