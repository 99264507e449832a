// The data filter pane and the settings dialog over a plant database.
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTimeEdit>
#include <QTreeWidget>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "app/MainWindow.h"
#include "common/CommandRouter.h"
#include "common/CommandTable.h"
#include "common/DialogRunner.h"
#include "common/GuiText.h"
#include "gui/support/gui_fixture.h"
#include "navigation/FilterPane.h"
#include "navigation/TreeModel.h"
#include "navigation/TreePane.h"
#include "platform/CodePage1251.h"
#include "properties/SettingsDialog.h"
#include "storage/Database.h"
#include "strings/CommandIds.h"
#include "view/MainView.h"

namespace tandrel::gui::testing {
namespace {

// Fixture that points the program's config directory at the test's temporary directory, builds a
// plant database there and opens it in a main window, so every test starts from the same freshly
// built file and window.
class SettingsFilterTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        // The previous value is copied only when the variable exists, so TearDown can put it back
        // afterwards.
        if (const char* old = std::getenv("TANDREL_CONFIG_DIR")) oldConfigDir = old;
        // Set before the window starts, so settings the program reads or saves go to the temporary
        // directory; the final argument 1 replaces any value already there.
        setenv("TANDREL_CONFIG_DIR", dir.path().c_str(), 1);
        // ASSERT stops the test here, before a window is opened on a database the helper failed to
        // build.
        ASSERT_EQ(MakePlantDatabase(dir.file("plant.tdf")), "");
        window = StartWindow(file("plant.tdf"));
    }
    void TearDown() override {
        // Both hooks are cleared before the window goes, so no later dialog can run a lambda that
        // captured a finished test's locals.
        SetDialogHook({});
        SettingsDialog::SetGlidInputHook({});
        // The window is destroyed before the language and config directory are restored, so its
        // shutdown still sees the test's own settings.
        window.reset();
        SetLanguage(Language::English);
        setenv("TANDREL_CONFIG_DIR", oldConfigDir.c_str(), 1);
        GuiTest::TearDown();
    }
    // The pane is reached through a reference cast, which holds only if filterPane() really refers
    // to a FilterPane.
    FilterPane& pane() { return static_cast<FilterPane&>(window->filterPane()); }
    DbSettings& db() { return window->document().settings(); }
    // Nodes of a kind in the whole tree as the tree pane shows it.
    int CountNodes(uint16_t kind, const QModelIndex& parent = {}) {
        // Depth-first walk over the tree pane's model: each row below parent is tested and then
        // searched itself, while parent is not counted; one data set holding one data set under
        // the root gives 2.
        TreeModel& model = window->treePane().model();
        int n = 0;
        for (int r = 0; r < model.rowCount(parent); ++r) {
            const QModelIndex i = model.index(r, 0, parent);
            if (model.tree().info(model.nodeOf(i)).kind == kind) ++n;
            n += CountNodes(kind, i);
        }
        return n;
    }
    QString LogText() {
        QFile f(file("plant.track"));
        // A missing log file gives an empty text, so contains() checks fail rather than crash.
        if (!f.open(QIODevice::ReadOnly)) return {};
        return FromUtf8(cp1251::ToUtf8(f.readAll().toStdString()));  // the log is in code page 1251
    }
    // Runs a command whose dialog the step fills in and closes.
    void RunWithDialog(int command, std::function<void(SettingsDialog&)> step) {
        int runs = 0;
        // The hook counts its runs; an ASSERT inside it leaves only the lambda, so the count check
        // after the command still reports a missing dialog.
        SetDialogHook([&](QDialog& dialog) {
            ++runs;
            auto* settings = qobject_cast<SettingsDialog*>(&dialog);
            ASSERT_NE(settings, nullptr);
            step(*settings);
        });
        EXPECT_TRUE(window->commands().trigger(command));
        // Cleared before the count is checked, so a failed expectation leaves no hook behind for
        // the next command.
        SetDialogHook({});
        // Exactly one dialog must have opened: zero means the command showed none, two means it
        // reopened.
        EXPECT_EQ(runs, 1);
    }

    std::unique_ptr<MainWindow> window;
    std::string oldConfigDir;
};

// ---- Data filter ----------------------------------------------------------------------

