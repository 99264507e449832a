// Comparisons and tags: the selected recording added to a comparison,
// comparisons and their entries deleted, the colours of entry positions,
// and the tags of the view's current recording. Each change of the database
// rebuilds the tree around what it changed.
#include <QColorDialog>
#include <optional>

#include "analysis/Comparisons.h"
#include "analysis/Tags.h"
#include "app/MainWindow.h"
#include "common/CommandRouter.h"
#include "common/CommandTable.h"
#include "common/DialogRunner.h"
#include "common/GuiText.h"
#include "common/Messages.h"
#include "navigation/TreePane.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "storage/RecordText.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"
#include "view/MainView.h"

namespace tandrel::gui {
namespace {

// True for a data-set or free data-set node that refers to a recording. A dataIndex of 0 means no
// recording, and selectedData returns that same 0 to mean "nothing selected".
bool IsDataSet(const NodeInfo& node) {
    return (node.kind == kNodeDataSet || node.kind == kNodeFreeDataSet) && node.dataIndex != 0;
}

// Builds the tree address of a comparison node: the database's glid, and the comparison number in
// the first id, narrowed to 16 bits.
ObjectAddress ComparisonAddress(Glid glid, int comparison) {
    ObjectAddress a;
    a.kind = kNodeComparison;
    a.key.glid = glid;
    a.key.ids[0] = static_cast<uint16_t>(comparison);
    return a;
}

// The tag that stands where a tag would be set now; nullptr when none does.
const ItemTag* TagAtPlace(const DrawState& s) {
    // TagPlaceAt fills in the item, channel and position where a tag would go, and returns false
    // when there is no such place.
    TagPlace p;
    if (!TagPlaceAt(s, &p)) return nullptr;
    // p.item and p.channel index straight into s.items and its per-channel tag lists. A tag with a
    // negative position is skipped, so only a placed tag can match.
    const AnalysisItem& item = s.items[static_cast<size_t>(p.item)];
    for (const ItemTag& tag : item.tags[static_cast<size_t>(p.channel)])
        if (tag.position >= 0 && tag.position == p.position) return &tag;
    return nullptr;
}

}  // namespace

void MainWindow::registerCompareCommands() {
    // The recording of the selected data node; 0 when another node is selected.
    const auto selectedData = [this]() -> uint32_t {
        // With no database loaded the result is 0, which disables the add commands along with
        // running them.
        if (!m_doc->IsLoaded()) return 0;
        const std::optional<NodeInfo> node = currentNodeInfo();
        return node && IsDataSet(*node) ? node->dataIndex : 0;
    };
    // Returns the current node only when its kind matches exactly; otherwise it returns nullopt.
    const auto selectedKind = [this](uint16_t kind) -> std::optional<NodeInfo> {
        if (!m_doc->IsLoaded()) return std::nullopt;
        std::optional<NodeInfo> node = currentNodeInfo();
        if (!node || node->kind != kind) return std::nullopt;
        return node;
    };
    // The tree shows the change with the same node selected, and what the
    // node shows is loaded again.
    const auto refresh = [this](const ObjectAddress& select) {
        // FillTree rebuilds the tree and selects `select`. DispatchSelection then reloads what
        // that node shows, and updateTitle brings the title up to date.
        FillTree(select);
        DispatchSelection();
        updateTitle();
    };

    // ---- Adding the selected recording ------------------------------------------------
    // comparison -1: the first one without entries.
    const auto add = [this, selectedData, refresh](int comparison) {
        const uint32_t data = selectedData();
        if (!data) return;
        // AddToNewComparison reports through the pointer and AddToComparison by its return value.
        // NoData stays in `result` only if the first leaves it untouched.
        CompareResult result = CompareResult::NoData;
        if (comparison < 0)
            AddToNewComparison(*m_doc, data, &result);
        else
            result = AddToComparison(*m_doc, comparison, data);
        // A non-zero message id means the core refused, and the tree is left as it was. Only Added
        // rebuilds the tree; any other result without a message leaves it alone.
        if (const unsigned message = CompareMessageId(result)) {
            ShowError(this, Tr(message));
            return;
        }
        if (result == CompareResult::Added) refresh(m_treePane->currentAddress());
    };
    // Registers one command per comparison slot. For example, c = 2 gives kToComparisonFirst + 2,
    // which adds the recording to comparison 2. Each is enabled whenever a data node is selected.
    for (int c = 0; c < kComparisonCount; ++c)
        m_router->setHandler(
            cmd::kToComparisonFirst + c, [add, c] { add(c); },
            [selectedData] { return selectedData() != 0; });
    m_router->setHandler(
        cmd::kToNewComparison, [add] { add(-1); },
        [this, selectedData] {
            // Enabled only while some comparison still has no entries. FirstEmptyComparison
            // returns -1 when every one has entries.
            return selectedData() != 0 && FirstEmptyComparison(m_doc->settings()) >= 0;
        });

    // ---- Deleting -----------------------------------------------------------------------
    m_router->setHandler(
        cmd::kDeleteComparison,
        [this, selectedKind, refresh] {
            const std::optional<NodeInfo> node = selectedKind(kNodeComparison);
            if (!node) return;
            // On a comparison node, parameter carries the comparison's number.
            const int c = static_cast<int>(node->parameter);
            const std::string name = ComparisonShownName(m_doc->settings(), c);
            // The question reads as the translated text followed by the comparison's shown name in
            // quotes and a question mark.
            const std::string question = FormatText(
                "%s '%s'?", LoadString(str::kDeleteComparisonQuestion).c_str(), name.c_str());
            if (!AskYesNo(this, FromUtf8(question))) return;
            // Once the comparison is gone its node no longer exists, so the empty address selects
            // nothing.
            if (DeleteComparison(*m_doc, c)) refresh(ObjectAddress{});
        },
        [selectedKind] { return selectedKind(kNodeComparison).has_value(); });
    m_router->setHandler(
        cmd::kDeleteComparisonData,
        [this, selectedKind, refresh] {
            // On an entry node, parameter is the comparison and secondary is the entry within it.
            const std::optional<NodeInfo> node = selectedKind(kNodeComparisonEntry);
            if (!node) return;
            const int c = static_cast<int>(node->parameter);
            if (!DeleteFromComparison(*m_doc, c, node->secondary)) return;
            // The comparison stays selected while it holds entries.
            refresh(ComparisonEntryCount(m_doc->settings(), c) > 0
                        ? ComparisonAddress(m_doc->glid(), c)
                        : ObjectAddress{});
        },
        [selectedKind] { return selectedKind(kNodeComparisonEntry).has_value(); });

    // ---- Colours of the entry's position ------------------------------------------------
    const auto position = [this, selectedKind]() -> int {
        // Gives the colour position of the selected entry, or -1 when no entry node is selected.
        // The colour commands treat any negative value as "no position".
        const std::optional<NodeInfo> node = selectedKind(kNodeComparisonEntry);
        if (!node) return -1;
        return ComparisonPosition(m_doc->settings(), static_cast<int>(node->parameter),
                                  node->secondary);
    };
    // Both colour commands share one body. `linked` picks both the command id and which of the
    // position's two colours is read and written.
    for (const bool linked : {false, true}) {
        const int id = linked ? cmd::kChangeLinkedColor : cmd::kChangeColor;
        m_router->setHandler(
            id,
            [this, id, linked, position, refresh] {
                const int p = position();
                if (p < 0) return;
                // The dialog opens on the position's current colour.
                QColorDialog dialog(FromColorRef(ComparisonColour(Settings(), p, linked)), this);
                dialog.setObjectName(QStringLiteral("compareColorDialog"));
                // Uses Qt's own dialog rather than the platform's.
                dialog.setOption(QColorDialog::DontUseNativeDialog);
                // The title is the command's label without its mnemonic, and is set only when the
                // command table has an entry for this id.
                if (const CommandSpec* spec = FindCommand(id))
                    dialog.setWindowTitle(WithoutMnemonic(Tr(spec->label)));
                if (RunDialog(dialog) != QDialog::Accepted) return;
                const QColor chosen = dialog.currentColor();
                // Packs the colour with red in the lowest byte and blue in the third. For example,
                // red 255, green 128, blue 0 gives 0x000080FF.
                const uint32_t bgr = static_cast<uint32_t>(chosen.red()) |
                                     static_cast<uint32_t>(chosen.green()) << 8 |
                                     static_cast<uint32_t>(chosen.blue()) << 16;
                SetComparisonColour(*m_doc, Settings(), p, linked, bgr);
                refresh(m_treePane->currentAddress());
            },
            [position] { return position() >= 0; });
    }

    // ---- Tags of the view's current recording ---------------------------------------------
    m_router->setHandler(
        cmd::kInsertTag,
        [this] {
            // SetTag works on the view's drawing state. The warning and the Set result are checked
            // separately, so this code does not rule out both happening.
            const TagResult r = SetTag(*m_doc, m_view->state());
            if (const unsigned message = TagMessageId(r)) ShowWarning(this, Tr(message));
            if (r == TagResult::Set) {
                // Tells the view its state changed so the new tag is drawn.
                m_view->stateChanged();
                updateTitle();
            }
        },
        [this] { return m_doc->IsLoaded() && TagPlaceAt(m_view->state(), nullptr); });
    m_router->setHandler(
        cmd::kDeleteTag,
        [this] {
            // When nothing was deleted, the view and title are left untouched.
            if (!DeleteTagAtCursor(*m_doc, m_view->state())) return;
            m_view->stateChanged();
            updateTitle();
        },
        [this] { return m_doc->IsLoaded() && TagAtPlace(m_view->state()) != nullptr; });
}

}  // namespace tandrel::gui
