// The scheme display without a window: the placement geometry (corrections,
// field sizes, line ends), the panels and their scrolling, the double-click
// lookup, the drag rules, which schemes a display shows, the picture format
// and the rules of preparing a picture; and the demo plant's schemes.
#include "analysis/SchemeDisplay.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "analysis/AnalysisItem.h"
#include "analysis/SchemePicture.h"
#include "demo/DemoPlant.h"
#include "editing/StructureEditing.h"
#include "platform/Clock.h"
#include "platform/FileIo.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "storage/RecordText.h"
#include "support/database_fixture.h"

namespace tandrel {
namespace {

// ---- Geometry -------------------------------------------------------------------------

TEST(SchemeGeometry, OutOfRangePositionsAreDrawnCorrected) {
    // These cases bound fields to x 14..482 and y up to 363, and anchors to 4..492 by 4..373. Each
    // bound is kept inside a 496 × 377 picture, and out-of-range values are clamped to the nearer
    // bound.
    const struct {
        PlacementPosition stored, drawn;
    } cases[] = {
        {{100, 100, 50, 50}, {100, 100, 50, 50}},              // inside: as stored
        {{5, 200, 600, 20}, {14, 200, 492, 20}},               // field x to 14, anchor x to 492
        {{496, 377, 0, 0}, {482, 363, 4, 4}},                  // the picture's edges
        {{14, 363, 4, 373}, {14, 363, 4, 373}},                // the bounds themselves
        {{13, 364, 3, 374}, {14, 363, 4, 373}},                // one past them
        {{65535, 65535, 65535, 65535}, {482, 363, 492, 373}},  // never written
    };
    for (const auto& c : cases) EXPECT_EQ(Corrected(c.stored), c.drawn);
}

TEST(SchemeGeometry, FieldSizeFollowsTextIconsAndSettings) {
    SchemeStyle style;  // field indent 2, text indent 3, icon gap 3
    FieldMetrics m;
    m.textWidth = 50;
    m.textHeight = 15;
    // Non-vibration points: one icon pair, w + 2i + 2t + text + 1 = 77 wide;
    // height max(text, icon + 2i + 2) = 22. Vibration points: a second pair.
    const struct {
        uint8_t kind;
        int width;
        bool two;
    } cases[] = {
        {kPointManual, 77, false},   {kPointVibration, 96, true},    {kPointElectricity, 77, false},
        {kPointAcoustic, 77, false}, {kPointTemperature, 77, false},
    };
    for (const auto& c : cases) {
        const PlacementGeometry g = LayoutPlacement({200, 100, 50, 50}, c.kind, m, style);
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(g.twoIcons, c.two);
        // The field is centred on fieldX/fieldY using integer halves: 77/2 = 38, and 22/2 = 11.
        EXPECT_EQ(g.field, (PixelRect{200 - c.width / 2, 100 - 11, c.width, 22}));
        // The name sits right of the icons, up to the field's right edge.
        EXPECT_EQ(g.text.x, g.field.x + 2 + 16 + (c.two ? 19 : 0));
        EXPECT_EQ(g.text.x + g.text.w, g.field.x + g.field.w);
        EXPECT_EQ(g.firstIconX, g.field.x + 3);
        EXPECT_EQ(g.iconY, g.field.y + 3);
    }
    // A tall font sets the height.
    m.textHeight = 30;
    // 30 exceeds the icon height of 22, so the text sets the height.
    EXPECT_EQ(LayoutPlacement({200, 100, 50, 50}, kPointManual, m, style).field.h, 30);
}

TEST(SchemeGeometry, LineEndsAtTheFieldCornerNearerTheAnchor) {
    FieldMetrics m;
    // The field is 51 + 27 = 78 wide. The line end sits one pixel inside the chosen corner.
    m.textWidth = 51;  // field 78 x 22: half widths 39 and 11
    m.textHeight = 15;
    const struct {
        PlacementPosition p;
        int x, y;
    } cases[] = {
        {{200, 100, 50, 50}, 200 - 39 + 1, 100 - 11 + 1},    // anchor up left
        {{200, 100, 300, 50}, 200 + 39 - 1, 100 - 11 + 1},   // up right
        {{200, 100, 50, 300}, 200 - 39 + 1, 100 + 11 - 1},   // down left
        {{200, 100, 300, 300}, 200 + 39 - 1, 100 + 11 - 1},  // down right
        {{200, 100, 200, 100}, 200 + 39 - 1, 100 + 11 - 1},  // on the centre: not left, not above
    };
    for (const auto& c : cases) {
        const PlacementGeometry g = LayoutPlacement(c.p, kPointManual, m, SchemeStyle{});
        EXPECT_EQ(g.lineEndX, c.x) << c.p.anchorX << "," << c.p.anchorY;
        EXPECT_EQ(g.lineEndY, c.y) << c.p.anchorX << "," << c.p.anchorY;
    }
}

TEST(SchemeGeometry, AnchorAndHighlightBoxes) {
    SchemeStyle style;
    style.anchorRadius = 8;
    style.highlightedWidth = 2;
    const PlacementGeometry g = LayoutPlacement({5, 200, 100, 60}, kPointManual, {}, style);
    // The stored fieldX of 5 is laid out at the corrected 14.
    EXPECT_EQ(g.position.fieldX, 14);  // laid out where it is drawn
    // The anchor box is 100 - 8 = 92 at its left and 2 × 8 + 1 = 17 wide.
    EXPECT_EQ(g.anchor, (PixelRect{92, 52, 17, 17}));
    // The disc spans anchor - (r + hw) .. anchor + (r + hw + 1).
    EXPECT_EQ(g.highlightAnchor, (PixelRect{90, 50, 22, 22}));
    // The field's highlight grows by highlightedWidth on each side, so its width grows by 2 × 2.
    EXPECT_EQ(g.highlightField.x, g.field.x - 2);
    EXPECT_EQ(g.highlightField.w, g.field.w + 4);
}

TEST(SchemeGeometry, TheHighlightIsWideEnoughToFindThePointAtAGlance) {
    ProgramSettings settings;
    for (const auto& [setting, width] : std::vector<std::pair<int, int>>{{1, 3}, {3, 3}, {6, 6}}) {
        settings.setSize(kSizeHighlightedWidth, setting);
        const SchemeStyle style = SchemeStyle::From(settings);
        // Settings of 1 and 3 both give 3, so a narrower setting is raised to 3.
        EXPECT_EQ(style.highlightedWidth, width) << "setting " << setting;
        const PlacementGeometry g = LayoutPlacement({200, 200, 100, 60}, kPointManual, {}, style);
        EXPECT_EQ(g.highlightField.x, g.field.x - width) << "setting " << setting;
    }
}

// ---- Panels ---------------------------------------------------------------------------

TEST(SchemePanels, OneSchemeIsCentred) {
    const PanelLayout l = LayoutSinglePanel(1000, 700);
    // The picture is 496 × 377. It is centred by half its size, with 377/2 truncated to 188.
    EXPECT_EQ(l.left, 500 - 248);
    ASSERT_EQ(l.tops.size(), 1u);
    EXPECT_EQ(l.tops[0], 350 - 188);
}

TEST(SchemePanels, APanelWiderThanTheViewScrollsInsteadOfBeingCutAtBothSides) {
    const struct {
        const char* what;
        int width;
        unsigned scrollX;
        int left;
    } cases[] = {
        {"wide: centred", 700, 0, 350 - 248},
        {"wide: the scroll means nothing", 700, 80, 350 - 248},
        {"exactly as wide", 496, 30, 0},
        {"narrow: the left edge first", 400, 0, 0},
        {"narrow: scrolled", 400, 50, -50},
        {"narrow: at most to the right edge", 400, 5000, 400 - 496},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LayoutSinglePanel(c.width, 600, c.scrollX).left, c.left) << c.what;
        // Stacked panels follow the same horizontal rule as a single panel.
        EXPECT_EQ(LayoutStackedPanels(3, 10, c.width, 600, 0, c.scrollX).left, c.left) << c.what;
    }
    // MaxScrollX is 496 - width when the view is narrower, else 0.
    EXPECT_EQ(MaxScrollX(400), 96u);
    EXPECT_EQ(MaxScrollX(496), 0u);
}

TEST(SchemePanels, StackedSchemesAreCentredAsABlockOrScrolled) {
    const struct {
        const char* what;
        int count, height;
        unsigned scroll;
        std::vector<int> tops;
        bool scrolled;
    } cases[] = {
        // 2 panels and a gap of 10: 764 pixels high.
        {"fits: centred", 2, 1000, 0, {500 - 382, 500 - 382 + 387}, false},
        {"fits: the scroll position means nothing", 2, 1000, 50, {118, 505}, false},
        {"does not fit: from the scroll position", 2, 600, 100, {-100, 287}, true},
        {"scrolled at most to the end", 2, 600, 5000, {-164, 223}, true},
        {"one panel", 1, 600, 0, {300 - 188}, false},
        {"none", 0, 600, 0, {}, false},
    };
    for (const auto& c : cases) {
        const PanelLayout l = LayoutStackedPanels(c.count, 10, 800, c.height, c.scroll);
        EXPECT_EQ(l.tops, c.tops) << c.what;
        EXPECT_EQ(l.scrolled, c.scrolled) << c.what;
        EXPECT_EQ(l.left, 400 - 248) << c.what;
        // Each gap lies between two panels, so there are count - 1 of them. No panels gives a
        // total of 0.
        EXPECT_EQ(l.total, c.count ? 377 * c.count + 10 * (c.count - 1) : 0) << c.what;
    }
}

TEST(SchemePanels, WheelScrollsByATwentiethOfTheView) {
    // 10 panels (3860 pixels) in 600: steps of 30 up to 3260.
    const unsigned range = 377 * 10 + 10 * 9;
    // The step is 600 / 20 = 30. A negative delta scrolls down, and the position stops at 3860 -
    // 600.
    EXPECT_EQ(WheelScroll(0, -120, range, 600), 30u);
    EXPECT_EQ(WheelScroll(3250, -120, range, 600), 3260u);
    EXPECT_EQ(WheelScroll(3260, -120, range, 600), 3260u);
    EXPECT_EQ(WheelScroll(100, 120, range, 600), 70u);
    EXPECT_EQ(WheelScroll(30, 120, range, 600), 0u);  // not larger than the step: to the top
    EXPECT_EQ(WheelScroll(0, -120, 500, 600), 0u);    // nothing to scroll
}

// ---- Double click and drags -------------------------------------------------------------

TEST(SchemeHits, DoubleClickTakesTheFirstFieldUnderThePointer) {
    // The second member of each entry is not what is returned. FindPlacementHit returns the
    // entry's position in the vector, or -1.
    const std::vector<PlacementHit> hits = {
        {{10, 10, 50, 20}, 3}, {{40, 15, 50, 20}, 7}, {{200, 200, 10, 10}, 9}};
    EXPECT_EQ(FindPlacementHit(hits, 45, 20), 0);  // both hold it: the first drawn
    EXPECT_EQ(FindPlacementHit(hits, 80, 20), 1);
    EXPECT_EQ(FindPlacementHit(hits, 205, 205), 2);
    EXPECT_EQ(FindPlacementHit(hits, 60, 30), 1);
    EXPECT_EQ(FindPlacementHit(hits, 9, 10), -1);
    // x = 60 is 10 + 50, so it lies outside the first field. y = 10 lies above the second
    // (15..35).
    EXPECT_EQ(FindPlacementHit(hits, 60, 10), -1);  // right edge of the first is exclusive
    EXPECT_EQ(FindPlacementHit({}, 0, 0), -1);
}

TEST(SchemeDrag, PressTakesTheAnchorBeforeTheField) {
    // A field laid over its own anchor.
    FieldMetrics m;
    m.textWidth = 40;
    m.textHeight = 15;
    const PlacementGeometry g = LayoutPlacement({100, 100, 100, 100}, kPointManual, m, {});
    // The anchor at 100,100 lies inside the field as well. A press there still takes the anchor,
    // because the anchor is checked first.
    EXPECT_EQ(DragTargetAt(g, 100, 100), SchemeDragTarget::Anchor);
    EXPECT_EQ(DragTargetAt(g, g.field.x + 1, g.field.y + 1), SchemeDragTarget::Field);
    EXPECT_EQ(DragTargetAt(g, 300, 300), SchemeDragTarget::None);
}

TEST(SchemeDrag, OffsetsKeepTheDraggedMarkInsideThePicture) {
    const PlacementPosition from{100, 100, 100, 100};
    using T = SchemeDragTarget;
    const struct {
        T target;
        DragOffset raw, limited;
        PlacementPosition dragged;
    } cases[] = {
        {T::Field, {10, -20}, {10, -20}, {90, 120, 100, 100}},
        {T::Field, {200, 0}, {86, 0}, {14, 100, 100, 100}},      // beyond the left: at 14
        {T::Field, {0, -400}, {0, -263}, {100, 363, 100, 100}},  // below: at 363
        {T::Anchor, {500, 500}, {96, 96}, {100, 100, 4, 4}},     // anchors stop at 4
        {T::Anchor, {-500, -500}, {-392, -273}, {100, 100, 492, 373}},
        {T::None, {50, 50}, {0, 0}, {100, 100, 100, 100}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LimitDragOffset(c.target, from, c.raw), c.limited);
        EXPECT_EQ(Dragged(from, c.target, c.raw), c.dragged);
    }
    // From a stored position out of range, the drag starts where it is drawn.
    EXPECT_EQ(Dragged({5, 100, 100, 100}, T::Field, {-10, 0}),
              (PlacementPosition{24, 100, 100, 100}));
}

// ---- Picture ----------------------------------------------------------------------------

TEST(SchemePicture, FifteenBitPixelsSurviveTheWayToColourAndBack) {
    // The loop covers all 32768 15-bit values. Red sits in bits 10-14, green in 5-9 and blue in
    // 0-4. Red is read from bits 16-23 of the 32-bit colour.
    for (uint32_t pixel = 0; pixel < 0x8000; ++pixel)
        ASSERT_EQ(PixelFromRgb32(RgbFromPixel(static_cast<uint16_t>(pixel))), pixel) << pixel;
    EXPECT_EQ(PixelFromRgb32(0xFF0000), 0x7C00);
    EXPECT_EQ(PixelFromRgb32(0x00FF00), 0x03E0);
    EXPECT_EQ(PixelFromRgb32(0xFF0000FF), 0x001F);  // the top byte is not a colour
    // A full 5-bit channel comes back as 0xFF.
    EXPECT_EQ(RgbFromPixel(0x7FFF), 0xFFFFFFu);
    EXPECT_EQ(RgbFromPixel(0x7C00), 0xFF0000u);

    // A whole picture through a wider source row, and back.
    const int stride = kPictureWidth + 4;
    // The 4 columns of padding after each row hold 0xFFFFFFFF. If they leaked into the picture, it
    // would show white pixels in the wrong place.
    std::vector<uint32_t> source(static_cast<size_t>(stride) * kPictureHeight, 0xFFFFFFFFu);
    for (int y = 0; y < kPictureHeight; ++y)
        for (int x = 0; x < kPictureWidth; ++x)
            source[static_cast<size_t>(y) * stride + x] =
                static_cast<uint32_t>((x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x + y) & 0xFF));
    // 0xABCD pre-fills the picture, so an entry left unwritten would show.
    std::vector<uint16_t> picture(kPicturePixels, 0xABCD);
    ASSERT_TRUE(PictureFromRgb32(source, stride, std::span<uint16_t, kPicturePixels>(picture)));
    EXPECT_EQ(picture[0], 0);
    // At (300, 10) the colour is red 44, green 10 and blue 54.
    EXPECT_EQ(picture[static_cast<size_t>(10 * kPictureWidth + 300)],
              PixelFromRgb(300 & 0xFF, 10, (310) & 0xFF));
    // Bit 15 is never set in a converted pixel.
    for (uint16_t p : picture) ASSERT_EQ(p & 0x8000, 0);
    std::vector<uint32_t> rgb(kPicturePixels);
    RgbFromPicture(std::span<const uint16_t, kPicturePixels>(picture),
                   std::span<uint32_t, kPicturePixels>(rgb));
    std::vector<uint16_t> again(kPicturePixels);
    ASSERT_TRUE(PictureFromRgb32(rgb, kPictureWidth, std::span<uint16_t, kPicturePixels>(again)));
    EXPECT_EQ(again, picture);