TEST_F(SettingsFilterTest, PaneShowsTheDatabaseFilter) {
    // Two time-window ends come first, then the type boxes that the later tests address as items 2
    // to 10.
    ASSERT_EQ(pane().tree().topLevelItemCount(), 11);
    for (size_t i = 0; i < kFilterItems.size(); ++i) {
        SCOPED_TRACE(i);
        QTreeWidgetItem* item = pane().item(static_cast<int>(i));
        EXPECT_EQ(item->text(0), FromUtf8(FilterItemLabel(db(), kFilterItems[i])));
        // In the freshly built database neither end of the time window is in force, while every
        // type box is ticked.
        EXPECT_EQ(item->checkState(0), i < 2 ? Qt::Unchecked : Qt::Checked);
        EXPECT_FALSE(item->icon(0).isNull());
    }
    // The label of an end starts with a fixed text and a space, followed by the bound as it is
    // set.
    EXPECT_TRUE(pane().item(0)->text(0).startsWith(Tr(681) + QStringLiteral(" ")));
    EXPECT_EQ(pane().item(2)->text(0), Tr(179));

    // A rebuild of the tree shows the filter as the database now holds it.
    db().filterMask = kFilterEndInForce | kFilterSpectra;
    window->FillTree({});
    EXPECT_EQ(pane().item(1)->checkState(0), Qt::Checked);
    EXPECT_EQ(pane().item(2)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(pane().item(6)->checkState(0), Qt::Checked);
}

TEST_F(SettingsFilterTest, EachBoxChangesOnlyItsOwnBit) {
    // Manual entry and types 7..9 have no box; a toggle must keep them.
    for (size_t i = 0; i < kFilterItems.size(); ++i) {
        SCOPED_TRACE(i);
        // Every round starts from all types and a fresh fill, so XOR with the item's value
        // isolates its bit: toggling a ticked box clears just that bit, and bits with no box stay
        // set.
        db().filterMask = kFilterAllTypes;
        pane().Fill();
        QTreeWidgetItem* item = pane().item(static_cast<int>(i));
        const bool wasChecked = item->checkState(0) == Qt::Checked;
        item->setCheckState(0, wasChecked ? Qt::Unchecked : Qt::Checked);
        // The toggle is written through to the database at once, with no apply step.
        EXPECT_EQ(db().filterMask, kFilterAllTypes ^ kFilterItems[i].value);
        EXPECT_TRUE(window->document().IsModified());
        // The flag is cleared so the next round's modified check proves its own toggle.
        window->document().SetModified(false);
    }
    // Mask and pane are put back so the window is left as SetUp built it.
    db().filterMask = kFilterAllTypes;
    pane().Fill();
}

TEST_F(SettingsFilterTest, BoxesAndCommandsHideAndShowDataSets) {
    // Baseline counts, taken while every type is shown.
    const int dataSets = CountNodes(kNodeDataSet);
    const int measures = CountNodes(kNodeMeasure);
    ASSERT_EQ(dataSets, 4);
    // Unticking every type hides every data set; the structure stays.
    ASSERT_TRUE(window->commands().trigger(cmd::kFilterRemoveAll));
    EXPECT_EQ(db().filterMask, 0u);
    EXPECT_EQ(CountNodes(kNodeDataSet), 0);
    EXPECT_EQ(CountNodes(kNodeMeasure), measures);
    // Items 2 to 10 are the type boxes; removing all types unticks each one of them.
    for (int i = 2; i < 11; ++i) EXPECT_EQ(pane().item(i)->checkState(0), Qt::Unchecked);

    // One type back at a time: each data set comes back with exactly one of them.
    int shownByOne = 0;
    // The sum over single-type rounds equals the total only if every data set is shown by exactly
    // one type: a data set under two types would push it above, one under none would leave it
    // below.
    for (int i = 2; i < 11; ++i) {
        pane().item(i)->setCheckState(0, Qt::Checked);
        shownByOne += CountNodes(kNodeDataSet);
        pane().item(i)->setCheckState(0, Qt::Unchecked);
    }
    EXPECT_EQ(shownByOne, dataSets);

    ASSERT_TRUE(window->commands().trigger(cmd::kFilterSelectAll));
    EXPECT_EQ(db().filterMask, kFilterAllTypes);
    EXPECT_EQ(CountNodes(kNodeDataSet), dataSets);
    EXPECT_EQ(CountNodes(kNodeMeasure), measures);
}

TEST_F(SettingsFilterTest, TimeWindowFromTheDateDialog) {
    // The log level is raised before any bound changes; the last check of this test reads the log
    // text.
    db().logLevel = 3;
    const int dataSets = CountNodes(kNodeDataSet);
    const int measures = CountNodes(kNodeMeasure);
    // Helper for one dialog round: the hook fills in the calendar and time and presses OK, and
    // EditBound's return says whether the bound was taken.
    const auto setBound = [&](FilterBound bound, QDate date, QTime time, bool expectAccepted) {
        int runs = 0;
        SetDialogHook([&](QDialog& dialog) {
            ++runs;
            auto* d = qobject_cast<FilterDateDialog*>(&dialog);
            ASSERT_NE(d, nullptr);
            d->findChild<QCalendarWidget*>()->setSelectedDate(date);
            d->findChild<QTimeEdit*>()->setTime(time);
            d->accept();
        });
        EXPECT_EQ(pane().EditBound(bound), expectAccepted);
        SetDialogHook({});
        EXPECT_EQ(runs, 1);
    };
    // A click on the label of an end opens the dialog; Cancel changes nothing.
    int opened = 0;
    SetDialogHook([&](QDialog& dialog) {
        ++opened;
        EXPECT_EQ(dialog.windowTitle(), Tr(153));
        dialog.reject();
    });
    // The click is emitted as the tree's signal, as a user's click on the start label would raise
    // it.
    Q_EMIT pane().tree().itemClicked(pane().item(0), 0);
    SetDialogHook({});
    EXPECT_EQ(opened, 1);
    // Rejecting the dialog left the start unset.
    EXPECT_FALSE(ReadFilterBound(db(), FilterBound::Start).isSet());

    setBound(FilterBound::Start, QDate(2030, 1, 2), QTime(10, 0, 0), true);
    EXPECT_EQ(ReadFilterBound(db(), FilterBound::Start), (FilterTime{2030, 1, 2, 10, 0, 0}));
    EXPECT_TRUE(pane().item(0)->text(0).contains(QStringLiteral("10:00:00")));
    // A date alone does not put the window in force.
    EXPECT_EQ(CountNodes(kNodeDataSet), dataSets);
    // Ticking the start box puts the window in force; a start in 2030 lies after every data set,
    // so all of them disappear.
    pane().item(0)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(CountNodes(kNodeDataSet), 0);
    EXPECT_EQ(CountNodes(kNodeMeasure), measures);  // measures never fall to the window

    // An end before the start is refused and the dialog stays open.
    messages.clear();
    setBound(FilterBound::End, QDate(2029, 12, 31), QTime(0, 0, 0), false);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Error);
    EXPECT_FALSE(ReadFilterBound(db(), FilterBound::End).isSet());

    // Moving the start back to 2020 lets every data set in again while the box stays ticked.
    setBound(FilterBound::Start, QDate(2020, 1, 1), QTime(0, 0, 0), true);
    EXPECT_EQ(CountNodes(kNodeDataSet), dataSets);
    EXPECT_TRUE(LogText().contains(QStringLiteral("Set new start filter time as")));
}

