/*
 * Registers the analysis commands for comparisons and tags with the command router, keeping the
 * context and the main view that their handlers and enable checks read. Each comparison command
 * reads the tree's current selection through the context and changes the document. On success it
 * refills the tree, dispatches the selection again and updates the title, in that order. The two
 * tag commands work on the view's draw state instead, and tell only the view and the title that
 * the state changed. The constructor declares the tag commands before the comparison commands.
 */
#include "view/CompareCommands.h"

#include <QColorDialog>
#include <optional>

#include "analysis/Comparisons.h"
#include "analysis/Tags.h"
#include "common/CommandRouter.h"
#include "common/DialogRunner.h"
#include "common/GuiText.h"
#include "common/Messages.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "storage/RecordText.h"
#include "strings/CommandIds.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"
#include "view/MainView.h"

namespace tandrel::gui {
namespace {

// A data index of 0 counts as no recording, so a data node without one is never added to a
// comparison.
bool IsDataSet(const NodeInfo& node) {
    return (node.kind == kNodeDataSet || node.kind == kNodeFreeDataSet) && node.dataIndex != 0;
}

// The comparison number is narrowed to 16 bits in the first id, and the address points at the
// comparison node under the given glid.
ObjectAddress ComparisonAddress(Glid glid, int comparison) {
    ObjectAddress a;
    a.kind = kNodeComparison;
    a.key.glid = glid;
    a.key.ids[0] = static_cast<uint16_t>(comparison);
    return a;
}

// The tag that stands where a tag would be set now; nullptr when none does.
const ItemTag* TagAtPlace(const DrawState& s) {
    // Only a tag whose position equals the place's position counts, and a tag with a negative
    // position never matches, even when the place's own position is negative.
    TagPlace p;
    if (!TagPlaceAt(s, &p)) return nullptr;
    const AnalysisItem& item = s.items[static_cast<size_t>(p.item)];
    for (const ItemTag& tag : item.tags[static_cast<size_t>(p.channel)])
        if (tag.position >= 0 && tag.position == p.position) return &tag;
    return nullptr;
}

const char* const kToComparisonSymbols[kComparisonCount] = {
    "ID_TO_COMPARE_1",  "ID_TO_COMPARE_2",  "ID_TO_COMPARE_3",  "ID_TO_COMPARE_4",
    "ID_TO_COMPARE_5",  "ID_TO_COMPARE_6",  "ID_TO_COMPARE_7",  "ID_TO_COMPARE_8",
    "ID_TO_COMPARE_9",  "ID_TO_COMPARE_10", "ID_TO_COMPARE_11", "ID_TO_COMPARE_12",
    "ID_TO_COMPARE_13", "ID_TO_COMPARE_14", "ID_TO_COMPARE_15", "ID_TO_COMPARE_16"};

// Every command here is declared in the analysis area with an icon name, and the empty string and
// false are passed alike for all of them.
CommandSpec Analysis(int id, const char* symbol, unsigned label, const char* icon) {
    return {id, symbol, label, CommandArea::Analysis, icon, "", false};
}

// The recording of the selected data node; 0 when another node is selected.
uint32_t SelectedData(const CommandContext& c) {
    // With no document loaded nothing counts as selected, so every command that depends on this is
    // disabled.
    if (!c.doc->IsLoaded()) return 0;
    const std::optional<NodeInfo> node = c.selectedNode();
    return node && IsDataSet(*node) ? node->dataIndex : 0;
}

// Returns the node only when a document is loaded and the selected node has exactly this kind; in
// every other case it returns nothing.
std::optional<NodeInfo> SelectedKind(const CommandContext& c, uint16_t kind) {
    if (!c.doc->IsLoaded()) return std::nullopt;
    std::optional<NodeInfo> node = c.selectedNode();
    if (!node || node->kind != kind) return std::nullopt;
    return node;
}

// The position of the selected comparison entry; -1 when none is selected.
int SelectedPosition(const CommandContext& c) {
    const std::optional<NodeInfo> node = SelectedKind(c, kNodeComparisonEntry);
    if (!node) return -1;
    // parameter holds the comparison and secondary the entry within it, and ComparisonPosition
    // turns the two into the position whose colours the colour commands edit.
    return ComparisonPosition(c.doc->settings(), static_cast<int>(node->parameter),
                              node->secondary);
}

}  // namespace

CompareCommands::CompareCommands(CommandRouter& router, const CommandContext& context,
                                 MainView& view)
    : m_context(context), m_view(view) {
    declareTags(router);
    declareComparisons(router);
}

void CompareCommands::declareComparisons(CommandRouter& router) {
    // The tree shows the change with the same node selected, and what the
    // node shows is loaded again.
    const auto refresh = [this](const ObjectAddress& select) {
        const CommandContext& c = m_context;
        // The tree is filled before the selection is dispatched, so the handlers that load the
        // selected node already see the changed tree.
        c.fillTree(select);
        c.dispatchSelection();
        c.updateTitle();
    };

    // ---- Adding the selected recording ------------------------------------------------
    // comparison -1: the first one without entries.
    const auto add = [this, refresh](int comparison) {
        const CommandContext& c = m_context;
        const uint32_t data = SelectedData(c);
        if (!data) return;
        // NoData stays the result if AddToNewComparison writes none through the pointer.
        CompareResult result = CompareResult::NoData;
        if (comparison < 0)
            AddToNewComparison(*c.doc, data, &result);
        else
            result = AddToComparison(*c.doc, comparison, data);
        // A nonzero message id means the add failed, and that message is shown. The tree is
        // rebuilt only for Added, so any other result without a message changes nothing on screen.
        if (const unsigned message = CompareMessageId(result)) {
            ShowError(c.window, Tr(message));
            return;
        }
        if (result == CompareResult::Added) refresh(c.selection());
    };
    router.declare({
        .spec = Analysis(cmd::kToNewComparison, "ID_TO_NEW_COMPARE", 3283, "compare-add"),
        .run = [add] { add(-1); },
        .enabled =
            [](const CommandContext& c) {
                // Adding to a new comparison also needs a comparison without entries, which
                // FirstEmptyComparison reports as a non-negative index.
                return SelectedData(c) != 0 && FirstEmptyComparison(c.doc->settings()) >= 0;
            },
    });
    // The labels of the comparisons run from 3284.
    for (int n = 0; n < kComparisonCount; ++n)
        router.declare({
            .spec = Analysis(cmd::kToComparisonFirst + n, kToComparisonSymbols[n],
                             3284 + static_cast<unsigned>(n), "compare-add"),
            .run = [add, n] { add(n); },
            .enabled = [](const CommandContext& c) { return SelectedData(c) != 0; },
        });

    // ---- Deleting -----------------------------------------------------------------------
    router.declare({
        .spec = Analysis(cmd::kDeleteComparison, "ID_DELETE_COMPARE", 3300, "compare-delete"),
        .run =
            [this, refresh] {
                const CommandContext& c = m_context;
                const std::optional<NodeInfo> node = SelectedKind(c, kNodeComparison);
                if (!node) return;
                // The comparison node carries its comparison number in parameter.
                const int comparison = static_cast<int>(node->parameter);
                const std::string name = ComparisonShownName(c.doc->settings(), comparison);
                const std::string question = FormatText(
                    "%s '%s'?", LoadString(str::kDeleteComparisonQuestion).c_str(), name.c_str());
                // Declining the question leaves the document untouched. After a successful delete,
                // the refresh is given the empty address because the deleted comparison's node no
                // longer exists.
                if (!AskYesNo(c.window, FromUtf8(question))) return;
                if (DeleteComparison(*c.doc, comparison)) refresh(ObjectAddress{});
            },
        .enabled =
            [](const CommandContext& c) { return SelectedKind(c, kNodeComparison).has_value(); },
    });
    router.declare({
        .spec = Analysis(cmd::kDeleteComparisonData, "ID_DELETE_COMPARE_DATA", 3301,
                         "compare-data-delete"),
        .run =
            [this, refresh] {
                const CommandContext& c = m_context;
                const std::optional<NodeInfo> node = SelectedKind(c, kNodeComparisonEntry);
                if (!node) return;
                const int comparison = static_cast<int>(node->parameter);
                // A failed delete returns before the refresh, so the tree keeps its state.
                if (!DeleteFromComparison(*c.doc, comparison, node->secondary)) return;
                // The comparison stays selected while it holds entries.
                refresh(ComparisonEntryCount(c.doc->settings(), comparison) > 0
                            ? ComparisonAddress(c.doc->glid(), comparison)
                            : ObjectAddress{});
            },
        .enabled =
            [](const CommandContext& c) {
                return SelectedKind(c, kNodeComparisonEntry).has_value();
            },
    });

    // ---- Colours of the entry's position ------------------------------------------------
    for (const bool linked : {false, true}) {
        // Both colour commands share one handler, and linked chooses the command as well as which
        // of the position's two colours is read and written.
        const CommandSpec spec =
            linked ? Analysis(cmd::kChangeLinkedColor, "ID_CHANGE_LINK_COLOR", 3303, "link-color")
                   : Analysis(cmd::kChangeColor, "ID_CHANGE_COLOR", 3302, "color");
        router.declare({
            .spec = spec,
            .run =
                [this, label = spec.label, linked, refresh] {
                    const CommandContext& c = m_context;
                    const int p = SelectedPosition(c);
                    if (p < 0) return;
                    // The dialog opens on the position's current colour, read from the program
                    // settings, and is parented to the main window.
                    QColorDialog dialog(FromColorRef(ComparisonColour(Settings(), p, linked)),
                                        c.window);
                    dialog.setObjectName(QStringLiteral("compareColorDialog"));
                    dialog.setOption(QColorDialog::DontUseNativeDialog);
                    // The dialog's title is the command's own label without its mnemonic marker.
                    dialog.setWindowTitle(WithoutMnemonic(Tr(label)));
                    // Cancelling keeps the old colour and skips the refresh.
                    if (RunDialog(dialog) != QDialog::Accepted) return;
                    const QColor chosen = dialog.currentColor();
                    // The colour is packed with red in the lowest byte, green in the next and blue
                    // in the third, so red 0x12, green 0x34 and blue 0x56 give 0x563412.
                    const uint32_t bgr = static_cast<uint32_t>(chosen.red()) |
                                         static_cast<uint32_t>(chosen.green()) << 8 |
                                         static_cast<uint32_t>(chosen.blue()) << 16;
                    // Both the document and the program settings are handed over, and the tree is
                    // then refreshed with the same node kept selected.
                    SetComparisonColour(*c.doc, Settings(), p, linked, bgr);
                    refresh(c.selection());
                },
            .enabled = [](const CommandContext& c) { return SelectedPosition(c) >= 0; },
        });
    }
}

// Tags of the view's current recording.
void CompareCommands::declareTags(CommandRouter& router) {
    router.declare({
        .spec = Analysis(cmd::kInsertTag, "ID_INSERT_LABEL", 3281, "tag-add"),
        .run =
            [this] {
                // SetTag works on the view's current state. Its message, when there is one, is
                // shown as a warning, and only a tag that was actually set makes the view redraw
                // and the title update.
                const TagResult r = SetTag(m_context.document(), m_view.state());
                if (const unsigned message = TagMessageId(r))
                    ShowWarning(m_context.window, Tr(message));
                if (r == TagResult::Set) {
                    m_view.stateChanged();
                    m_context.updateTitle();
                }
            },
        .enabled =
            [this](const CommandContext& c) {
                // Passing nullptr only asks whether a place for a tag exists right now.
                return c.doc->IsLoaded() && TagPlaceAt(m_view.state(), nullptr);
            },
    });
    router.declare({
        .spec = Analysis(cmd::kDeleteTag, "ID_DELETE_LABEL", 3282, "tag-delete"),
        .run =
            [this] {
                // When no tag was deleted, nothing on screen changes.
                if (!DeleteTagAtCursor(m_context.document(), m_view.state())) return;
                m_view.stateChanged();
                m_context.updateTitle();
            },
        .enabled =
            [this](const CommandContext& c) {
                // Delete is enabled only while a tag stands exactly at the current place.
                return c.doc->IsLoaded() && TagAtPlace(m_view.state()) != nullptr;
            },
    });
}

}  // namespace tandrel::gui