    // A source too small for the picture writes nothing.
    std::vector<uint16_t> untouched(kPicturePixels, 7);
    // 1000 entries cannot hold a whole picture, so the call fails before writing anything.
    EXPECT_FALSE(PictureFromRgb32(std::span<const uint32_t>(source.data(), 1000), stride,
                                  std::span<uint16_t, kPicturePixels>(untouched)));
    EXPECT_EQ(untouched[0], 7);
}

TEST(SchemePicture, SliderScaleAndPercentages) {
    const struct {
        int position, percent;
    } cases[] = {{0, 100}, {1000, 271}, {-1000, 36}, {1, 100}, {-1, 99}, {500, 164}, {-500, 60}};
    for (const auto& c : cases)
        EXPECT_EQ(ScalePercent(SliderScale(c.position)), c.percent) << c.position;
    EXPECT_NEAR(SliderScale(1000), 2.7169, 1e-4);
    EXPECT_NEAR(SliderScale(-1000), 0.3677, 1e-4);
}

TEST(SchemePicture, ASmallerImageStartsCentredALargerOneAtTheCorner) {
    const struct {
        int w, h, x, y;
    } cases[] = {
        {100, 60, 310, 200},  // smaller both ways: centred
        {1000, 60, 0, 200},   // wider: at the left edge
        {100, 900, 310, 0},   // higher: at the top
        {720, 460, 0, 0},     // the control's size
    };
    for (const auto& c : cases) {
        // A dimension smaller than 720 × 460 is centred: (720 - 100) / 2 = 310, and (460 - 60) / 2
        // = 200. A dimension that is larger or equal starts at 0.
        const ImageOrigin o = LoadOrigin(720, 460, c.w, c.h);
        EXPECT_EQ(o.x, c.x) << c.w << "x" << c.h;
        EXPECT_EQ(o.y, c.y) << c.w << "x" << c.h;
    }
}

