// Undo and redo from the window: every kind of edit, through its command or
// the property pane, is taken back to the very bytes of the table files and
// made again; a save ends the history; No to the closing question takes back
// what the question names; the Edit menu names the step it would take.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <fstream>
#include <iterator>

#include "app/MainWindow.h"
#include "app/Ribbon.h"
#include "common/CommandRouter.h"
#include "common/CommandTable.h"
#include "common/GuiText.h"
#include "common/PropertyGrid.h"
#include "editing/ChoiceTree.h"
#include "editing/DocumentStore.h"
#include "editing/EditHistory.h"
#include "editing/IdentDialog.h"
#include "editing/SchemePointDialog.h"
#include "gui/support/gui_fixture.h"
#include "navigation/TreeModel.h"
#include "navigation/TreePane.h"
#include "properties/PropertyPane.h"
#include "storage/Database.h"
#include "strings/StringIds.h"

namespace tandrel::gui::testing {
namespace {

// Copies the unsigned bytes into a char vector, the same type as the raw struct bytes gathered in
// Tables.
std::vector<char> FileBytes(const std::string& path) {
    const std::vector<uint8_t> bytes = tandrel::testing::readFile(path);
    return {bytes.begin(), bytes.end()};
}

// Every table file past its header (the time of the last close), read from
// the disk, with the index entries the open tables hold and the settings.
struct Tables {
    // One vector per table, in Table order.
    std::vector<std::vector<char>> files;
    // Each table's in-memory index entries as raw bytes, one after another, so a change that has
    // not reached the file still shows.
    std::vector<std::vector<char>> entries;
    std::vector<char> settings;
    // The defaulted comparison covers files, entries and settings, so a change in any one of them
    // makes two images differ.
    bool operator==(const Tables&) const = default;
};

class UndoTest : public PlantWindowTest {
  protected:
    // Walks every table index from 0 up to kTableCount. The first 16 bytes are dropped only when
    // the file holds at least that many; a shorter file is compared whole.
    Tables Image() {
        Tables t;
        for (int i = 0; i < kTableCount; ++i) {
            CTableFile& table = doc().table(static_cast<Table>(i));
            std::vector<char> bytes = FileBytes(table.path());
            if (bytes.size() >= 16) bytes.erase(bytes.begin(), bytes.begin() + 16);
            t.files.push_back(std::move(bytes));
            std::vector<char> entries;
            // Entries 0 up to count(), each copied as sizeof(IndexEntry) raw bytes.
            for (uint32_t k = 0; k < table.count(); ++k) {
                const auto* e = reinterpret_cast<const char*>(table.GetIndexEntry(k));
                entries.insert(entries.end(), e, e + sizeof(IndexEntry));
            }
            t.entries.push_back(std::move(entries));
        }
        const auto* s = reinterpret_cast<const char*>(&doc().settings());
        t.settings.assign(s, s + sizeof(DbSettings));
        return t;
    }
    bool Trigger(int id) { return window->commands().trigger(id); }
    // Counts Data entries from index 1 up, skipping entry 0. An entry counts when its flags are
    // nonzero and its first id is kFreeDataUnit; each true comparison adds 1.
    int FreeDataSets() {
        CTableFile& data = doc().table(Table::Data);
        int n = 0;
        for (uint32_t k = 1; k < data.count(); ++k)
            n += data.GetIndexEntry(k)->flags && data.GetIndexEntry(k)->ids[0] == kFreeDataUnit;
        return n;
    }
    DatabaseTree& tree() { return window->treePane().model().tree(); }
    // Selects the first node of the kind under the node of the path.
    bool SelectUnder(const char* path, uint16_t kind) {
        if (!window->SelectPath(QString::fromLatin1(path))) return false;
        std::vector<NodeId> todo = {window->treePane().currentNode()};
        while (!todo.empty()) {
            const NodeId id = todo.front();
            todo.erase(todo.begin());
            if (tree().info(id).kind == kind) {
                window->FillTree(tree().AddressOf(id));
                window->DispatchSelection();
                return true;
            }
            for (NodeId child : tree().children(id)) todo.push_back(child);
        }
        return false;
    }
    // Looks the row up by its translated label and sets the value as if the user typed it; returns
    // what setValueFromUser reports.
    bool SetProperty(unsigned labelId, const QVariant& value) {
        PropertyGrid& grid = window->propertyPane().grid();
        return grid.setValueFromUser(grid.find(Tr(labelId)), value);
    }
};

// A dialog step for the copy commands. The reference dynamic_cast throws std::bad_cast if the
// dialog is not a CIdentDlg; otherwise it types the name and clicks apply.
std::function<void(QDialog&)> Type(const char* text) {
    return [text](QDialog& dialog) {
        auto& ident = dynamic_cast<CIdentDlg&>(dialog);
        ident.identifierEdit()->setText(QString::fromLatin1(text));
        ident.applyButton()->click();
    };
}

struct EditCase {
    const char* name;
    const char* path;
    uint16_t kind;  // the node to select under the path; 0: the path's own
    int command;    // 0: an edit of the property pane
    // Empty when the command shows no dialog.
    std::function<void(QDialog&)> dialog;
    unsigned row = 0;  // the property's label and its new value
    // For a pane edit, nullptr makes the test use Tr(268) as the value.
    const char* value = "";
};

// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<EditCase> kEdits = {
    {"AddUnit", "unit:FAN-02", 0, cmd::kAddUnit, {}},
    {"AddPoint", "unit:FAN-02", 0, cmd::kAddPoint, {}},
    {"AddMeasure", "unit:PUMP-01/point:MNDE-V", 0, cmd::kAddMeasure, {}},
    {"AddRoute", "unit:PUMP-01", 0, cmd::kAddRoute, {}},
    {"AddScheme", "unit:PUMP-01", 0, cmd::kAddScheme, {}},
    {"CopyUnit", "unit:PUMP-01", 0, cmd::kCopyUnit, Type("PUMP-09")},
    {"CopyPoint", "unit:PUMP-01/point:MNDE-V", 0, cmd::kCopyPoint, Type("MNDE-X")},
    {"CopyMeasure", "unit:PUMP-01/point:MNDE-V/measure:SLS-V", 0, cmd::kCopyMeasure, Type("SLS-X")},
    {"CopyRoute", "unit:PUMP-01", kNodeRoute, cmd::kCopyRoute, Type("R-COPY")},
    {"CopyScheme", "unit:PUMP-01", kNodeScheme, cmd::kCopyScheme, Type("S-COPY")},
    {"DeleteUnit", "unit:PUMP-01", 0, cmd::kDeleteUnit, {}},
    {"DeletePoint", "unit:PUMP-01/point:MNDE-V", 0, cmd::kDeletePoint, {}},
    {"DeleteMeasure", "unit:PUMP-01/point:MNDE-V/measure:SLS-V", 0, cmd::kDeleteMeasure, {}},
    {"DeleteRoute", "unit:PUMP-01", kNodeRoute, cmd::kDeleteRoute, {}},
    {"DeleteScheme", "unit:PUMP-01", kNodeScheme, cmd::kDeleteScheme, {}},
    {"PlacePoints", "unit:PUMP-01", kNodeScheme, cmd::kAssignSchemePoints,
     [](QDialog& d) {
         // Clears every check and then checks the first top-level item, so the result does not
         // depend on what the dialog had checked before.
         auto& dialog = dynamic_cast<CSelectPointDlg&>(d);
         dialog.deselectAllButton()->click();
         dialog.tree()->topLevelItem(0)->setCheckState(0, Qt::Checked);
         dialog.applyButton()->click();
     }},
    {"RemovePlacement", "unit:PUMP-01", kNodeSchemePoint, cmd::kRemoveSchemePoint, {}},
    {"RenameUnit", "unit:PUMP-01", 0, 0, {}, 204, "PUMP-77"},
    {"AlarmSettings", "unit:PUMP-01/point:MNDE-V/measure:SLS-V", 0, 0, {}, 266, nullptr},
    {"DeleteDataSet", "unit:PUMP-01/point:MNDE-V/measure:SLS-V/data:1", 0, cmd::kDeleteData, {}},
    {"DeleteFreeData", "free", 0, cmd::kDeleteAllFreeData, {}},
};

class UndoEachEdit : public UndoTest, public ::testing::WithParamInterface<EditCase> {};

// Select, take an image, make one edit, then undo, redo and undo again. Each time, the image must
// match the one taken before or after the edit byte for byte. Undo is disabled again after the
// single undo, because only one step existed.
TEST_P(UndoEachEdit, UndoGivesBackTheTablesByteForByteAndRedoMakesTheEditAgain) {
    const EditCase& c = GetParam();
    if (c.kind)
        ASSERT_TRUE(SelectUnder(c.path, c.kind)) << c.path;
    else
        ASSERT_TRUE(window->SelectPath(QString::fromLatin1(c.path))) << c.path;
    const Tables before = Image();
    // A freshly opened window has no history yet.
    EXPECT_FALSE(window->commands().action(cmd::kUndo)->isEnabled());
    // Answers Yes to any confirmation the edit asks, such as a deletion's.
    answers = {MessageAnswer::Yes};
    if (c.command) {
        if (c.dialog) steps = {c.dialog};
        ASSERT_TRUE(Trigger(c.command));
    } else {
        // A pane edit is only a change once kSaveProperties writes it.
        ASSERT_TRUE(SetProperty(c.row, c.value ? QString::fromLatin1(c.value) : Tr(268)));
        ASSERT_TRUE(Trigger(cmd::kSaveProperties));
    }
    const Tables after = Image();
    // Without a real change, the later equality checks would pass even if undo did nothing.
    ASSERT_FALSE(after == before) << "the edit changed nothing";
    ASSERT_TRUE(window->commands().action(cmd::kUndo)->isEnabled());

    ASSERT_TRUE(Trigger(cmd::kUndo));
    EXPECT_TRUE(Image() == before);
    EXPECT_TRUE(window->statusText().text().startsWith(QStringLiteral("Undone: ")))
        << window->statusText().text().toStdString();
    EXPECT_FALSE(window->commands().action(cmd::kUndo)->isEnabled());
    ASSERT_TRUE(Trigger(cmd::kRedo));
    EXPECT_TRUE(Image() == after);
    // Undoing again proves the step made by redo can itself be taken back.
    ASSERT_TRUE(Trigger(cmd::kUndo));
    EXPECT_TRUE(Image() == before);
}

// Names each instantiation after the case, for example Each/UndoEachEdit.…/DeleteUnit; the names
// must stay unique and made of identifier characters.
INSTANTIATE_TEST_SUITE_P(Each, UndoEachEdit, ::testing::ValuesIn(kEdits),
                         [](const auto& info) { return std::string(info.param.name); });

// What the files hold once the window is closed with No is what they held
// when the database was opened, byte for byte past the headers.
std::vector<std::vector<char>> ClosedFiles(const std::string& tdf) {
    // Only the table files are compared: the .tdf and .track files are skipped, and the 16 header
    // bytes are dropped as in Image.
    std::vector<std::vector<char>> files;
    for (const std::string& name : DatabaseFileNames(tdf)) {
        if (name.ends_with(".tdf") || name.ends_with(".track")) continue;
        std::vector<char> bytes = FileBytes(name);
        if (bytes.size() >= 16) bytes.erase(bytes.begin(), bytes.begin() + 16);
        files.push_back(std::move(bytes));
    }
    return files;
}

// The fixture's window is destroyed first, so the snapshot reads the files as they stand closed.
// Three steps follow: delete all free data, add a point, copy PUMP-01 as PUMP-09. No to the
// closing question must name all three and leave the files as opened. Reopening shows the free
// data back and no PUMP-09.
TEST_F(UndoTest, NoToTheClosingQuestionTakesBackEveryStepItNames) {
    window.reset();
    const std::string tdf = dir.file("plant.tdf");
    const auto opened = ClosedFiles(tdf);
    openWindow();
    const int freeData = FreeDataSets();
    ASSERT_GT(freeData, 0);
    ASSERT_TRUE(window->SelectPath(QStringLiteral("free")));
    answers = {MessageAnswer::Yes};
    ASSERT_TRUE(Trigger(cmd::kDeleteAllFreeData));
    ASSERT_EQ(FreeDataSets(), 0);
    // The deletion's question says nothing of being written at once: it is a step.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_FALSE(messages[0].text.contains(Tr(str::kWrittenAtOnce)));
    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:FAN-02")));
    ASSERT_TRUE(Trigger(cmd::kAddPoint));
    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:PUMP-01")));
    steps = {Type("PUMP-09")};
    ASSERT_TRUE(Trigger(cmd::kCopyUnit));
    // Cleared so the one message counted after close is the closing question.
    messages.clear();
    answers = {MessageAnswer::No};
    ASSERT_TRUE(window->close());
    ASSERT_EQ(messages.size(), 1u);
    const QString question = messages[0].text;
    for (int id : {cmd::kDeleteAllFreeData, cmd::kAddPoint, cmd::kCopyUnit}) {
        // Each command's label from the command table, with its mnemonic marker removed, must
        // appear in the question.
        const QString name = WithoutMnemonic(Tr(FindCommand(id)->label));
        EXPECT_TRUE(question.contains(name)) << question.toStdString() << "\n"
                                             << name.toStdString();
    }
    window.reset();
    EXPECT_TRUE(ClosedFiles(tdf) == opened);

    openWindow();
    EXPECT_EQ(FreeDataSets(), freeData);
    EXPECT_FALSE(window->SelectPath(QStringLiteral("unit:PUMP-09")));
}

// After add, undo and add, one step can be undone. The save must disable both undo and redo and
// put kHistoryEndsAtSave in the status bar.
TEST_F(UndoTest, ASaveEndsTheHistoryAndSaysSo) {
    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:FAN-02")));
    ASSERT_TRUE(Trigger(cmd::kAddPoint));
    ASSERT_TRUE(Trigger(cmd::kUndo));
    ASSERT_TRUE(Trigger(cmd::kAddPoint));
    ASSERT_TRUE(window->commands().action(cmd::kUndo)->isEnabled());
    ASSERT_TRUE(Trigger(cmd::kFileSave));
    EXPECT_FALSE(window->commands().action(cmd::kUndo)->isEnabled());
    EXPECT_FALSE(window->commands().action(cmd::kRedo)->isEnabled());
    EXPECT_EQ(window->statusText().text(), Tr(str::kHistoryEndsAtSave));
    // Nothing is left to take back: closing asks nothing.
    messages.clear();
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(messages.empty());
}

// The store is opened in its own block and goes out of scope before the window acts. The entries
// lambda opens a fresh store each call, so it reads what the store holds at that moment. A
// deletion must remove both entries, undo must bring them back unchanged, and redo must remove
// them again.
TEST_F(UndoTest, UndoingADeletionBringsBackWhatTheStoreKeptForTheObject) {
    std::string error;
    {
        // PUMP-01 is the first unit: its zone class and a mask of one of its measures.
        auto store = OpenDocumentStore(doc().Path(), &error);
        ASSERT_TRUE(store) << error;
        ASSERT_TRUE(store->Put(kStoreZoneClass, {1}, "2 rigid"));
        ASSERT_TRUE(store->Put("mask", {1, 1, 2}, std::string("\x01mask", 5)));
    }
    const auto entries = [&] {
        auto store = OpenDocumentStore(doc().Path(), &error);
        std::vector<std::optional<std::string>> held;
        if (store) held = {store->Get(kStoreZoneClass, {1}), store->Get("mask", {1, 1, 2})};
        return held;
    };
    const auto before = entries();
    ASSERT_TRUE(before[0] && before[1]);
    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:PUMP-01")));
    answers = {MessageAnswer::Yes};
    ASSERT_TRUE(Trigger(cmd::kDeleteUnit));
    EXPECT_FALSE(entries()[0]) << "the deletion takes the unit's entries";
    EXPECT_FALSE(entries()[1]);
    ASSERT_TRUE(Trigger(cmd::kUndo));
    EXPECT_EQ(entries(), before);
    ASSERT_TRUE(Trigger(cmd::kRedo));
    EXPECT_FALSE(entries()[0]);
    ASSERT_TRUE(Trigger(cmd::kUndo));
    EXPECT_EQ(entries(), before);
}

// The unit added outside the history must make undo refuse with a "Cannot undo" message. The
// tables must stay as they are, and undo must then be disabled.
TEST_F(UndoTest, AnUndoOverAChangeMadeOutsideTheHistoryIsRefused) {
    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:FAN-02")));
    ASSERT_TRUE(Trigger(cmd::kAddUnit));
    // Appended behind the history's back, as a drop of recordings could.
    ASSERT_TRUE(AddUnit(doc(), "OUTSIDE").ok);
    const Tables now = Image();
    messages.clear();
    ASSERT_TRUE(Trigger(cmd::kUndo));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("Cannot undo")))
        << messages[0].text.toStdString();
    EXPECT_TRUE(Image() == now);
    EXPECT_FALSE(window->commands().action(cmd::kUndo)->isEnabled());
}