TEST_F(SettingsFilterTest, ScreenshotOfThePane) {
    // One type box is unticked so the picture shows both ticked and unticked boxes.
    pane().item(4)->setCheckState(0, Qt::Unchecked);
    window->resize(1100, 760);
    Screenshot(*window, "filter-en");
}

// ---- Settings --------------------------------------------------------------------------

TEST_F(SettingsFilterTest, ProgramSettingsApplyWritesTheFile) {
    // The path follows TANDREL_CONFIG_DIR, which SetUp pointed at the temporary directory.
    const std::string cfg = ProgramSettings::ConfigFilePath();
    RunWithDialog(cmd::kProgramSettings, [&](SettingsDialog& d) {
        // In program mode the change-ID button is hidden; the database dialog shows it.
        EXPECT_FALSE(d.changeIdButton().isVisibleTo(&d));
        // The colour is stored with red in the low byte: "#123456" has red 0x12, green 0x34 and
        // blue 0x56, which becomes 0x563412.
        EXPECT_TRUE(d.setValueText(setting::kColor + kColorAxes, QStringLiteral("#123456")));
        EXPECT_TRUE(d.setValueText(setting::kSize + kSizeAxesWidth, QStringLiteral("7")));
        // 11 is refused and the width keeps 7, as the reread file shows.
        EXPECT_FALSE(d.setValueText(setting::kSize + kSizeAxesWidth, QStringLiteral("11")));
        EXPECT_TRUE(d.setValueText(setting::kByte + 2, Tr(513)));
        // Live while the dialog is open.
        EXPECT_EQ(Settings().color(kColorAxes), 0x563412u);
        EXPECT_TRUE(Settings().changed());
        d.accept();
    });
    // A fresh object loaded from disk proves accept wrote the file; just after loading, changed()
    // is false.
    ProgramSettings reread;
    ASSERT_TRUE(reread.LoadFrom(cfg));
    EXPECT_EQ(reread.color(kColorAxes), 0x563412u);
    EXPECT_EQ(reread.size(kSizeAxesWidth), 7);
    EXPECT_TRUE(reread.showExchangeReport());
    EXPECT_FALSE(reread.changed());
}