// ---- On a database ----------------------------------------------------------------------

// PUMP-01 of the demo plant: schemes LAYOUT (1) and PLAN (2) placing points
// 1-5, route 1 taking all of them. FAN-02 has one scheme.
class SchemeDatabaseTest : public testing::DatabaseFixture {
  protected:
    void SetUp() override {
        DatabaseFixture::SetUp();
        // This is the same fixed time DemoPicturesAreTheSameEveryTime uses, so both builds run
        // under one clock.
        ScopedClockOverride clock(1765000000);
        ASSERT_TRUE(SaveNewDatabase());
        demo::PlantSummary summary;
        std::string error;
        ASSERT_TRUE(demo::BuildDemoPlant(doc, summary, error)) << error;
        // pump and fan hold the indices of the unit records with ids 1 and 2, not the ids
        // themselves.
        pump = doc.Find(Table::Unit, doc.glid(), {1});
        fan = doc.Find(Table::Unit, doc.glid(), {2});
    }
    uint32_t Scheme(uint16_t unit, uint16_t id) {
        return doc.Find(Table::Schem, doc.glid(), {unit, id});
    }
    // Concatenates the raw bytes of records 1 to count - 1, leaving out record 0. Two snapshots
    // are compared to prove that nothing was written.
    std::vector<uint8_t> TableBytes(Table t) {
        CTableFile& table = doc.table(t);
        std::vector<uint8_t> bytes;
        for (uint32_t i = 1; i < table.count(); ++i) {
            const uint8_t* r = table.GetRecord(i);
            bytes.insert(bytes.end(), r, r + table.recordSize());
        }
        return bytes;
    }

