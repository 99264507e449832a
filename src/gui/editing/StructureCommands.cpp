/*
 * Declares the structure tree's editing commands with the command router, each as a run action
 * plus an enabled test over the selected node. Edits that need no input call the core directly.
 * Copies, route measures and scheme points open a dialog first, and the copy dialog comes back
 * after a refusal. Every path ends in applyEdit, which either shows the refusal or rebuilds the
 * tree around the object the result selects. The "Add measure" drop-down maps its items onto the
 * measure gallery and checks the command's enabled state before adding.
 */
#include "editing/StructureCommands.h"

#include <QAction>
#include <QMenu>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "common/CommandRouter.h"
#include "common/DialogRunner.h"
#include "common/GuiText.h"
#include "common/Icons.h"
#include "common/Messages.h"
#include "editing/DataDeletion.h"
#include "editing/IdentDialog.h"
#include "editing/MeasureGallery.h"
#include "editing/RouteAssignment.h"
#include "editing/RouteMeasureDialog.h"
#include "editing/SchemePointDialog.h"
#include "editing/StructureEditing.h"
#include "properties/PropertyPane.h"
#include "storage/Database.h"
#include "storage/RecordText.h"
#include "storage/SchemeRecords.h"
#include "storage/StructureRecords.h"
#include "strings/CommandIds.h"
#include "strings/StringIds.h"