TEST_F(SettingsFilterTest, ProgramSettingsCancelAndDefaults) {
    const std::string cfg = ProgramSettings::ConfigFilePath();
    Settings().setColor(kColorGrid, 0x010203);
    Settings().setSize(kSizeMeasureTypeFilter, 5);
    // Snapshot taken after the in-memory edits, so cancel is checked against them, not against
    // defaults.
    const ProgramSettings before = Settings();
    RunWithDialog(cmd::kProgramSettings, [&](SettingsDialog& d) {
        d.setValueText(setting::kColor + kColorAxes, QStringLiteral("#ff0000"));
        // Defaults also overwrite the unsaved axes colour typed just before.
        d.ResetToDefaults();
        EXPECT_EQ(d.valueText(setting::kColor + kColorGrid), QStringLiteral("#c0c0c0"));
        d.reject();
    });
    // A byte-for-byte compare over the whole block: reject restores every value, the pre-dialog
    // edits included.
    EXPECT_EQ(std::memcmp(Settings().bytes(), before.bytes(), ProgramSettings::kSize), 0);
    // Cancel writes no file at all.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(cfg)));

    RunWithDialog(cmd::kProgramSettings, [&](SettingsDialog& d) {
        d.ResetToDefaults();
        d.accept();
    });
    // Accepting defaults writes the file: the grid colour is back to its default while this size
    // keeps the value set before.
    ProgramSettings reread;
    ASSERT_TRUE(reread.LoadFrom(cfg));
    EXPECT_EQ(reread.color(kColorGrid), 0xC0C0C0u);
    EXPECT_EQ(reread.size(kSizeMeasureTypeFilter), 5);  // remembered, not a look
}

TEST_F(SettingsFilterTest, ChangedColoursRepaintThePlotLiveAndAfterApply) {
    window->resize(1100, 760);
    window->show();
    MainView& view = window->view();
    // A flat spectrum on channel A, drawn across the whole plot.
    AnalysisItem item;
    item.descriptor.measureType = kMeasureSpectrum;
    item.count = 200;
    item.x1 = 1000;
    item.channels = 1;
    item.mainChannel = 0;
    item.samples[0].assign(201, 0.37f);
    DrawState& s = view.state();
    // The draw state is reset first so no setting from the window's start alters the picture.
    s = DrawState{};
    s.displayMode = kDisplayOneCurve;
    s.zoomLength = item.count;
    s.items = {item};
    view.stateChanged();
    // The pixels of a colour in the plot, as the screen shows it now.
    const auto count = [&view](const QColor& colour) {
        // Each call grabs a fresh image, so the count reflects what the view paints at that
        // moment; only exact colour matches inside the plot rectangle count.
        const QImage image = view.grab().toImage();
        const QRect plot = view.hits().plotRect;
        int n = 0;
        for (int y = plot.top(); y <= plot.bottom(); ++y)
            for (int x = plot.left(); x <= plot.right(); ++x) n += image.pixelColor(x, y) == colour;
        return n;
    };
    const QColor green = FromColorRef(Settings().color(kColorChannelALine));
    const QColor magenta(255, 0, 255), blue(0, 0, 255);
    // The curve runs across the plot: at least a pixel a column.
    const int curve = view.hits().plotRect.width() - 4;
    ASSERT_GT(count(green), curve);

    RunWithDialog(cmd::kProgramSettings, [&](SettingsDialog& d) {
        ASSERT_TRUE(
            d.setValueText(setting::kColor + kColorChannelALine, QStringLiteral("#ff00ff")));
        // The streamed text is shown only when the check fails.
        EXPECT_GT(count(magenta), curve) << "the live preview keeps the old colour";
        EXPECT_EQ(count(green), 0);
        d.accept();
    });
    EXPECT_GT(count(magenta), curve) << "Apply keeps the old colour";

    // Cancel puts the colour back, and the picture follows.
    RunWithDialog(cmd::kProgramSettings, [&](SettingsDialog& d) {
        ASSERT_TRUE(
            d.setValueText(setting::kColor + kColorChannelALine, QStringLiteral("#0000ff")));
        EXPECT_GT(count(blue), curve);
        d.reject();
    });
    // After reject no blue is left and the accepted magenta is painted again.
    EXPECT_EQ(count(blue), 0);
    EXPECT_GT(count(magenta), curve);
}

