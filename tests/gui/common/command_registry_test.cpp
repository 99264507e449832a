// The commands that the features declare: every place of the ribbon and the
// application menu finds its command declared, with the text, picture and
// key the declaration gives; a rule is asked of the window's context; and
// the one row of dialog buttons closes its dialog the way it says.
#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/Ribbon.h"
#include "common/CommandRouter.h"
#include "common/DialogButtons.h"
#include "common/GuiText.h"
#include "common/RibbonLayout.h"
#include "gui/support/gui_fixture.h"
#include "strings/CommandIds.h"
#include "strings/StringIds.h"

namespace tandrel::gui::testing {
namespace {

class CommandRegistryTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        ASSERT_EQ(MakePlantDatabase(dir.file("plant.tdf")), "");
        window = StartWindow(file("plant.tdf"));
        ASSERT_TRUE(window->document().IsLoaded());
    }

    std::unique_ptr<MainWindow> window;
};

// The action shows what its declaration says (a recent database's entry
// carries the database's name instead of its label).
void ExpectAsDeclared(const QAction& action, int id) {
    const CommandSpec* spec = FindCommand(id);
    ASSERT_NE(spec, nullptr) << id << " is not declared";
    if (id < cmd::kRecentFirst || id >= cmd::kRecentFirst + cmd::kRecentCount) {
        EXPECT_EQ(action.text(), Tr(spec->label)) << id;
    }
    EXPECT_EQ(action.icon().isNull(), spec->icon[0] == '\0') << id;
    EXPECT_EQ(action.shortcut(), QKeySequence(QLatin1String(spec->shortcut))) << id;
    EXPECT_EQ(action.isCheckable(), spec->checkable) << id;
}

TEST_F(CommandRegistryTest, EveryPlaceOfTheRibbonAndTheMenuShowsADeclaredCommand) {
    Ribbon& ribbon = window->ribbon();
    CommandRouter& router = window->commands();
    const std::vector<RibbonCategory>& categories = RibbonCategories();
    ASSERT_EQ(static_cast<size_t>(ribbon.categoryCount()), categories.size());
    for (size_t c = 0; c < categories.size(); ++c)
        for (const RibbonGroup& group : categories[c].groups)
            for (const RibbonItem& item : group.items) {
                // A command that no feature declared would leave its place empty.
                EXPECT_FALSE(ribbon.buttonsFor(item.command).isEmpty()) << item.command;
                QAction* action = router.action(item.command);
                ASSERT_NE(action, nullptr) << item.command;
                ExpectAsDeclared(*action, item.command);
            }
    int entries = 0;
    for (QAction* a : ribbon.applicationMenu()->actions()) {
        if (!a->data().isValid()) continue;
        ExpectAsDeclared(*a, a->data().toInt());
        ++entries;
    }
    EXPECT_GE(entries, 8);
    // Every declared command has its one action, reachable by its id.
    for (const CommandSpec& spec : AllCommands()) {
        QAction* action = router.action(spec.id);
        ASSERT_NE(action, nullptr) << spec.id;
        EXPECT_EQ(action->data().toInt(), spec.id);
    }
}

TEST_F(CommandRegistryTest, ARuleIsAskedOfTheContextItIsGiven) {
    QWidget owner;
    CommandRouter router(&owner);
    bool allowed = false;
    bool on = false;
    int runs = 0;
    const CommandContext* asked = nullptr;
    // An id that is declared already keeps its row: the catalog does not grow.
    const size_t declared = AllCommands().size();
    router.declare({
        .spec = {cmd::kAlarmLevels, "", str::kOk, CommandArea::Display, "", "", true},
        .run = [&] { ++runs; },
        .enabled =
            [&](const CommandContext& c) {
                asked = &c;
                return allowed;
            },
        .checked = [&](const CommandContext&) { return on; },
    });
    EXPECT_EQ(AllCommands().size(), declared);
    EXPECT_NE(FindCommand(cmd::kAlarmLevels)->label, unsigned{str::kOk});
    QAction* action = router.action(cmd::kAlarmLevels);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), Tr(FindCommand(cmd::kAlarmLevels)->label));

    // Without a context no rule can say yes: nothing runs.
    allowed = true;
    router.refresh();
    EXPECT_FALSE(action->isEnabled());
    EXPECT_FALSE(router.trigger(cmd::kAlarmLevels));
    EXPECT_EQ(runs, 0);

    CommandContext context;
    router.setContext(&context);
    struct Case {
        bool allowed, on;
    };
    for (const Case& c : {Case{true, false}, Case{true, true}, Case{false, true}}) {
        allowed = c.allowed;
        on = c.on;
        router.refresh();
        EXPECT_EQ(action->isEnabled(), c.allowed);
        EXPECT_EQ(action->isChecked(), c.on);
        EXPECT_EQ(asked, &context);
        const int before = runs;
        EXPECT_EQ(router.trigger(cmd::kAlarmLevels), c.allowed);
        EXPECT_EQ(runs, before + (c.allowed ? 1 : 0));
    }
    router.setContext(nullptr);
    router.refresh();
    EXPECT_FALSE(action->isEnabled());
}

TEST(DialogButtonsTest, TheRowClosesItsDialogAsItsButtonSays) {
    struct Case {
        bool form;
        unsigned rejectText;
        bool pressAccept;
        int result;
    };
    const Case cases[] = {
        {false, str::kCancel, true, QDialog::Accepted},
        {false, str::kCancel, false, QDialog::Rejected},
        {true, str::kCancel, true, QDialog::Accepted},
        {true, str::kCancel, false, QDialog::Rejected},
        {false, 0, true, QDialog::Accepted},
    };
    for (const Case& c : cases) {
        QDialog dialog;
        DialogButtons buttons{};
        int place = -1;
        if (c.form) {
            auto* layout = new QFormLayout(&dialog);
            buttons = AddDialogButtons(dialog, layout, str::kApply, c.rejectText);
            place = layout->indexOf(buttons.box);
        } else {
            auto* layout = new QVBoxLayout(&dialog);
            buttons = AddDialogButtons(dialog, layout, str::kApply, c.rejectText);
            place = layout->indexOf(buttons.box);
        }
        EXPECT_GE(place, 0) << "the row is under the dialog's fields";
        ASSERT_NE(buttons.accept, nullptr);
        EXPECT_EQ(buttons.accept->text(), Tr(str::kApply));
        EXPECT_EQ(buttons.reject != nullptr, c.rejectText != 0);
        EXPECT_EQ(buttons.box->buttons().size(), c.rejectText ? 2 : 1);
        if (buttons.reject) {
            EXPECT_EQ(buttons.reject->text(), Tr(c.rejectText));
        }
        dialog.setResult(-1);
        (c.pressAccept ? buttons.accept : buttons.reject)->click();
        EXPECT_EQ(dialog.result(), c.result);
    }
}

}  // namespace
}  // namespace tandrel::gui::testing
