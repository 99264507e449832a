// The scheme displays driven as a user drives them on the plant database:
// a unit's schemes stacked and scrolled, a double click on a point's field
// selecting the point, the anchor and field of a point on a scheme dragged
// into the property pane's edit copy (and into the table only on Save), a
// picture prepared from an image file, and the picture for the clipboard.
// Pictures of the three displays and of the image dialog go to the
// screenshot folder.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSlider>
#include <QWheelEvent>

#include "common/CommandRouter.h"
#include "common/PropertyGrid.h"
#include "gui/support/gui_fixture.h"
#include "navigation/TreePane.h"
#include "properties/PropertyPane.h"
#include "properties/SchemeImageDialog.h"
#include "storage/Database.h"
#include "storage/RecordText.h"
#include "storage/SchemeRecords.h"
#include "strings/CommandIds.h"
#include "view/MainView.h"
#include "view/SchemePainter.h"

namespace tandrel::gui::testing {
namespace {

// PUMP-01 (unit 1): schemes LAYOUT (1) and PLAN (2), points 1-5 on both.
class SchemeViewTest : public PlantWindowTest {
  protected:
    // Sizes and shows the window, then processes events so the docks and the scheme view are laid
    // out before a test reads positions; the scrolling test later shrinks it to 700 pixels high to
    // get a scroll range.
    void SetUp() override {
        PlantWindowTest::SetUp();
        window->resize(1400, 1000);
        window->show();
        QApplication::processEvents();
    }
    MainView& view() { return window->view(); }
    DrawState& state() { return view().state(); }
    // Processes pending events and then grabs the view, which renders it, so that hits() read
    // afterwards reflect the state just set; the grabbed image is discarded.
    void paint() {
        QApplication::processEvents();
        (void)view().grab();
    }
    // Being an ASSERT inside a void helper, a failed selection returns only from this helper, so
    // the test itself runs on.
    void select(const char* path) {
        ASSERT_TRUE(window->SelectPath(QString::fromLatin1(path))) << path;
        paint();
    }
    // The point on scheme S of PUMP-01 (a tree node of kind 33).
    void selectPlaced(uint16_t scheme, uint16_t point) {
        // Builds the tree address of point `point` placed on scheme `scheme` of unit 1, fills the
        // tree down to it and dispatches the selection, in that order, so the selection reaches
        // the view and the property pane.
        ObjectAddress a;
        a.kind = kNodeSchemePoint;
        a.key.glid = doc().glid();
        a.key.ids[0] = 1;
        a.key.ids[1] = scheme;
        a.key.ids[2] = point;
        window->FillTree(a);
        window->DispatchSelection();
        paint();
    }
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        // Press, release and double click name LeftButton as the button that changed and moves
        // name none; `buttons` is the set held down, so a release passes NoButton.
        QMouseEvent e(type, QPointF(at), view().mapToGlobal(QPointF(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(&view(), &e);
    }
    // Paints after each of press, move and release, so the view draws between steps as it does
    // during a real drag.
    void drag(QPoint from, QPoint to) {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        paint();
        mouse(QEvent::MouseMove, to, Qt::LeftButton);
        paint();
        mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
        paint();
    }
    // Returns a reference into the in-memory PointInSchem table for key {1, scheme, point}; a
    // write through a const_cast of it changes the table without going through the document.
    const PointInSchemRecord& stored(uint16_t scheme, uint16_t point) {
        return *doc()
                    .table(Table::PointInSchem)
                    .Get<PointInSchemRecord>(
                        doc().Find(Table::PointInSchem, doc().glid(), {1, scheme, point}));
    }
    // Concatenates the raw bytes of records 1 to count()-1, a snapshot that tests compare to show
    // a table was left untouched.
    std::vector<uint8_t> bytes(Table t) {
        CTableFile& table = doc().table(t);
        std::vector<uint8_t> out;
        for (uint32_t i = 1; i < table.count(); ++i)
            out.insert(out.end(), table.GetRecord(i), table.GetRecord(i) + table.recordSize());
        return out;
    }
};

TEST_F(SchemeViewTest, AUnitShowsItsSchemesStackedAndScrolled) {
    select("unit:PUMP-01");
    EXPECT_EQ(state().displayMode, kDisplayUnitSchemes);
    const SchemeHits& h = view().hits().scheme;
    // LAYOUT and PLAN, the two schemes of unit 1.
    EXPECT_EQ(h.panelCount, 2);
    EXPECT_EQ(h.placements.size(), 10u);  // five points on each
    Screenshot(*window, "scheme_unit");

    // In a view lower than the two panels the wheel scrolls them, with Shift or without.
    window->resize(1400, 700);
    paint();
    ASSERT_GT(view().hits().scheme.scrollRange, static_cast<unsigned>(view().height()));
    EXPECT_TRUE(view().schemeScrollBar().isVisible());
    const int firstTop = view().hits().scheme.placements.front().rect.y;
    const QPointF at(view().width() / 2, view().height() / 2);
    // One wheel notch down (-120) without Shift and one with it; each scrolls by the same step, so
    // two steps in all.
    for (bool shift : {false, true}) {
        QWheelEvent e(at, view().mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton,
                      shift ? Qt::ShiftModifier : Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view(), &e);
    }
    paint();
    // One wheel notch scrolls a twentieth of the client height: with a 600-pixel client area the
    // step is 30 and the two notches give 60.
    const unsigned step = static_cast<unsigned>(view().schemeClientHeight() / 20);
    EXPECT_EQ(state().scheme.scrollPos, 2 * step);
    EXPECT_EQ(view().schemeScrollBar().value(), static_cast<int>(2 * step));
    EXPECT_EQ(view().hits().scheme.placements.front().rect.y,
              firstTop - static_cast<int>(2 * step));
    // The scroll bar moves them too.
    view().schemeScrollBar().setValue(0);
    paint();
    EXPECT_EQ(state().scheme.scrollPos, 0u);
    EXPECT_EQ(view().hits().scheme.placements.front().rect.y, firstTop);

    // The clipboard's picture is the panels alone.
    const QImage kept = view().keptPicture();
    // Only the panels: one picture width, and two picture heights plus the gap kept between
    // diagrams.
    EXPECT_EQ(kept.width(), kPictureWidth);
    EXPECT_EQ(kept.height(), 2 * kPictureHeight + Settings().size(kSizeBetweenDiagrams));
}

// A view narrower than a panel shows it from its left edge and scrolls
// across to the rest, for one scheme and for the stacked ones alike.
TEST_F(SchemeViewTest, AViewNarrowerThanAPanelScrollsAcross) {
    for (const char* path : {"unit:PUMP-01/scheme:LAYOUT", "unit:PUMP-01"}) {
        select(path);
        // The second view shares the window's DrawState, so its horizontal scroll shows in
        // state().scheme.scrollX, which is why the loop resets scrollX at its end.
        MainView narrow(state());
        narrow.setSchemeSource({[this] { return &doc(); }, {}, {}});
        narrow.resize(400, 900);
        // The view is never shown, so it is told of its size and state directly.
        narrow.stateChanged();
        (void)narrow.grab();
        const QScrollBar& across = narrow.schemeHorizontalScrollBar();
        EXPECT_FALSE(across.isHidden()) << path;
        // The bar spans exactly the part of the picture that does not fit into the 400-pixel
        // width.
        EXPECT_EQ(across.maximum(), kPictureWidth - 400) << path;
        const auto extent = [&narrow] {
            // Sentinels far outside any view, so the first placement sets both edges.
            int left = 1 << 20, right = -(1 << 20);
            for (const PlacementHit& h : narrow.hits().scheme.placements) {
                left = std::min(left, h.rect.x);
                right = std::max(right, h.rect.x + h.rect.w);
            }
            return std::pair{left, right};
        };
        const auto [left0, right0] = extent();
        ASSERT_GT(right0, 400) << path << ": a field lies beyond the narrow view";
        EXPECT_GE(left0, 0) << path << ": the panel's left edge is in sight";
        narrow.schemeHorizontalScrollBar().setValue(across.maximum());
        (void)narrow.grab();
        EXPECT_EQ(state().scheme.scrollX, static_cast<unsigned>(kPictureWidth - 400)) << path;
        const auto [left1, right1] = extent();
        // Scrolled to the end, every field moves left by the full scroll range.
        EXPECT_EQ(left1, left0 - (kPictureWidth - 400)) << path;
        EXPECT_LE(right1, 400) << path << ": the right edge is in sight";

        // As wide as a panel again: centred, no bar.
        narrow.resize(800, 900);
        // At 800 pixels the whole panel width fits, so no horizontal bar is needed.
        narrow.stateChanged();  // a hidden widget hears of its new size when shown
        (void)narrow.grab();
        EXPECT_TRUE(narrow.schemeHorizontalScrollBar().isHidden()) << path;
        // Back to 0 so the next path starts unscrolled in the shared state.
        state().scheme.scrollX = 0;
    }
}

TEST_F(SchemeViewTest, DoubleClickOnAFieldSelectsThePoint) {
    select("unit:PUMP-01");
    const std::vector<PlacementHit>& hits = view().hits().scheme.placements;
    ASSERT_GE(hits.size(), 2u);
    // The second placement on the layout panel; the assertion below pins it to point 2.
    const PlacementHit hit = hits[1];  // MDE-H on the layout
    ASSERT_EQ(hit.pointId, 2);
    const QPoint at(hit.rect.x + hit.rect.w / 2, hit.rect.y + hit.rect.h / 2);
    // Press, release, double click and release: the event order Qt delivers for a real double
    // click.
    mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
    mouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
    paint();
    const ObjectAddress& current = window->treePane().currentAddress();
    EXPECT_EQ(current.kind, kNodePoint);
    EXPECT_EQ(current.key.ids[0], 1);
    EXPECT_EQ(current.key.ids[1], 2);
    // The point's unit schemes stay shown, the point highlighted.
    EXPECT_EQ(state().displayMode, kDisplayUnitSchemes);
    // The highlighted point is held as the Point table's record index of PUMP-01/MDE-H, key {1,
    // 2}.
    EXPECT_EQ(state().scheme.highlightedPoint, doc().Find(Table::Point, doc().glid(), {1, 2}));
    EXPECT_NE(log().find("Select point 'PUMP-01/MDE-H' on the schem"), std::string::npos);

    // Beside every field nothing happens.
    const ObjectAddress before = window->treePane().currentAddress();
    // The view's top-left corner, where no field lies; the tree's selection must stay as it was.
    mouse(QEvent::MouseButtonDblClick, QPoint(5, 5), Qt::LeftButton);
    paint();
    EXPECT_EQ(window->treePane().currentAddress().kind, before.kind);
    EXPECT_EQ(window->treePane().currentAddress().key.ids[1], before.key.ids[1]);
}

TEST_F(SchemeViewTest, PaintingCorrectsPositionsWithoutWritingThem) {
    // Puts the field at x 5 and the anchor at x 600 directly in the table, bypassing the
    // document's modified flag, so any write-back by the painter would show in the byte snapshots.
    auto& r = const_cast<PointInSchemRecord&>(stored(1, 1));
    r.fieldX = 5;
    r.anchorX = 600;
    const std::vector<uint8_t> placed = bytes(Table::PointInSchem);
    const std::vector<uint8_t> schemes = bytes(Table::Schem);
    const bool modified = doc().IsModified();
    select("unit:PUMP-01/scheme:LAYOUT");
    EXPECT_EQ(state().displayMode, kDisplayScheme);
    // Unit and route displays draw the same placement, and the clipboard picture below draws it
    // once more.
    for (const char* path : {"unit:PUMP-01", "unit:PUMP-01/route:R-PUMP01"}) select(path);
    (void)view().keptPicture();
    EXPECT_EQ(bytes(Table::PointInSchem), placed);
    EXPECT_EQ(bytes(Table::Schem), schemes);
    EXPECT_EQ(doc().IsModified(), modified);
    // Drawn where it is kept: the field's centre at x 14 of its panel.
    select("unit:PUMP-01/scheme:LAYOUT");
    const PlacementHit& first = view().hits().scheme.placements.front();
    // The panel is centred in the view, so its left edge lies 248 pixels left of the view's
    // centre.
    const int left = view().width() / 2 - 248;
    EXPECT_EQ(first.rect.x + first.rect.w / 2, left + 14);
}

TEST_F(SchemeViewTest, DraggingAPlacementEditsTheEditCopyUntilSaved) {
    // Selecting a placed point shows its single scheme with placement editing on, which makes the
    // anchor and field draggable.
    selectPlaced(1, 2);
    EXPECT_EQ(state().displayMode, kDisplayScheme);
    EXPECT_TRUE(state().scheme.placementEditOn);
    const SchemeHits& h = view().hits().scheme;
    ASSERT_TRUE(h.highlightedDrawn);
    Screenshot(*window, "scheme_point");
    const PointInSchemRecord before = stored(1, 2);
    const std::vector<uint8_t> placed = bytes(Table::PointInSchem);

    // The anchor 30 pixels right and 20 down.
    const QPoint anchor = h.panelOrigin + QPoint(before.anchorX, before.anchorY);
    drag(anchor, anchor + QPoint(30, 20));
    PropertyPane& pane = window->propertyPane();
    ASSERT_NE(pane.placementBuffer(), nullptr);
    EXPECT_EQ(pane.placementBuffer()->anchorX, before.anchorX + 30);
    EXPECT_EQ(pane.placementBuffer()->anchorY, before.anchorY + 20);
    EXPECT_TRUE(pane.modified());
    // The drag changes only the property pane's edit copy; the table still holds the old bytes.
    EXPECT_EQ(bytes(Table::PointInSchem), placed);  // not yet in the table
    // Drawn from the edit copy at once.
    EXPECT_EQ(view().hits().scheme.highlighted.position.anchorX, before.anchorX + 30);
    EXPECT_NE(log().find("Move point 'MDE-H'[ID=0x0002], pos=["), std::string::npos);

    // The field far beyond the left border stops at 14.
    const PlacementGeometry& g = view().hits().scheme.highlighted;
    // Grabs the field 3 pixels inside its right edge at mid-height and drags it horizontally to
    // the view's left border, far beyond the allowed minimum.
    const QPoint field = view().hits().scheme.panelOrigin +
                         QPoint(g.field.x + g.field.w - 3, g.field.y + g.field.h / 2);
    drag(field, QPoint(0, field.y()));
    EXPECT_EQ(pane.placementBuffer()->fieldX, kFieldMin);
    // The drag was horizontal only, so Y stays as stored.
    EXPECT_EQ(pane.placementBuffer()->fieldY, before.fieldY);

    // Save writes it.
    ASSERT_TRUE(window->commands().trigger(cmd::kSaveProperties));
    paint();
    EXPECT_EQ(stored(1, 2).anchorX, before.anchorX + 30);
    EXPECT_EQ(stored(1, 2).fieldX, kFieldMin);
}

TEST_F(SchemeViewTest, LeavingTheViewCancelsADrag) {
    selectPlaced(1, 2);
    const PointInSchemRecord before = stored(1, 2);
    const QPoint anchor = view().hits().scheme.panelOrigin + QPoint(before.anchorX, before.anchorY);
    mouse(QEvent::MouseButtonPress, anchor, Qt::LeftButton);
    mouse(QEvent::MouseMove, anchor + QPoint(40, 0), Qt::LeftButton);
    // A Leave between move and release cancels the drag, so the release applies nothing and the
    // edit copy keeps the stored anchor.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&view(), &leave);
    mouse(QEvent::MouseButtonRelease, anchor + QPoint(40, 0), Qt::NoButton);
    paint();
    EXPECT_EQ(window->propertyPane().placementBuffer()->anchorX, before.anchorX);
    EXPECT_FALSE(window->propertyPane().modified());
}

TEST_F(SchemeViewTest, ARouteShowsTheSchemesItPasses) {
    select("unit:PUMP-01/route:R-PUMP01");
    EXPECT_EQ(state().displayMode, kDisplayRouteSchemes);
    // The route passes both schemes of PUMP-01, so both panels are stacked.
    EXPECT_EQ(view().hits().scheme.panelCount, 2);
    Screenshot(*window, "scheme_route");
}

// ---- The picture ----------------------------------------------------------------------

class SchemeImageTest : public SchemeViewTest {
  protected:
    void SetUp() override {
        SchemeViewTest::SetUp();
        // A scheme rather than a placed point is selected, so there is no placement edit copy and
        // the picture commands act on LAYOUT.
        select("unit:PUMP-01/scheme:LAYOUT");
        ASSERT_EQ(window->propertyPane().placementBuffer(), nullptr);
    }
    // A picture file: red on the left half, blue on the right.
    QString makeImage(const char* name, int w, int h) {
        // Fills the whole image blue and then paints columns 0 to w/2-1 red; with w 300 that is
        // columns 0-149.
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(QColor(0, 0, 255));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w / 2; ++x) image.setPixelColor(x, y, QColor(255, 0, 0));
        const QString path = file(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }
    // Record index of scheme LAYOUT, key {1, 1}.
    uint32_t layout() { return doc().Find(Table::Schem, doc().glid(), {1, 1}); }
};

TEST_F(SchemeImageTest, AnUnreadableFileChangesNothing) {
    // A file with a picture extension whose content is plain text.
    const QString path = file("broken.png");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture at all");
    f.close();
    const std::vector<uint8_t> schemes = bytes(Table::Schem);
    // Queued for the fixture to hand out as the chosen file, and the count of shown messages noted
    // so exactly one new message can be checked.
    paths.push_back(path);
    const size_t shown = messages.size();
    window->propertyPane().modifySchemeImage();
    // The file fails to load, so the image dialog never opens and one message naming the file is
    // shown instead.
    EXPECT_EQ(dialogsRun, 0);
    ASSERT_EQ(messages.size(), shown + 1);
    EXPECT_NE(messages.back().text.indexOf(QStringLiteral("broken.png")), -1)
        << messages.back().text.toStdString();
    EXPECT_FALSE(window->propertyPane().modified());
    EXPECT_EQ(window->propertyPane().schemePictureFor(layout()), nullptr);
    EXPECT_EQ(bytes(Table::Schem), schemes);
}

TEST_F(SchemeImageTest, ApplyPutsTheFramedPictureIntoTheEditCopy) {
    paths.push_back(makeImage("split.png", 300, 200));
    // The queued step runs on the image dialog when it opens.
    steps.push_back([](QDialog& d) {
        auto& dialog = static_cast<SchemeImageDialog&>(d);
        // Stretched: the whole image fills the frame, red left, blue right.
        dialog.rescaleBox().setChecked(true);
        // With Rescale checked the zoom slider is disabled, since the image is stretched to the
        // frame.
        EXPECT_FALSE(dialog.slider().isEnabled());
        dialog.accept();
    });
    const std::vector<uint8_t> schemes = bytes(Table::Schem);
    window->propertyPane().modifySchemeImage();
    EXPECT_EQ(dialogsRun, 1);
    const uint16_t* picture = window->propertyPane().schemePictureFor(layout());
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(window->propertyPane().modified());
    // Top-left pixel red and bottom-right pixel blue show the 300x200 image was stretched over the
    // whole frame.
    EXPECT_EQ(picture[0], PixelFromRgb(255, 0, 0));
    EXPECT_EQ(picture[kPicturePixels - 1], PixelFromRgb(0, 0, 255));
    EXPECT_EQ(bytes(Table::Schem), schemes);  // the record waits for Save
    // The view shows the new picture at once.
    paint();
    const QImage shown = view().grab().toImage();
    // Three pixels inside the panel's top-left corner: the panel is centred in the client area,
    // and the client area's offset within the view (height minus client height) is added.
    const QPoint corner(view().width() / 2 - 248 + 3,
                        view().schemeClientHeight() / 2 - 188 +
                            (view().height() - view().schemeClientHeight()) + 3);
    EXPECT_EQ(shown.pixelColor(corner), QColor(255, 0, 0)) << corner.x() << "," << corner.y();

    ASSERT_TRUE(window->commands().trigger(cmd::kSaveProperties));
    const auto* record = doc().table(Table::Schem).Get<SchemRecord>(layout());
    EXPECT_EQ(record->picture[0], PixelFromRgb(255, 0, 0));
    EXPECT_EQ(record->picture[kPicturePixels - 1], PixelFromRgb(0, 0, 255));
    // Save writes the picture into the record and leaves its name as it was.
    EXPECT_EQ(ReadText(record->name), "LAYOUT");
}

TEST_F(SchemeImageTest, CancelKeepsThePicture) {
    paths.push_back(makeImage("split.png", 300, 200));
    // The dialog is rejected, so no picture enters the edit copy and the pane stays unmodified.
    steps.push_back([](QDialog& d) { d.reject(); });
    window->propertyPane().modifySchemeImage();
    EXPECT_EQ(dialogsRun, 1);
    EXPECT_EQ(window->propertyPane().schemePictureFor(layout()), nullptr);
    EXPECT_FALSE(window->propertyPane().modified());
}

TEST(SchemeImageDialogTest, ScaleMoveAndFrame) {
    ::tandrel::testing::TempDir dir;
    QImage image(100, 80, QImage::Format_RGB32);
    image.fill(QColor(0, 200, 0));
    const QString path = QString::fromStdString(dir.file("small.bmp"));
    ASSERT_TRUE(image.save(path));
    // Standalone dialog with a 100x80 green image, smaller than the control, so it starts centred
    // at 100%.
    SchemeImageDialog dialog(path);
    ASSERT_TRUE(dialog.load());
    SchemeImageControl& c = dialog.control();
    // Smaller than the control: centred.
    EXPECT_EQ(c.origin(), QPoint(c.width() / 2 - 50, c.height() / 2 - 40));
    const struct {
        int position;
        const char* text;
    } cases[] = {{0, "100%"}, {1000, "271%"}, {-1000, "36%"}};
    for (const auto& k : cases) {
        dialog.slider().setValue(k.position);
        EXPECT_EQ(dialog.percentLabel().text(), QLatin1String(k.text));
    }
    // Back to 100% so the image maps pixel for pixel into the frame.
    dialog.slider().setValue(0);
    // The image at the frame's centre; the rest of the frame is background.
    std::vector<uint16_t> picture = dialog.picture();
    ASSERT_EQ(picture.size(), static_cast<size_t>(kPicturePixels));
    const uint16_t green = PixelFromRgb(0, 200, 0);
    // Row 188, column 248 of the picture, the frame's centre, is covered by the centred image; the
    // top-left pixel shows background.
    EXPECT_EQ(picture[188 * kPictureWidth + 248], green);
    EXPECT_NE(picture[0], green);
    // Dragged to the frame's top-left corner.
    const QRect frame = c.frameRect();
    const QPoint grab = c.origin() + QPoint(10, 10);
    c.pressAt(grab);
    // Moves the grab point by the offset from the image origin to the frame's top-left, so the
    // origin lands exactly on that corner.
    c.moveTo(grab - (c.origin() - frame.topLeft()));
    c.release();
    EXPECT_EQ(c.origin(), frame.topLeft());
    picture = dialog.picture();
    EXPECT_EQ(picture[0], green);
    // Pixel (99, 79), the image's last, is still green, and (100, 80) just beyond it is
    // background.
    EXPECT_EQ(picture[79 * kPictureWidth + 99], green);
    EXPECT_NE(picture[80 * kPictureWidth + 100], green);
    // With "Rescale" dragging does nothing and the image fills the frame.
    dialog.rescaleBox().setChecked(true);
    // With Rescale on, a drag leaves the origin where it was and the image is stretched to cover
    // every frame pixel.
    c.pressAt(QPoint(300, 300));
    c.moveTo(QPoint(100, 100));
    c.release();
    EXPECT_EQ(c.origin(), frame.topLeft());
    picture = dialog.picture();
    EXPECT_EQ(picture[0], green);
    EXPECT_EQ(picture[kPicturePixels - 1], green);
}

TEST_F(SchemeImageTest, PictureOfTheDialog) {
    // A 900x500 image, larger than the frame.
    const QString path = makeImage("split.png", 900, 500);
    for (Language language : {Language::English, Language::Russian}) {
        SetLanguage(language);
        SchemeImageDialog dialog(path);
        ASSERT_TRUE(dialog.load());
        // A negative slider value zooms out, so the picture shows more of the large image.
        dialog.slider().setValue(-300);
        Screenshot(dialog, language == Language::English ? "scheme_image_dialog_en"
                                                         : "scheme_image_dialog_ru");
        // Hidden before the next language's dialog is made and pictured.
        dialog.hide();
    }
}

}  // namespace
}  // namespace tandrel::gui::testing