    uint32_t pump = 0, fan = 0;
};

TEST_F(SchemeDatabaseTest, EachDisplayShowsItsSchemes) {
    SchemeSelection sel;
    sel.unitIndex = pump;
    EXPECT_EQ(SchemesShown(doc, kDisplayUnitSchemes, sel),
              (std::vector<uint32_t>{Scheme(1, 1), Scheme(1, 2)}));
    sel.schemeIndex = Scheme(1, 2);
    EXPECT_EQ(SchemesShown(doc, kDisplayScheme, sel), std::vector<uint32_t>{Scheme(1, 2)});
    sel.unitIndex = fan;
    EXPECT_EQ(SchemesShown(doc, kDisplayUnitSchemes, sel), std::vector<uint32_t>{Scheme(2, 1)});

    // A route: the unit's schemes that place a point the route takes.
    sel.unitIndex = pump;
    sel.routeId = 1;
    EXPECT_EQ(SchemesShown(doc, kDisplayRouteSchemes, sel).size(), 2u);
    // Take point 4 off the plan: the route's point 4 shows the layout only.
    ASSERT_TRUE(RemovePointFromScheme(doc, UnitRef(1, doc.glid()), 2, 4).ok);
    sel.routePointId = 4;
    // With a route point selected, only the schemes placing that point are listed.
    EXPECT_EQ(SchemesShown(doc, kDisplayRouteSchemes, sel), std::vector<uint32_t>{Scheme(1, 1)});
    // The temperature point is on no route.
    sel.routePointId = 5;
    EXPECT_TRUE(SchemesShown(doc, kDisplayRouteSchemes, sel).empty());
    // A route without assignments shows nothing; so does no scheme.
    sel.routeId = 7;
    sel.routePointId = kNoId;
    EXPECT_TRUE(SchemesShown(doc, kDisplayRouteSchemes, sel).empty());
    sel.schemeIndex = 0;
    EXPECT_TRUE(SchemesShown(doc, kDisplayScheme, sel).empty());
    // A one-curve display lists no schemes.
    EXPECT_TRUE(SchemesShown(doc, kDisplayOneCurve, sel).empty());
}