namespace tandrel::gui {
namespace {

// Number of entries built into the gallery menu; icons and handlers are attached only to the first
// kMeasureGalleryItems of them.
constexpr int kMeasureKinds = 9;

// Icon names by gallery position, so item i shows kGalleryIcons[i] and adds MeasureGallery()[i].
const char* const kGalleryIcons[kMeasureGalleryItems] = {
    "measure-overall", "measure-peak-factor", "measure-excess",
    "measure-phase",   "measure-fft",         "measure-envelope-fft",
    "measure-octave",  "measure-waveform",    "measure-envelope-waveform"};

// Tests the top bit of the 64-bit glid; the add-route command uses this to refuse a route started
// from such a unit's own node.
bool UploadedUnit(const ObjectKey& key) {
    return (key.glid >> 63) != 0;
}

UnitRef UnitOf(const NodeInfo& n) {
    return UnitRef(n.key.ids[0], n.key.glid);
}

// Manual-entry and temperature points take no measures of the gallery's kinds.
bool TakesMeasures(const NodeInfo& n) {
    return n.parameter != kPointManual && n.parameter != kPointTemperature;
}

// Index 0 stands for a lookup that found nothing, and it yields an empty name, as a missing record
// does; the copy dialog then opens with an empty identifier.
template <typename Record>
std::string NameAt(CTandrelDoc& doc, Table t, uint32_t index) {
    const auto* r = index ? doc.table(t).Get<Record>(index) : nullptr;
    return r ? ReadText(r->name) : std::string();
}

// The route of a route node, or of a point or measure shown under a route.
uint16_t RouteOf(const NodeInfo& n) {
    // Only a route node holds the route in ids[1]; every other node gives its secondary field
    // instead.
    return n.kind == kNodeRoute ? n.key.ids[1] : n.secondary;
}

QString Prompt(unsigned id) {
    return Tr(id) + QLatin1Char(':');
}

// Whether a node of one of `kinds` is selected that `extra` (if any) takes.
bool Accepts(const CommandContext& c, const std::optional<NodeInfo>& node,
             const std::vector<uint16_t>& kinds,
             const std::function<bool(const NodeInfo&)>& extra) {
    // A command is off without a loaded document or a selected node. The node's kind must be
    // listed, and extra, when given, must accept the node; for example, with TakesMeasures a node
    // whose parameter is kPointTemperature is refused.
    if (!c.doc->IsLoaded() || !node) return false;
    if (std::find(kinds.begin(), kinds.end(), node->kind) == kinds.end()) return false;
    return !extra || extra(*node);
}

}  // namespace

// Both declaration passes run here, so every command exists once the object is built. Router,
// context and pane are held by reference and must outlive this object.
StructureCommands::StructureCommands(CommandRouter& router, const CommandContext& context,
                                     PropertyPane& pane)
    : m_router(router), m_context(context), m_pane(pane) {
    declareEdits();
    declareDialogCommands();
}

// A cancelled edit, or a refusal with no message, ends silently; a refusal with a message becomes
// a warning. Only success rebuilds the tree with result.select chosen, and the selection is
// dispatched after that rebuild, before the title is refreshed.
void StructureCommands::applyEdit(const EditResult& result) {
    if (result.cancelled) return;
    if (!result.ok) {
        if (!result.error.empty()) ShowWarning(m_context.window, FromUtf8(result.error));
        return;
    }
    m_context.fillTree(result.select);
    m_context.dispatchSelection();
    m_context.updateTitle();
}

void StructureCommands::declareEdits() {
    using Edit = std::function<EditResult(CTandrelDoc&, const NodeInfo&, const Confirm&)>;
    // A command for nodes of the given kinds; with no kinds it needs no node.
    auto edit = [this](const CommandSpec& spec, std::vector<uint16_t> kinds, Edit run,
                       std::function<bool(const NodeInfo&)> extra = {}) {
        // This one test drives the enabled state and also guards run, which checks it again rather
        // than trusting the enabled state. With no kinds, only a loaded document is needed, so Add
        // unit works with nothing selected.
        auto accepts = [kinds, extra](const CommandContext& c,
                                      const std::optional<NodeInfo>& node) {
            if (!c.doc->IsLoaded()) return false;
            if (kinds.empty()) return true;
            return Accepts(c, node, kinds, extra);
        };
        m_router.declare({
            .spec = spec,
            .run =
                [this, run, accepts] {
                    const std::optional<NodeInfo> node = m_context.selectedNode();
                    if (!accepts(m_context, node)) return;
                    // Questions the core asks during an edit become yes/no boxes on the main
                    // window, and the answer goes back to the core.
                    const Confirm confirm = [this](const std::string& question) {
                        return AskYesNo(m_context.window, FromUtf8(question));
                    };
                    // Only commands without kinds can get here with no node; they receive a
                    // default NodeInfo, and their edits ignore it.
                    const NodeInfo none;
                    applyEdit(run(m_context.document(), node ? *node : none, confirm));
                },
            .enabled = [accepts](const CommandContext& c) { return accepts(c, c.selectedNode()); },
        });
    };
    auto unitOf = [](const NodeInfo& n) { return UnitRef(n.key.ids[0], n.key.glid); };

    // ---- Structure ----------------------------------------------------------------
    edit(
        {cmd::kAddUnit, "ID_EDIT_ADD_AGREGAT", 3232, CommandArea::Structure, "add-unit", "", false},
        {}, [](CTandrelDoc& doc, const NodeInfo&, const Confirm&) { return AddUnit(doc); });
    // A new point is made after the point the property pane holds.
    edit(
        {cmd::kAddPoint, "ID_EDIT_ADD_POINT", 3235, CommandArea::Structure, "add-point", "", false},
        {kNodeUnit, kNodePointGroup, kNodePoint},
        [this, unitOf](CTandrelDoc& doc, const NodeInfo& n, const Confirm&) {
            // The unit comes from the node's first id and glid, so a unit, point group or point
            // node all add to the same unit.
            return AddPointFromTemplate(doc, unitOf(n), m_pane.pointTemplate());
        });
    edit(
        {cmd::kAddRoute, "ID_EDIT_ADD_WAY", 3241, CommandArea::Structure, "add-route", "", false},
        {kNodeUnit, kNodeRouteGroup, kNodeRoute},
        [unitOf](CTandrelDoc& doc, const NodeInfo& n, const Confirm&) {
            // The core gets the kind of node the command started from, along with the unit.
            return AddRoute(doc, unitOf(n), {}, {}, n.kind);
        },
        // A unit taken over from the instrument gets no route from its own node.
        [](const NodeInfo& n) { return n.kind != kNodeUnit || !UploadedUnit(n.key); });
    edit({cmd::kAddScheme, "ID_EDIT_ADD_SCHEM", 3244, CommandArea::Structure, "add-scheme", "",
          false},
         {kNodeUnit, kNodeSchemeGroup, kNodeScheme},
         [unitOf](CTandrelDoc& doc, const NodeInfo& n, const Confirm&) {
             return AddScheme(doc, unitOf(n));
         });
    edit({cmd::kDeleteUnit, "ID_EDIT_DELETE_AGREGAT", 3234, CommandArea::Structure, "delete", "",
          false},
         {kNodeUnit}, [unitOf](CTandrelDoc& doc, const NodeInfo& n, const Confirm& c) {
             return DeleteUnit(doc, unitOf(n), c);
         });
    edit({cmd::kDeletePoint, "ID_EDIT_DELETE_POINT", 3237, CommandArea::Structure, "delete", "",
          false},
         {kNodePoint}, [unitOf](CTandrelDoc& doc, const NodeInfo& n, const Confirm& c) {
             return DeletePoint(doc, unitOf(n), n.key.ids[1], c);
         });
    edit({cmd::kDeleteMeasure, "ID_EDIT_DELETE_MEASURE", 3240, CommandArea::Structure, "delete", "",
          false},
         {kNodeMeasure}, [unitOf](CTandrelDoc& doc, const NodeInfo& n, const Confirm& c) {
             return DeleteMeasure(doc, unitOf(n), n.key.ids[1], n.key.ids[2], c);
         });
    edit({cmd::kDeleteRoute, "ID_EDIT_DELETE_WAY", 3243, CommandArea::Structure, "delete", "",
          false},
         {kNodeRoute}, [unitOf](CTandrelDoc& doc, const NodeInfo& n, const Confirm& c) {
             return DeleteRoute(doc, unitOf(n), n.key.ids[1], c);
         });
    edit({cmd::kDeleteScheme, "ID_EDIT_DELETE_SCHEM", 3246, CommandArea::Structure, "delete", "",
          false},
         {kNodeScheme}, [unitOf](CTandrelDoc& doc, const NodeInfo& n, const Confirm& c) {
             return DeleteScheme(doc, unitOf(n), n.key.ids[1], c);
         });

    // ---- Recorded data --------------------------------------------------------------
    const Progress progress = [this](int percent, const std::string& text) {
        m_context.progress(percent, text);
    };
    edit({cmd::kDeleteData, "ID_EDIT_DELETE_DATA", 3252, CommandArea::DataDeletion, "delete", "",
          false},
         {kNodeDataSet}, [unitOf, progress](CTandrelDoc& doc, const NodeInfo& n, const Confirm& c) {
             // A data set is addressed by its unit plus the node's ids 1 to 3.
             return DeleteDataSet(doc, unitOf(n), n.key.ids[1], n.key.ids[2], n.key.ids[3], c,
                                  progress);
         });
    edit({cmd::kDeleteAllMeasureData, "ID_EDIT_DELETE_ALL_DATA_MEASURE", 3254,
          CommandArea::DataDeletion, "delete-all", "", false},
         {kNodeMeasure}, [unitOf](CTandrelDoc& doc, const NodeInfo& n, const Confirm& c) {
             return DeleteMeasureData(doc, unitOf(n), n.key.ids[1], n.key.ids[2], c);
         });
    edit({cmd::kDeleteAllPointData, "ID_EDIT_DELETE_ALL_DATA_POINT", 3257,
          CommandArea::DataDeletion, "delete-all", "", false},
         {kNodePoint}, [unitOf](CTandrelDoc& doc, const NodeInfo& n, const Confirm& c) {
             return DeletePointData(doc, unitOf(n), n.key.ids[1], c);
         });
    edit({cmd::kDeleteAllPointMeasures, "", 3255, CommandArea::DataDeletion, "delete-all", "",
          false},
         {kNodePoint}, [unitOf](CTandrelDoc& doc, const NodeInfo& n, const Confirm& c) {
             return DeleteAllMeasuresOfPoint(doc, unitOf(n), n.key.ids[1], c);
         });
    edit({cmd::kDeleteAllUnitData, "ID_EDIT_DELETE_ALL_DATA_AGREGAT", 3258,
          CommandArea::DataDeletion, "delete-all", "", false},
         {kNodeUnit}, [unitOf, progress](CTandrelDoc& doc, const NodeInfo& n, const Confirm& c) {
             return DeleteUnitData(doc, unitOf(n), c, progress);
         });
    edit({cmd::kDeleteAllFreeData, "ID_EDIT_DELETE_ALL_ANALIZ_DATA", 3253,
          CommandArea::DataDeletion, "delete-all", "", false},
         {kNodeFreeDataRoot, kNodeFreeDataSet},
         [progress](CTandrelDoc& doc, const NodeInfo&, const Confirm& c) {
             // Free data is deleted as a whole, so the root and any single free data set enable
             // the same command, and the node is not passed on.
             return DeleteFreeData(doc, c, progress);
         });
    edit({cmd::kDeleteAllData, "ID_DELETE_ALL_DATA", 3256, CommandArea::DataDeletion, "delete-all",
          "", false},
         {}, [this](CTandrelDoc& doc, const NodeInfo&, const Confirm& c) {
             // Works on the context's whole current selection rather than on one node, which is
             // why it lists no kinds.
             return DeleteAllData(doc, m_context.selection(), c);
         });
    edit({cmd::kDeleteBalancing, "ID_EDIT_DELETE_BALANCE", 3259, CommandArea::DataDeletion,
          "delete", "", false},
         {kNodeBalance, kNodeFreeBalance},
         [unitOf](CTandrelDoc& doc, const NodeInfo& n, const Confirm& c) {
             // Both balancing node kinds are deleted by their unit and the node's second id.
             return DeleteBalance(doc, unitOf(n), n.key.ids[1], c);
         });
}

// Unlike the edits above, these commands always need a selected node of a listed kind; run gets
// that node and calls applyEdit itself where it needs to.
void StructureCommands::declareDialogCommands() {
    // A command for nodes of the given kinds; `extra` narrows it further.
    auto command = [this](const CommandSpec& spec, std::vector<uint16_t> kinds,
                          std::function<void(const NodeInfo&)> run,
                          std::function<bool(const NodeInfo&)> extra = {}) {
        m_router.declare({
            .spec = spec,
            .run =
                [this, run, kinds, extra] {
                    const std::optional<NodeInfo> node = m_context.selectedNode();
                    // The selection is read again at run time and checked with the same test as
                    // the enabled state, so an action left enabled by mistake does nothing.
                    if (Accepts(m_context, node, kinds, extra)) run(*node);
                },
            .enabled =
                [kinds, extra](const CommandContext& c) {
                    return Accepts(c, c.selectedNode(), kinds, extra);
                },
        });
    };

    // ---- Copies ---------------------------------------------------------------------
    command(
        {cmd::kCopyUnit, "ID_EDIT_COPY_AGREGAT", 3233, CommandArea::Structure, "copy", "", false},
        {kNodeUnit}, [this](const NodeInfo& n) {
            CTandrelDoc& doc = m_context.document();
            // The unit's record index comes from FindUnit, and the unit's name seeds the
            // identifier dialog.
            const std::string name = NameAt<UnitRecord>(doc, Table::Unit, FindUnit(doc, UnitOf(n)));
            copyWithIdentifier(str::kUnitCopyCaption, str::kUnitCopyPrompt, name, -1,
                               [&doc, n](const std::string& newName, uint8_t) {
                                   return CopyUnit(doc, UnitOf(n), newName);
                               });
        });
    command(
        {cmd::kCopyPoint, "ID_EDIT_COPY_POINT", 3236, CommandArea::Structure, "copy", "", false},
        {kNodePoint}, [this](const NodeInfo& n) {
            CTandrelDoc& doc = m_context.document();
            // The point is looked up by glid together with its unit and point ids; if no point is
            // found, the command does nothing.
            const uint32_t index = doc.Find(Table::Point, n.key.glid, {n.key.ids[0], n.key.ids[1]});
            const auto* p = index ? doc.table(Table::Point).Get<PointRecord>(index) : nullptr;
            if (!p) return;
            // The stored direction selects the point variant of the dialog, which lets the user
            // change the copy's direction.
            copyWithIdentifier(
                str::kPointCopyCaption, str::kPointCopyPrompt, ReadText(p->name), p->direction,
                [&doc, n](const std::string& newName, uint8_t direction) {
                    return CopyPoint(doc, UnitOf(n), n.key.ids[1], newName, direction);
                });
        });
    command(
        {cmd::kCopyMeasure, "ID_EDIT_COPY_MEASURE", 3239, CommandArea::Structure, "copy", "",
         false},
        {kNodeMeasure},
        [this](const NodeInfo& n) {
            CTandrelDoc& doc = m_context.document();
            // Measures are keyed by unit, point and measure ids.
            const std::string name = NameAt<MeasureRecord>(
                doc, Table::Measure,
                doc.Find(Table::Measure, n.key.glid, {n.key.ids[0], n.key.ids[1], n.key.ids[2]}));
            copyWithIdentifier(str::kMeasureCopyCaption, str::kMeasureCopyPrompt, name, -1,
                               [&doc, n](const std::string& newName, uint8_t) {
                                   return CopyMeasure(doc, UnitOf(n), n.key.ids[1], n.key.ids[2],
                                                      newName);
                               });
        },
        TakesMeasures);
    command({cmd::kCopyRoute, "ID_EDIT_COPY_WAY", 3242, CommandArea::Structure, "copy", "", false},
            {kNodeRoute}, [this](const NodeInfo& n) {
                CTandrelDoc& doc = m_context.document();
                const std::string name = NameAt<RouteRecord>(
                    doc, Table::Route,
                    doc.Find(Table::Route, n.key.glid, {n.key.ids[0], n.key.ids[1]}));
                copyWithIdentifier(str::kRouteCopyCaption, str::kRouteCopyPrompt, name, -1,
                                   [&doc, n](const std::string& newName, uint8_t) {
                                       return CopyRoute(doc, UnitOf(n), n.key.ids[1], newName);
                                   });
            });
    command(
        {cmd::kCopyScheme, "ID_EDIT_COPY_SCHEM", 3245, CommandArea::Structure, "copy", "", false},
        {kNodeScheme}, [this](const NodeInfo& n) {
            CTandrelDoc& doc = m_context.document();
            const std::string name = NameAt<SchemRecord>(
                doc, Table::Schem,
                doc.Find(Table::Schem, n.key.glid, {n.key.ids[0], n.key.ids[1]}));
            copyWithIdentifier(str::kSchemeCopyCaption, str::kSchemeCopyPrompt, name, -1,
                               [&doc, n](const std::string& newName, uint8_t) {
                                   return CopyScheme(doc, UnitOf(n), n.key.ids[1], newName);
                               });
        });

    // ---- Add measure: the button itself adds a plain measure, the gallery a kind --------
    // Either is made after the measure the property pane holds.
    command(
        {cmd::kAddMeasure, "ID_EDIT_ADD_MEASURE", 3238, CommandArea::Structure, "add-measure", "",
         false},
        {kNodePoint, kNodeMeasure},
        [this](const NodeInfo& n) {
            CTandrelDoc& doc = m_context.document();
            // A measure node names its point in its second id, as a point node does, so both add
            // under that point, after the pane's measure template.
            applyEdit(
                AddMeasureFromTemplate(doc, UnitOf(n), n.key.ids[1], m_pane.measureTemplate()));
        },
        TakesMeasures);

    // ---- Route measures, scheme points -------------------------------------------------
    command({cmd::kChooseRouteMeasures, "ID_EDIT_WAY_SELECT_MEASURE", 3249, CommandArea::Structure,
             "route-measures", "", false},
            {kNodeRoute, kNodeRoutePoint, kNodeRouteMeasure}, [this](const NodeInfo& n) {
                CTandrelDoc& doc = m_context.document();
                // The choice lives on this stack frame and the dialog works on it by reference, so
                // it is dropped only after the dialog and applyEdit are done. A rejected dialog
                // leaves it unapplied.
                RouteMeasureChoice choice(doc);
                // Opening can fail for the given unit and route; the core's reason is shown and no
                // dialog opens.
                if (!choice.Open(UnitOf(n), RouteOf(n))) {
                    ShowError(m_context.window, FromUtf8(choice.error()));
                    return;
                }
                CSelectMeasureDlg dialog(choice, m_context.window);
                // Only an accepted dialog has applied the choice, so only then is its result
                // passed on to rebuild the tree.
                if (RunDialog(dialog) == QDialog::Accepted) applyEdit(dialog.result());
            });
    command({cmd::kAssignSchemePoints, "ID_EDIT_SCHEM_ADD_POINT", 3247, CommandArea::Structure,
             "assign-points", "", false},
            {kNodeScheme, kNodeSchemePoint}, [this](const NodeInfo& n) {
                CTandrelDoc& doc = m_context.document();
                SchemePointChoice choice(doc);
                // A scheme node or a scheme-point node names its scheme in its second id.
                if (!choice.Open(UnitOf(n), n.key.ids[1])) {
                    ShowError(m_context.window, FromUtf8(choice.error()));
                    return;
                }
                CSelectPointDlg dialog(choice, m_context.window);
                if (RunDialog(dialog) == QDialog::Accepted) applyEdit(dialog.result());
            });
    // Acts on a point placed on a scheme, the only node that names both.
    command({cmd::kRemoveSchemePoint, "", 3248, CommandArea::Structure, "remove-point", "", false},
            {kNodeSchemePoint}, [this](const NodeInfo& n) {
                CTandrelDoc& doc = m_context.document();
                // Ids 1 and 2 give the scheme and the point; no confirm callback is passed to this
                // edit.
                applyEdit(RemovePointFromScheme(doc, UnitOf(n), n.key.ids[1], n.key.ids[2]));
            });
}

// Each pass builds a fresh dialog seeded with the last attempt. For example, a point copy refused
// for its name reopens with the typed name and the direction chosen last, not the original ones.
void StructureCommands::copyWithIdentifier(
    unsigned caption, unsigned prompt, const std::string& name, int direction,
    const std::function<EditResult(const std::string&, uint8_t)>& copy) {
    QString text = FromUtf8(name);
    // A refused identifier comes back in the dialog, so that it can be corrected.
    for (;;) {
        std::unique_ptr<CIdentDlg> dialog;
        CIdentPointDlg* pointDialog = nullptr;
        // A negative direction selects the plain identifier dialog; only the point dialog is kept
        // in pointDialog, so its direction can be read back.
        if (direction >= 0) {
            auto d = std::make_unique<CIdentPointDlg>(Tr(caption), Prompt(prompt), text, direction,
                                                      m_context.window);
            pointDialog = d.get();
            dialog = std::move(d);
        } else {
            dialog =
                std::make_unique<CIdentDlg>(Tr(caption), Prompt(prompt), text, m_context.window);
        }
        // Cancel ends the copy at once without any edit.
        if (RunDialog(*dialog) != QDialog::Accepted) return;
        text = dialog->identifier();
        if (pointDialog) direction = pointDialog->direction();
        // Non-point copies ignore the second argument; the max turns their -1 into 0 before the
        // narrowing cast.
        const EditResult result = copy(ToUtf8(text), static_cast<uint8_t>(std::max(direction, 0)));
        if (result.ok) {
            applyEdit(result);
            return;
        }
        // A failure with no message ends the loop silently; a failure with a message is shown, and
        // the dialog then comes back.
        if (result.error.empty()) return;
        ShowError(m_context.window, FromUtf8(result.error));
    }
}

// Menu entries keep their build order, so the i-th action carries data i and adds gallery item i.
// Each title is the last line of its tooltip: a two-line tip shows its second line, and a one-line
// tip shows itself.
StructureCommands::CommandMenu StructureCommands::makeMeasureGallery(QWidget* parent) {
    // The item's place is the kind of measure that "Add measure" adds.
    auto* gallery = new QMenu(parent);
    gallery->setToolTipsVisible(true);
    for (int kind = 0; kind < kMeasureKinds; ++kind) {
        // Tooltips come from consecutive string ids starting at kAddMeasureTipFirst, one per kind.
        const QString tip = Tr(str::kAddMeasureTipFirst + static_cast<unsigned>(kind));
        const QString title = tip.section(u'\n', -1);
        QAction* item = gallery->addAction(title);
        item->setToolTip(tip);
        item->setData(kind);
    }
    const QList<QAction*> items = gallery->actions();
    for (int i = 0; i < items.size() && i < kMeasureGalleryItems; ++i) {
        QAction* item = items[i];
        item->setIcon(CommandIcon(QString::fromLatin1(kGalleryIcons[i])));
        // Items are always enabled; the command's own state is checked when an item is triggered.
        item->setEnabled(true);
        connect(item, &QAction::triggered, this, [this, i] { addMeasureFromGallery(i); });
    }
    return {cmd::kAddMeasure, gallery};
}

void StructureCommands::addMeasureFromGallery(int item) {
    // Out-of-range items are ignored. A disabled Add measure action, whose test includes a loaded
    // document and TakesMeasures, also blocks gallery adds.
    if (item < 0 || item >= kMeasureGalleryItems) return;
    if (!m_router.action(cmd::kAddMeasure)->isEnabled()) return;
    const std::optional<NodeInfo> node = m_context.selectedNode();
    // The node kind is checked again because only points and measures carry the point in the
    // second id used below.
    if (!node || (node->kind != kNodePoint && node->kind != kNodeMeasure)) return;
    // The gallery item supplies the measure and range types, and the pane's measure template
    // supplies the rest.
    const MeasureKind kind = MeasureGallery()[static_cast<size_t>(item)];
    applyEdit(AddMeasureOfKind(m_context.document(), UnitOf(*node), node->key.ids[1],
                               kind.measureType, kind.rangeType, m_pane.measureTemplate()));
}

}  // namespace tandrel::gui