// The window is shown and both menus are popped up, and events are processed so the Edit menu's
// two entries can be read. Undo must be enabled and named after the point deletion, and redo must
// be disabled. Triggering the undo entry must make the deleted point selectable again.
TEST_F(UndoTest, TheEditMenuNamesTheStepItWouldTake) {
    window->show();
    ASSERT_TRUE(window->SelectPath(QStringLiteral("unit:PUMP-01/point:MNDE-V")));
    answers = {MessageAnswer::Yes};
    ASSERT_TRUE(Trigger(cmd::kDeletePoint));
    QMenu* app = window->ribbon().applicationMenu();
    auto* edit = app->findChild<QMenu*>(QStringLiteral("editMenu"));
    ASSERT_NE(edit, nullptr);
    app->popup(window->mapToGlobal(QPoint(0, 0)));
    edit->popup(app->geometry().topRight());
    QApplication::processEvents();
    const QList<QAction*> entries = edit->actions();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_TRUE(entries[0]->isEnabled());
    EXPECT_TRUE(entries[0]->text().startsWith(
        TrF(str::kUndoNamed,
            ToUtf8(WithoutMnemonic(Tr(FindCommand(cmd::kDeletePoint)->label))).c_str())))
        << entries[0]->text().toStdString();
    EXPECT_FALSE(entries[1]->isEnabled());
    Screenshot(*edit, "edit-menu");
    edit->hide();
    app->hide();
    // Triggered directly after the menus are hidden, so the action works outside an open menu too.
    entries[0]->trigger();
    EXPECT_TRUE(window->SelectPath(QStringLiteral("unit:PUMP-01/point:MNDE-V")));
}

// The steps that are written at once say so before they write.
TEST_F(UndoTest, TheImportSaysItIsWrittenAtOnce) {
    // The dialog step reads the label named "writtenAtOnce" if the dialog has one, then rejects
    // the dialog. `shown` stays empty when no such label exists, which fails the check.
    ASSERT_TRUE(window->SelectPath(QStringLiteral("free")));
    QString shown;
    steps = {[&](QDialog& d) {
        if (auto* label = d.findChild<QLabel*>(QStringLiteral("writtenAtOnce")))
            shown = label->text();
        d.reject();
    }};
    window->ImportRecordingFiles({file("any.csv")}, window->treePane().currentAddress());
    EXPECT_EQ(shown, Tr(str::kWrittenAtOnce));
}

}  // namespace
}  // namespace tandrel::gui::testing