TEST_F(SchemeDatabaseTest, ShowingSchemesWritesNothing) {
    // Out-of-range positions and a route selection: the tables stay as they were.
    CTableFile& placements = doc.table(Table::PointInSchem);
    auto* r =
        placements.Get<PointInSchemRecord>(doc.Find(Table::PointInSchem, doc.glid(), {1, 1, 1}));
    // These changes are made in memory before the snapshots are taken. The snapshots therefore
    // hold the out-of-range values, and any correction written back would change them.
    r->fieldX = 5;
    r->anchorX = 600;
    const std::vector<uint8_t> schemes = TableBytes(Table::Schem);
    const std::vector<uint8_t> placed = TableBytes(Table::PointInSchem);

    SchemeSelection sel;
    sel.unitIndex = pump;
    sel.routeId = 1;
    // Every display mode is walked, and every placement of every shown scheme is laid out, as
    // drawing does.
    for (int mode : {kDisplayScheme, kDisplayUnitSchemes, kDisplayRouteSchemes})
        for (uint32_t s : SchemesShown(doc, mode, sel))
            for (const SchemePlacement& p : PlacementsOf(doc, s))
                (void)LayoutPlacement(PositionOf(p.record), p.kind, {}, SchemeStyle{});
    EXPECT_EQ(TableBytes(Table::Schem), schemes);
    EXPECT_EQ(TableBytes(Table::PointInSchem), placed);
    const std::vector<SchemePlacement> first = PlacementsOf(doc, Scheme(1, 1));
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0].record.fieldX, 5);                          // as stored
    EXPECT_EQ(Corrected(PositionOf(first[0].record)).fieldX, 14);  // as drawn
}