TEST_F(SettingsFilterTest, AlarmLevelsSwitchIsKeptInTheSettingsFile) {
    // Three recordings of an overall level: a trend.
    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:PUMP-01/point:MNDE-V/measure:SLS-V")));
    const DrawState& s = window->view().state();
    // A trend is needed for the alarm levels command to be enabled.
    ASSERT_TRUE(s.trendOn);
    QAction* action = window->commands().action(cmd::kAlarmLevels);
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(action->isEnabled());
    EXPECT_TRUE(action->isChecked());
    EXPECT_TRUE(s.alarmLevelsOn);

    // One trigger switches the levels off in the view, the action and the program settings
    // together.
    EXPECT_TRUE(window->commands().trigger(cmd::kAlarmLevels));
    EXPECT_FALSE(action->isChecked());
    EXPECT_FALSE(s.alarmLevelsOn);
    EXPECT_FALSE(Settings().showAlarmLevels());
    EXPECT_TRUE(Settings().changed());
    EXPECT_TRUE(LogText().contains(QStringLiteral("Hide alarm levels")));

    // The next selection keeps the choice, and so does the settings file.
    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:PUMP-01/point:MNDE-V/measure:SLS-V")));
    EXPECT_FALSE(window->view().state().alarmLevelsOn);
    // The settings are saved explicitly here; the reread copy shows the switch reached the file.
    ASSERT_TRUE(Settings().Save());
    ProgramSettings reread;
    ASSERT_TRUE(reread.LoadFrom(ProgramSettings::ConfigFilePath()));
    EXPECT_FALSE(reread.showAlarmLevels());

    // Not a trend: nothing to switch.
    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:PUMP-01")));
    // The refresh recomputes enabled states for the new selection; a unit alone is no trend.
    window->commands().refresh();
    EXPECT_FALSE(action->isEnabled());
}

TEST_F(SettingsFilterTest, DatabaseSettingsLogAndCancel) {
    // A nonzero value the dialog is expected to correct to 0 as soon as it opens.
    db().unitsCalibration[0] = 7;  // as a damaged file might hold
    const int32_t harmonics = db().harmonicsCount;
    const QString important = Tr(879);
    RunWithDialog(cmd::kDatabaseSettings, [&](SettingsDialog& d) {
        EXPECT_TRUE(d.changeIdButton().isVisibleTo(&d));
        EXPECT_EQ(db().unitsCalibration[0], 0);
        EXPECT_EQ(d.valueText(setting::kDbByte + 0), Tr(678));
        EXPECT_TRUE(d.setValueText(setting::kDbByte + 8, important));
        // Edits apply to the database live: choosing that text for byte 8 sets the log level to 1
        // at once.
        EXPECT_EQ(db().logLevel, 1);
        EXPECT_TRUE(d.setValueText(setting::kDbInteger + 13, QStringLiteral("15")));
        EXPECT_EQ(db().harmonicsCount, 15);
        EXPECT_TRUE(d.setValueText(setting::kDbReal + 1, QStringLiteral("0.001")));
        EXPECT_DOUBLE_EQ(db().zeroDbLevel[1], 0.001);
        d.reject();
    });
    // Reject restores the edited values, yet the log keeps both the change line and the cancel
    // line.
    EXPECT_EQ(db().harmonicsCount, harmonics);
    EXPECT_NE(db().logLevel, 1);
    const QString log = LogText();
    EXPECT_TRUE(log.contains(QStringLiteral("Change DB parameter: ") + Tr(878) +
                             QStringLiteral("=") + important));
    EXPECT_TRUE(log.contains(QStringLiteral("Cancel change DB parameter(s)")));

    // The flag is cleared so that the accepted change alone is what sets it.
    window->document().SetModified(false);
    RunWithDialog(cmd::kDatabaseSettings, [&](SettingsDialog& d) {
        d.setValueText(setting::kDbInteger + 13, QStringLiteral("3"));
        d.accept();
    });
    EXPECT_EQ(db().harmonicsCount, 3);
    EXPECT_TRUE(window->document().IsModified());
}

