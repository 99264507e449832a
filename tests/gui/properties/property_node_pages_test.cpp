// The pages that nodes standing for another object show: a route's points
// and measures show their point and measure read-only, a comparison's entry
// the page of its data set; and a harmonic spectrum of the demo plant reads
// in orders on every page and on the display.
#include <QString>
#include <functional>
#include <memory>

#include "app/MainWindow.h"
#include "common/GuiText.h"
#include "common/PropertyGrid.h"
#include "gui/support/gui_fixture.h"
#include "navigation/DatabaseTree.h"
#include "navigation/TreeModel.h"
#include "navigation/TreePane.h"
#include "properties/PropertyPane.h"
#include "strings/StringIds.h"

namespace tandrel::gui::testing {
namespace {

class PropertyNodePagesTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        ASSERT_EQ(MakePlantDatabase(dir.file("plant.tdf")), "");
        window = StartWindow(file("plant.tdf"));
    }

    PropertyPane& pane() { return window->propertyPane(); }
    PropertyGrid& grid() { return pane().grid(); }
    DatabaseTree& tree() { return window->treePane().model().tree(); }
    QString Rows() { return pane().rows().join(u'\n'); }
    QString Value(unsigned label) {
        const int id = grid().find(Tr(label));
        EXPECT_GE(id, 0) << Tr(label).toStdString() << "\n" << Rows().toStdString();
        return id >= 0 ? grid().valueText(id) : QString();
    }

    // The first node of a kind below `from`, depth first.
    NodeId Find(NodeId from, uint16_t kind) {
        for (NodeId child : tree().children(from)) {
            if (tree().info(child).kind == kind) return child;
            if (const NodeId found = Find(child, kind); found != kNoNode) return found;
        }
        return kNoNode;
    }

    void Select(NodeId node) {
        ASSERT_NE(node, kNoNode);
        window->FillTree(tree().AddressOf(node));
        window->DispatchSelection();
    }

    std::unique_ptr<MainWindow> window;
};

TEST_F(PropertyNodePagesTest, RouteAndComparisonNodesShowTheirObjectsPages) {
    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:COMP-03/route:R-COMP03")));
    const NodeId route = window->treePane().currentNode();

    struct Case {
        const char* what;
        std::function<NodeId()> node;
        unsigned identifierHelp;  // tells which object's page it is
        bool editable;
    };
    const Case cases[] = {
        {"point of a route", [&] { return Find(route, kNodeRoutePoint); },
         str::kPointIdentifierHelp, false},
        {"measure of a route",
         [&] { return Find(Find(route, kNodeRoutePoint), kNodeRouteMeasure); },
         str::kIdentifierHelp, false},
        {"entry of a comparison", [&] { return Find(kTreeRoot, kNodeComparisonEntry); },
         str::kDataLabelIdentifierHelp, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Select(c.node());
        EXPECT_EQ(grid().find(Tr(str::kGlidRow)), -1) << Rows().toStdString();
        const int id = grid().find(Tr(str::kIdentifier));
        ASSERT_GE(id, 0) << Rows().toStdString();
        EXPECT_EQ(grid().description(id), Tr(c.identifierHelp));
        EXPECT_EQ(pane().readOnly(), !c.editable);
        if (c.editable) continue;
        // Nothing on the page can be changed, even a value that comes in.
        grid().setValueFromUser(id, QStringLiteral("CHANGED"));
        EXPECT_FALSE(pane().modified());
        EXPECT_TRUE(pane().apply());
        Select(c.node());
        EXPECT_NE(Value(str::kIdentifier), QStringLiteral("CHANGED")) << "the edit was taken";
    }
}

TEST_F(PropertyNodePagesTest, HarmonicSpectrumPageReadsOrders) {
    // The typical "10 orders" keeps 20 and 1000, hundredths of an order.
    constexpr unsigned kUpperHarm = 247, kLowerHarm = 249;
    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:COMP-03/point:CDE-H/measure:SSH-D")));
    EXPECT_EQ(Value(kLowerHarm), QStringLiteral("0.2")) << Rows().toStdString();
    EXPECT_EQ(Value(kUpperHarm), QStringLiteral("10")) << Rows().toStdString();
    // A value typed in orders is kept in hundredths.
    ASSERT_TRUE(grid().setValueFromUser(grid().find(Tr(kUpperHarm)), 8.0));
    EXPECT_FLOAT_EQ(pane().measureBuffer().descriptor.param2, 800.0f);
    EXPECT_EQ(Value(kUpperHarm), QStringLiteral("8"));
    pane().setModified(false);
}

}  // namespace
}  // namespace tandrel::gui::testing