TEST_F(SchemeDatabaseTest, PlacementsOfLivePointsInRecordOrder) {
    std::vector<SchemePlacement> placed = PlacementsOf(doc, Scheme(1, 1));
    ASSERT_EQ(placed.size(), 5u);
    EXPECT_EQ(placed[0].label, "MNDE-V");
    EXPECT_EQ(placed[0].kind, kPointVibration);
    EXPECT_EQ(placed[4].kind, kPointTemperature);
    // Placements come in ascending placementIndex, which is the table's record order.
    for (size_t k = 1; k < placed.size(); ++k)
        EXPECT_LT(placed[k - 1].placementIndex, placed[k].placementIndex);
    // A point's name with '^' reads with a superscript two.
    auto* point = doc.table(Table::Point).Get<PointRecord>(placed[1].pointIndex);
    WriteText(point->name, "P^2");
    // The '^' becomes U+00B2, superscript two.
    EXPECT_EQ(PlacementsOf(doc, Scheme(1, 1))[1].label, "P\u00B22");
    // A placement whose point is gone is not drawn.
    ASSERT_TRUE(
        doc.table(Table::Point).SetValidFlag(doc.Find(Table::Point, doc.glid(), {1, 3}), 0));
    placed = PlacementsOf(doc, Scheme(1, 1));
    EXPECT_EQ(placed.size(), 4u);
    for (const SchemePlacement& p : placed) EXPECT_NE(p.pointId, 3);
    EXPECT_TRUE(PlacementsOf(doc, 0).empty());
}