TEST(GlidText, PrefixesAndDigits) {
    const struct {
        const char* text;
        std::optional<uint64_t> value;
    } cases[] = {
        {"h7B", 0x7B},
        {"0x7b", 0x7B},
        {"0X7B", 0x7B},
        {"0h7b", 0x7B},
        {"h0x7b", 0x7B},
        {"123", 123},
        {"0x8000000000000000", 0x8000000000000000ull},
        {"18446744073709551617", 1},  // wraps modulo 2^64
        {"12 3", std::nullopt},
        {"7B", std::nullopt},
        {"", std::nullopt},
        {"h", std::nullopt},
        {"0x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseGlidText(c.text), c.value) << c.text;
}

TEST_F(SettingsFilterTest, ChangeGlidRewritesTheFileAtOnce) {
    const int dataSets = CountNodes(kNodeDataSet);
    const int measures = CountNodes(kNodeMeasure);
    const Glid old = db().glid;
    // The hook hands out these four answers in order, one per ChangeGlid call: three refusals,
    // then the accepted value.
    std::deque<QString> typed{QStringLiteral("12 3"), QString::number(old),
                              QStringLiteral("0x8000000000000000"), QStringLiteral("0x7b")};
    SettingsDialog::SetGlidInputHook([&](const QString& current) -> std::optional<QString> {
        // The input box is offered the current ID as 16 zero-padded hex digits.
        EXPECT_EQ(current, FromUtf8(FormatText("0x%016llx", (unsigned long long)old)));
        const QString t = typed.front();
        typed.pop_front();
        return t;
    });
    RunWithDialog(cmd::kDatabaseSettings, [&](SettingsDialog& d) {
        for (int refused = 0; refused < 3; ++refused) EXPECT_FALSE(d.ChangeGlid());
        EXPECT_EQ(db().glid, old);
        ASSERT_EQ(messages.size(), 3u);
        // The text that does not parse gives an error; the unchanged ID and the top-bit value give
        // warnings.
        EXPECT_EQ(messages[0].icon, MessageIcon::Error);
        EXPECT_EQ(messages[1].icon, MessageIcon::Warning);
        EXPECT_EQ(messages[2].icon, MessageIcon::Warning);
        // The queued Yes answers the confirmation asked before the ID is changed.
        answers = {MessageAnswer::Yes};
        EXPECT_TRUE(d.ChangeGlid());
        EXPECT_TRUE(d.glidChanged());
        d.accept();
    });
    EXPECT_EQ(db().glid, 0x7Bu);
    // The new ID is written to the file at once, so the document is not left marked as modified.
    EXPECT_FALSE(window->document().IsModified());
    EXPECT_TRUE(LogText().contains(QStringLiteral("Change DB GLID, new GLID=0x000000000000007b")));

    // Opened again from disk, the database finds every object under its new ID.
    window.reset();
    window = StartWindow(file("plant.tdf"));
    EXPECT_EQ(db().glid, 0x7Bu);
    EXPECT_EQ(CountNodes(kNodeDataSet), dataSets);
    EXPECT_EQ(CountNodes(kNodeMeasure), measures);
}

TEST_F(SettingsFilterTest, ScreenshotsOfTheDialog) {
    for (const auto& [language, name] : {std::pair{Language::English, "settings-en"},
                                         std::pair{Language::Russian, "settings-ru"}}) {
        SetLanguage(language);
        // The dialog is built directly instead of through a command, so no hook is involved, and
        // the axes colour row is selected for the picture.
        SettingsDialog d(window->document(), SettingsDialog::Mode::Program, {}, window.get());
        d.grid().setCurrentItem(d.itemFor(setting::kColor + kColorAxes));
        Screenshot(d, name);
    }
    // English again before the database dialog, so its screenshot matches its English name.
    SetLanguage(Language::English);
    SettingsDialog d(window->document(), SettingsDialog::Mode::Database, {}, window.get());
    Screenshot(d, "settings-db-en");
}

}  // namespace
}  // namespace tandrel::gui::testing
