// The shell's smaller parts: the command line, the single running copy, the
// recent databases and the key bits.
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include "app/RecentFiles.h"
#include "app/SingleInstance.h"
#include "app/StartOptions.h"
#include "common/KeyFlags.h"
#include "gui/support/gui_fixture.h"

namespace tandrel::gui::testing {
namespace {

using ShellPartsTest = GuiTest;

// Each case checks the whole parse result. A failure must give no value and leave a non-empty
// error. A success must match the database, screenshot and select strings exactly. Empty arguments
// parse with all three strings empty, and a lone positional argument becomes the database. The
// rejected cases are "--lang de", an option with no value after it, a select path that does not
// start at a unit, an unknown option and two databases.
TEST_F(ShellPartsTest, CommandLines) {
    struct Case {
        QStringList args;
        bool ok;
        QString database;
        QString screenshot;
        QString select;
    };
    const std::vector<Case> cases = {
        {{}, true, "", "", ""},
        {{"plant.tdf"}, true, "plant.tdf", "", ""},
        {{"--lang", "ru", "--screenshot", "a.png", "--select", "unit:P1/point:2", "db.tdf"},
         true,
         "db.tdf",
         "a.png",
         "unit:P1/point:2"},
        {{"--lang", "de"}, false, "", "", ""},
        {{"--screenshot"}, false, "", "", ""},
        {{"--select", "point:2"}, false, "", "", ""},
        {{"--bogus"}, false, "", "", ""},
        {{"a.tdf", "b.tdf"}, false, "", "", ""},
    };
    for (const Case& c : cases) {
        QString error;
        const auto options = ParseStartOptions(c.args, error);
        // ASSERT rather than EXPECT, so a wrong result stops the test before `options` is
        // dereferenced while empty; the joined arguments name the failing case.
        ASSERT_EQ(options.has_value(), c.ok) << c.args.join(' ').toStdString();
        if (!c.ok) {
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        EXPECT_EQ(options->database, c.database);
        EXPECT_EQ(options->screenshot, c.screenshot);
        EXPECT_EQ(options->select, c.select);
    }
    QString error;
    // These results are dereferenced unchecked, so each argument list here must parse. "1280x800"
    // becomes QSize(1280, 800), and leaving out --size leaves an invalid QSize.
    EXPECT_EQ(ParseStartOptions({"--lang", "ru"}, error)->language, Language::Russian);
    EXPECT_EQ(ParseStartOptions({"--size", "1280x800"}, error)->size, QSize(1280, 800));
    EXPECT_FALSE(ParseStartOptions({}, error)->size.isValid());
    // Every bad size must be refused with an error that quotes the refused text. Clearing `error`
    // each round stops a message from an earlier value from satisfying the check.
    for (const char* bad : {"1280", "1280x", "x800", "wide", "1280x800x2", "320x200", "-1x800"}) {
        error.clear();
        EXPECT_FALSE(ParseStartOptions({"--size", bad}, error)) << bad;
        EXPECT_TRUE(error.contains(QString::fromLatin1(bad))) << error.toStdString();
    }
    // One step per "kind:value" segment, so four here. Skipping the point between unit and measure
    // gives an empty list, not the steps before the gap.
    EXPECT_EQ(ParseSelectPath("unit:A/point:B/measure:C/data:4").size(), 4);
    EXPECT_TRUE(ParseSelectPath("unit:A/measure:C").isEmpty());
    // A unit's scheme or route ends the path.
    for (const char* path : {"unit:A/scheme:LAYOUT", "unit:1/route:2"}) {
        const QList<SelectStep> steps = ParseSelectPath(QString::fromLatin1(path));
        ASSERT_EQ(steps.size(), 2) << path;
        EXPECT_EQ(steps[0].kind, QStringLiteral("unit"));
    }
    // A scheme with no unit above it, anything after a scheme, and a route under a point all make
    // the whole path invalid.
    for (const char* path : {"scheme:S", "unit:A/scheme:S/point:P", "unit:A/point:P/route:R"})
        EXPECT_TRUE(ParseSelectPath(QString::fromLatin1(path)).isEmpty()) << path;
}

// The hold belongs to the object: a second object on the same folder fails while the first lives.
// Once the first is destroyed, a retry on the same second object succeeds.
TEST_F(ShellPartsTest, OnlyOneCopyRunsAtATime) {
    const QString folder = QString::fromStdString(dir.path().string());
    auto first = std::make_unique<SingleInstance>(folder);
    ASSERT_TRUE(first->acquire());
    SingleInstance second(folder);
    EXPECT_FALSE(second.acquire());
    first.reset();
    EXPECT_TRUE(second.acquire());
}

// Only present.tdf is written to disk; the two missing names are added to the list but never
// created, so prune must drop exactly those two.
TEST_F(ShellPartsTest, RecentListDropsDatabasesThatAreGone) {
    tandrel::testing::writeFile(dir.file("present.tdf"), {0});
    {
        RecentFiles recent;
        for (const char* name : {"missing2.tdf", "present.tdf", "missing1.tdf"})
            recent.add(file(name));
        ASSERT_EQ(recent.entries().size(), 3);
        recent.prune();
        EXPECT_EQ(recent.entries(), QStringList{file("present.tdf")});
    }
    // The pruned list is what the next run sees; a fifth database pushes the oldest out.
    RecentFiles again;
    EXPECT_EQ(again.entries(), QStringList{file("present.tdf")});
    // One entry survives the prune, so four more make five. The newest goes to the front, so
    // "3.tdf", added last, comes first.
    for (int i = 0; i < 4; ++i) again.add(file(std::to_string(i) + ".tdf"));
    EXPECT_EQ(again.entries().size(), RecentFiles::kSize);
    EXPECT_EQ(again.entries().first(), file("3.tdf"));
}

// ApplyKeyPress ORs the pressed key's bit into the bits gathered so far. Left then Right keeps
// both. Return and keypad Enter both give kEnter. Alt+S has its own bit. A key with no bit, such
// as A, leaves the bits as they were. For example, kRight|kPageDown|kShift plus a plain PageUp
// gives kRight|kPageUp.
TEST_F(ShellPartsTest, KeyBits) {
    using namespace keyflag;
    struct Case {
        uint32_t before;
        int key;
        Qt::KeyboardModifiers modifiers;
        uint32_t after;
    };
    const std::vector<Case> cases = {
        {0, Qt::Key_Left, Qt::NoModifier, kLeft},
        {kLeft, Qt::Key_Up, Qt::NoModifier, kLeft | kUp},
        {kLeft, Qt::Key_Right, Qt::NoModifier, kLeft | kRight},
        {0, Qt::Key_Down, Qt::NoModifier, kDown},
        {0, Qt::Key_Return, Qt::NoModifier, kEnter},
        {0, Qt::Key_Enter, Qt::KeypadModifier, kEnter},
        {0, Qt::Key_Delete, Qt::NoModifier, kDelete},
        {0, Qt::Key_Insert, Qt::NoModifier, kInsert},
        {0, Qt::Key_F2, Qt::NoModifier, kF2},
        {0, Qt::Key_F3, Qt::NoModifier, kF3},
        // A page key keeps the arrows of the same tick and replaces only an
        // earlier page key and its Shift.
        {kLeft | kF2, Qt::Key_PageUp, Qt::NoModifier, kLeft | kF2 | kPageUp},
        {kLeft, Qt::Key_PageDown, Qt::ShiftModifier, kLeft | kPageDown | kShift},
        {kRight | kPageDown | kShift, Qt::Key_PageUp, Qt::NoModifier, kRight | kPageUp},
        {kLeft, Qt::Key_S, Qt::AltModifier, kLeft | kAltS},
        {0, Qt::Key_Left, Qt::AltModifier, 0},  // a system key
        {kUp, Qt::Key_A, Qt::NoModifier, kUp},
    };
    // The key code in the failure message tells the cases apart.
    for (const Case& c : cases)
        EXPECT_EQ(ApplyKeyPress(c.before, c.key, c.modifiers), c.after) << c.key;
}

// The filter sits on the application, so it sees each key press before the receiving widget does.
// It records Left even though the line edit consumes arrows, and it records Alt+S sent to the
// window.
TEST_F(ShellPartsTest, TheFilterRecordsKeysWhicheverWidgetTakesThem) {
    KeyFlagsFilter filter;
    qApp->installEventFilter(&filter);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit(&window);  // takes the keys itself
    layout->addWidget(edit);
    // Clears bits that earlier events may have left before the two presses are sent.
    TakeKeyFlags();
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QApplication::sendEvent(edit, &left);
    QKeyEvent altS(QEvent::KeyPress, Qt::Key_S, Qt::AltModifier);
    QApplication::sendEvent(&window, &altS);
    // Removed before the check, so no later event can add bits.
    qApp->removeEventFilter(&filter);
    EXPECT_EQ(TakeKeyFlags(), keyflag::kLeft | keyflag::kAltS);
    // TakeKeyFlags hands back the bits and resets them, so KeyFlags reads zero afterwards.
    EXPECT_EQ(KeyFlags(), 0u);
}

}  // namespace
}  // namespace tandrel::gui::testing