TEST_F(SchemeDatabaseTest, DoubleClickedPointAddressAndLogLine) {
    std::string line;
    // The arguments are the unit's record index and the point's id. The address holds the ids
    // {unit 1, point 2} under the database's glid.
    const ObjectAddress a = SchemePointAddress(doc, pump, 2, &line);
    EXPECT_EQ(a.kind, kNodePoint);
    EXPECT_EQ(a.key.glid, doc.glid());
    EXPECT_EQ(a.key.ids[0], 1);
    EXPECT_EQ(a.key.ids[1], 2);
    char expected[160];
    std::snprintf(expected, sizeof expected,
                  "Select point 'PUMP-01/MDE-H' on the schem, GLID=0x%016llx, ID=0x0001/0x0002",
                  static_cast<unsigned long long>(doc.glid()));
    EXPECT_EQ(line, expected);
    // An unknown point id or a unit index of 0 gives an empty address.
    EXPECT_TRUE(SchemePointAddress(doc, pump, 77).empty());
    EXPECT_TRUE(SchemePointAddress(doc, 0, 2).empty());
}

TEST_F(SchemeDatabaseTest, ReleaseWritesTheEditCopyNotTheTable) {
    const uint32_t index = doc.Find(Table::PointInSchem, doc.glid(), {1, 1, 2});
    // The drag edits this copy of the record. The snapshot taken next shows the table unchanged.
    PointInSchemRecord buffer = *doc.table(Table::PointInSchem).Get<PointInSchemRecord>(index);
    const std::vector<uint8_t> placed = TableBytes(Table::PointInSchem);
    buffer.anchorX = 200;
    buffer.anchorY = 100;
    std::string line;
    CommitDrag(doc, buffer, SchemeDragTarget::Anchor, {300, -10}, &line);
    // An anchor offset is subtracted too: 200 - 300 is clamped to 4, and 100 - (-10) = 110.
    EXPECT_EQ(buffer.anchorX, 4);  // 200 - 300, kept at 4
    EXPECT_EQ(buffer.anchorY, 110);
    char expected[200];
    std::snprintf(expected, sizeof expected,
                  "Move point 'MDE-H'[ID=0x0002], pos=[4,110], schem 'LAYOUT'[ID=0x0001], agregat "
                  "'PUMP-01'[ID=0x0001], GLID=0x%016llx",
                  static_cast<unsigned long long>(doc.glid()));
    EXPECT_EQ(line, expected);
    CommitDrag(doc, buffer, SchemeDragTarget::Field, {-1000, -1000}, &line);
    // The field moves by +1000 on each axis and is clamped to the maximum bounds, 482 and 363.
    EXPECT_EQ(buffer.fieldX, 482);
    EXPECT_EQ(buffer.fieldY, 363);
    // rfind from position 0 tests the log line's prefix.
    EXPECT_EQ(line.rfind("Move field 'MDE-H'[ID=0x0002], pos=[482,363]", 0), 0u) << line;
    EXPECT_EQ(TableBytes(Table::PointInSchem), placed);
}

