#include "undo/UndoCommands.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTreeView>
#include <memory>

#include "common/CommandRouter.h"
#include "common/CommandTable.h"
#include "common/GuiText.h"
#include "common/Messages.h"
#include "editing/DocumentStore.h"
#include "editing/EditHistory.h"
#include "editing/SpectralMaskStatus.h"
#include "navigation/TreePane.h"
#include "properties/PropertyPane.h"
#include "storage/Database.h"
#include "strings/StringIds.h"

namespace tandrel::gui {
namespace {

enum class StepKind { None, Undoable, WrittenAtOnce };

StepKind KindOf(int id) {
    // A tag deleted from the view's menu goes from the shown recording.
    if (id == cmd::kDeleteSelectedTag) return StepKind::Undoable;
    const CommandSpec* spec = FindCommand(id);
    if (!spec) return StepKind::None;
    switch (spec->area) {
        case CommandArea::Structure:
        case CommandArea::TypicalMeasures:
        case CommandArea::DataDeletion:
        case CommandArea::Analysis:
            return StepKind::Undoable;
        case CommandArea::Instrument:
        case CommandArea::External:
            return StepKind::WrittenAtOnce;
        default:
            return StepKind::None;
    }
}

std::string CommandName(int id) {
    const CommandSpec* spec = FindCommand(id);
    return spec ? ToUtf8(WithoutMnemonic(Tr(spec->label))) : std::string();
}

// The records of a recording that tags and labels rewrite: its scalars and arrays.
std::vector<HistoryScope> RecordingScopes(const ObjectAddress& address) {
    if (address.kind != kNodeDataSet && address.kind != kNodeFreeDataSet) return {};
    return {{Table::Scalar, 4, address.key}, {Table::Array, 4, address.key}};
}

}  // namespace

UndoCommands::UndoCommands(CommandRouter& router, const CommandContext& context, TreePane& tree,
                           PropertyPane& properties)
    : m_router(router),
      m_context(context),
      m_tree(tree),
      m_properties(properties),
      m_history(std::make_shared<EditHistory>()) {
    m_router.setAround([this](int id, const CommandRouter::Run& run) {
        CTandrelDoc& doc = m_context.document();
        const StepKind kind = KindOf(id);
        if (kind == StepKind::None || !doc.IsLoaded()) {
            run();
            return;
        }
        m_history->Begin(doc, RecordingScopes(m_tree.currentAddress()));
        // The step is named after the command and the node it was given.
        std::string label = CommandName(id);
        const QString node = m_tree.view()->currentIndex().data().toString();
        if (!node.isEmpty())
            label = FormatText(LoadString(str::kStepOnObject).c_str(), label.c_str(),
                               ToUtf8(node).c_str());
        run();
        const bool changed = m_history->Commit(doc, label);
        if (changed && kind == StepKind::WrittenAtOnce) {
            m_history->Clear();
            m_context.showStatus(TrF(str::kHistoryEndsWrittenAtOnce, CommandName(id).c_str()));
        }
    });
    auto began = std::make_shared<bool>(false);
    m_properties.setApplyHooks(
        [this, began] {
            CTandrelDoc& doc = m_context.document();
            *began = doc.IsLoaded();
            if (*began) m_history->Begin(doc, RecordingScopes(m_properties.loadedAddress()));
        },
        [this, began] {
            if (!*began) return;
            *began = false;
            const std::string name = ToUtf8(m_properties.shownName());
            m_history->Commit(m_context.document(),
                              FormatText(LoadString(str::kStepProperties).c_str(), name.c_str()));
            m_router.refresh();
        });
    auto idle = [this](const CommandContext& c) {
        return c.doc->IsLoaded() && !m_history->InStep();
    };
    m_router.declare({
        .spec = {cmd::kUndo, "ID_EDIT_UNDO", str::kUndoCommand, CommandArea::Files, "undo",
                 "Ctrl+Z", false},
        .run = [this] { undoOrRedo(false); },
        .enabled = [this,
                    idle](const CommandContext& c) { return idle(c) && m_history->CanUndo(); },
    });
    m_router.declare({
        .spec = {cmd::kRedo, "ID_EDIT_REDO", str::kRedoCommand, CommandArea::Files, "redo",
                 "Ctrl+Shift+Z", false},
        .run = [this] { undoOrRedo(true); },
        .enabled = [this,
                    idle](const CommandContext& c) { return idle(c) && m_history->CanRedo(); },
    });
}

UndoCommands::~UndoCommands() {
    m_router.setAround({});
    m_properties.setApplyHooks({}, {});
}

void UndoCommands::undoOrRedo(bool redo) {
    CTandrelDoc& doc = m_context.document();
    // The pane's unsaved edits belong to the records as they are now.
    if (!m_context.resolveEdits()) return;
    const std::string label = redo ? m_history->RedoLabel() : m_history->UndoLabel();
    if (label.empty()) return;
    const ObjectAddress current = m_tree.currentAddress();
    const std::string error = redo ? m_history->Redo(doc) : m_history->Undo(doc);
    m_context.fillTree(current);
    // An object that the step had added is gone: its unit stays selected.
    if (m_tree.currentNode() == kNoNode && current.kind != kNodeUnit &&
        current.key.ids[0] != kFreeDataUnit) {
        ObjectAddress unit;
        unit.kind = kNodeUnit;
        unit.key.glid = current.key.glid;
        unit.key.ids[0] = current.key.ids[0];
        m_context.fillTree(unit);
    }
    m_context.dispatchSelection();
    m_context.updateTitle();
    if (!error.empty()) {
        ShowWarning(m_context.window, FromUtf8(error));
        return;
    }
    m_context.showStatus(TrF(redo ? str::kRedoneStatus : str::kUndoneStatus, label.c_str()));
}

void UndoCommands::addEditMenu(QMenu* menu) {
    QMenu* edit = menu->addMenu(Tr(str::kGroupEdit));
    edit->setObjectName(QStringLiteral("editMenu"));
    // The entries name the step they take; the ribbon's buttons keep short labels.
    for (const int id : {cmd::kUndo, cmd::kRedo}) {
        QAction* source = m_router.action(id);
        QAction* entry = edit->addAction(source->icon(), source->text());
        entry->setObjectName(QStringLiteral("editMenu%1").arg(id));
        connect(entry, &QAction::triggered, this, [this, id] { m_router.trigger(id); });
    }
    connect(edit, &QMenu::aboutToShow, this, [this, edit] {
        m_router.refresh();
        for (QAction* entry : edit->actions()) {
            const bool redo = entry->objectName().endsWith(QString::number(cmd::kRedo));
            QAction* source = m_router.action(redo ? cmd::kRedo : cmd::kUndo);
            const std::string label = redo ? m_history->RedoLabel() : m_history->UndoLabel();
            QString text = label.empty()
                               ? Tr(redo ? str::kRedoCommand : str::kUndoCommand)
                               : TrF(redo ? str::kRedoNamed : str::kUndoNamed, label.c_str());
            text += u'\t' + source->shortcut().toString(QKeySequence::NativeText);
            entry->setText(text);
            entry->setEnabled(source->isEnabled());
        }
    });
}

QString UndoCommands::closingQuestion() const {
    const CTandrelDoc& doc = m_context.document();
    const std::vector<std::string> steps = m_history->Labels();
    if (steps.empty()) return TrF(str::kAskSaveSettingsOnly, doc.Title().c_str());
    // The latest first, as Undo would take them.
    QStringList lines;
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
        lines << QStringLiteral("  ") + FromUtf8(*it);
    constexpr int kShown = 12;
    if (lines.size() > kShown) {
        const auto more = lines.size() - kShown;
        lines = lines.mid(0, kShown);
        lines << QStringLiteral("  … (+%1)").arg(more);
    }
    return TrF(str::kAskSaveUndoable, doc.Title().c_str(), ToUtf8(lines.join(u'\n')).c_str());
}

bool UndoCommands::discardSteps() {
    CTandrelDoc& doc = m_context.document();
    if (!m_history->CanUndo()) return true;
    const std::string error = m_history->UndoAll(doc);
    if (error.empty()) return true;
    // What could not be taken back is on disk: the database stays open for
    // the user to see it.
    m_context.fillTree(m_tree.currentAddress());
    m_context.dispatchSelection();
    ShowWarning(m_context.window, FromUtf8(error));
    return false;
}

void UndoCommands::endHistory(unsigned why) {
    CTandrelDoc& doc = m_context.document();
    const bool any = m_history->CanUndo() || m_history->CanRedo();
    m_history->Clear();
    // A step that deletes an object takes its masks, zone class and bearing
    // geometry from the store; undoing it must bring them back. The database
    // may have moved (Save As, another one opened): the store follows it.
    std::string refused;  // told once at the open; the history goes on without the store
    std::shared_ptr<SideStore> store;
    if (doc.IsLoaded() && !doc.Path().empty()) store = OpenDocumentStore(doc.Path(), &refused);
    m_history->SetStore(store.get(), {std::string(kStoreBearing), std::string(kStoreZoneClass),
                                      std::string(kMaskStoreKind)});
    m_store = std::move(store);
    if (any) m_context.showStatus(Tr(why));
    m_router.refresh();
}

}  // namespace tandrel::gui