// ---- The demo plant's schemes ------------------------------------------------------------

TEST_F(SchemeDatabaseTest, DemoSchemesPlaceEveryPointOnTheDrawnMachine) {
    // The setting's low byte becomes bits 16-23, the bits PixelFromRgb32 reads as red. The two
    // outer bytes swap; the middle byte stays.
    const uint16_t background = PixelFromRgb32((Settings().color(kColorBack) & 0xFF) << 16 |
                                               (Settings().color(kColorBack) & 0xFF00) |
                                               (Settings().color(kColorBack) >> 16 & 0xFF));
    CTableFile& schemes = doc.table(Table::Schem);
    int checked = 0;
    for (uint32_t s = 1; s < schemes.count(); ++s) {
        const auto* scheme = schemes.Get<SchemRecord>(s);
        SCOPED_TRACE(ReadText(scheme->name) + " of unit " + std::to_string(scheme->hdr.slot[0]));
        int drawn = 0;
        for (uint16_t p : scheme->picture) drawn += p != background;
        // More than a fifth of the picture differs from the background.
        EXPECT_GT(drawn, kPicturePixels / 5);  // a machine, not an empty picture
        std::vector<PixelRect> fields;
        for (const SchemePlacement& sp : PlacementsOf(doc, s)) {
            const PlacementPosition at = PositionOf(sp.record);
            EXPECT_EQ(Corrected(at), at) << sp.label;  // nothing to correct
            // The anchor's pixel is not background, so each point is anchored on the drawn
            // machine.
            EXPECT_NE(scheme->pixel(at.anchorX, at.anchorY), background) << sp.label;
            FieldMetrics m;
            // The label width is estimated at 10 pixels per byte, with a fixed height of 19.
            m.textWidth = 10 * static_cast<int>(sp.label.size());
            m.textHeight = 19;
            const PixelRect f = LayoutPlacement(at, sp.kind, m, SchemeStyle{}).field;
            for (const PixelRect& other : fields)
                EXPECT_FALSE(f.x < other.x + other.w && other.x < f.x + f.w &&
                             f.y < other.y + other.h && other.y < f.y + f.h)
                    << sp.label << " overlaps another field";
            fields.push_back(f);
            ++checked;
        }
    }
    // The schemes hold 25 placements in all.
    EXPECT_EQ(checked, 5 + 5 + 6 + 5 + 4);
}

TEST_F(SchemeDatabaseTest, DemoPicturesAreTheSameEveryTime) {
    CTandrelDoc again;
    ScopedClockOverride clock(1765000000);
    again.NewDatabase();
    // The second database is saved to its own file in the fixture's directory before the plant is
    // built.
    ASSERT_TRUE(again.SaveAs(dir.file("again.tdf")));
    demo::PlantSummary summary;
    std::string error;
    ASSERT_TRUE(demo::BuildDemoPlant(again, summary, error)) << error;
    CTableFile& schemes = again.table(Table::Schem);
    ASSERT_EQ(schemes.count(), doc.table(Table::Schem).count());
    for (uint32_t s = 1; s < schemes.count(); ++s)
        EXPECT_EQ(std::memcmp(schemes.Get<SchemRecord>(s)->picture,
                              doc.table(Table::Schem).Get<SchemRecord>(s)->picture,
                              sizeof(SchemRecord::picture)),
                  0)
            << s;
    CTableFile& p1 = doc.table(Table::PointInSchem);
    CTableFile& p2 = again.table(Table::PointInSchem);
    ASSERT_EQ(p1.count(), p2.count());
    for (uint32_t i = 1; i < p1.count(); ++i)
        EXPECT_EQ(PositionOf(*p1.Get<PointInSchemRecord>(i)),
                  PositionOf(*p2.Get<PointInSchemRecord>(i)));
    again.Close();
}

}  // namespace
}  // namespace tandrel
