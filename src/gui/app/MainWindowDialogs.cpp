// The commands that go through a dialog before the core changes anything:
// the five copies with their identifier dialogs, the add-measure gallery,
// the route measure and scheme point choices, and Alt+S on a data node.
#include <QAction>
#include <QMenu>
#include <memory>

#include "app/MainWindow.h"
#include "common/CommandRouter.h"
#include "common/CommandTable.h"
#include "common/DialogRunner.h"
#include "common/GuiText.h"
#include "common/Icons.h"
#include "common/Messages.h"
#include "editing/IdentDialog.h"
#include "editing/MeasureGallery.h"
#include "editing/RouteAssignment.h"
#include "editing/RouteMeasureDialog.h"
#include "editing/SchemePointDialog.h"
#include "editing/StructureEditing.h"
#include "navigation/TreeModel.h"
#include "navigation/TreePane.h"
#include "properties/PropertyPane.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/LogFile.h"
#include "storage/RecordText.h"
#include "storage/SchemeRecords.h"
#include "storage/StructureRecords.h"
#include "strings/StringIds.h"

namespace tandrel::gui {
namespace {

// Icon names in gallery order. Index i goes with gallery action i and with MeasureGallery()[i].
const char* const kGalleryIcons[kMeasureGalleryItems] = {
    "measure-overall", "measure-peak-factor", "measure-excess",
    "measure-phase",   "measure-fft",         "measure-envelope-fft",
    "measure-octave",  "measure-waveform",    "measure-envelope-waveform"};

// A node's unit: the unit id from the first key id, paired with the node's glid.
UnitRef UnitOf(const NodeInfo& n) {
    return UnitRef(n.key.ids[0], n.key.glid);
}

// Manual-entry and temperature points take no measures of the gallery's kinds.
bool TakesMeasures(const NodeInfo& n) {
    // Compares the node's parameter against the manual-entry and temperature point kinds. It is
    // used as the `extra` test for the measure copy and add commands.
    return n.parameter != kPointManual && n.parameter != kPointTemperature;
}

// Returns the record's name, or an empty string when the index is 0 or no record is found there.
// Record must have a `name` field that ReadText accepts.
template <typename Record>
std::string NameAt(CTandrelDoc& doc, Table t, uint32_t index) {
    const auto* r = index ? doc.table(t).Get<Record>(index) : nullptr;
    return r ? ReadText(r->name) : std::string();
}

// The route of a route node, or of a point or measure shown under a route.
uint16_t RouteOf(const NodeInfo& n) {
    // A route node holds its route id in ids[1]. Route points and route measures carry it in
    // `secondary`.
    return n.kind == kNodeRoute ? n.key.ids[1] : n.secondary;
}

// The translated text with a colon appended, for example "Name" becomes "Name:".
QString Prompt(unsigned id) {
    return Tr(id) + QLatin1Char(':');
}

}  // namespace

void MainWindow::registerDialogCommands() {
    // A command for nodes of the given kinds; `extra` narrows it further.
    auto command = [this](int id, std::vector<uint16_t> kinds,
                          std::function<void(const NodeInfo&)> run,
                          std::function<bool(const NodeInfo&)> extra = {}) {
        // The command applies only with a database loaded, a current node, a kind from the list,
        // and `extra` passing when one is given.
        auto accepts = [this, kinds, extra](const std::optional<NodeInfo>& node) {
            if (!m_doc->IsLoaded() || !node) return false;
            if (std::find(kinds.begin(), kinds.end(), node->kind) == kinds.end()) return false;
            return !extra || extra(*node);
        };
        m_router->setHandler(
            id,
            [this, run, accepts] {
                // The node is read and tested again when the command runs. The run lambda gets
                // this node, not the one the enabled test saw.
                const std::optional<NodeInfo> node = currentNodeInfo();
                if (accepts(node)) run(*node);
            },
            [this, accepts] { return accepts(currentNodeInfo()); });
    };

    // ---- Copies ---------------------------------------------------------------------
    command(cmd::kCopyUnit, {kNodeUnit}, [this](const NodeInfo& n) {
        // If FindUnit finds nothing, NameAt yields an empty name and the dialog opens empty.
        const std::string name =
            NameAt<UnitRecord>(*m_doc, Table::Unit, FindUnit(*m_doc, UnitOf(n)));
        // A direction of -1 selects the plain identifier dialog, without the direction field.
        copyWithIdentifier(str::kUnitCopyCaption, str::kUnitCopyPrompt, name, -1,
                           [this, n](const std::string& newName, uint8_t) {
                               return CopyUnit(*m_doc, UnitOf(n), newName);
                           });
    });
    command(cmd::kCopyPoint, {kNodePoint}, [this](const NodeInfo& n) {
        // The point is looked up by glid, unit id and point id. If it is missing the command ends
        // silently, where the other copies open the dialog with an empty name.
        const uint32_t index = m_doc->Find(Table::Point, n.key.glid, {n.key.ids[0], n.key.ids[1]});
        const auto* p = index ? m_doc->table(Table::Point).Get<PointRecord>(index) : nullptr;
        if (!p) return;
        // Passing the point's direction selects the dialog that also edits the direction.
        copyWithIdentifier(str::kPointCopyCaption, str::kPointCopyPrompt, ReadText(p->name),
                           p->direction, [this, n](const std::string& newName, uint8_t direction) {
                               return CopyPoint(*m_doc, UnitOf(n), n.key.ids[1], newName,
                                                direction);
                           });
    });
    command(
        cmd::kCopyMeasure, {kNodeMeasure},
        [this](const NodeInfo& n) {
            const std::string name =
                NameAt<MeasureRecord>(*m_doc, Table::Measure,
                                      m_doc->Find(Table::Measure, n.key.glid,
                                                  {n.key.ids[0], n.key.ids[1], n.key.ids[2]}));
            copyWithIdentifier(str::kMeasureCopyCaption, str::kMeasureCopyPrompt, name, -1,
                               [this, n](const std::string& newName, uint8_t) {
                                   return CopyMeasure(*m_doc, UnitOf(n), n.key.ids[1], n.key.ids[2],
                                                      newName);
                               });
        },
        TakesMeasures);
    command(cmd::kCopyRoute, {kNodeRoute}, [this](const NodeInfo& n) {
        const std::string name = NameAt<RouteRecord>(
            *m_doc, Table::Route,
            m_doc->Find(Table::Route, n.key.glid, {n.key.ids[0], n.key.ids[1]}));
        copyWithIdentifier(str::kRouteCopyCaption, str::kRouteCopyPrompt, name, -1,
                           [this, n](const std::string& newName, uint8_t) {
                               return CopyRoute(*m_doc, UnitOf(n), n.key.ids[1], newName);
                           });
    });
    command(cmd::kCopyScheme, {kNodeScheme}, [this](const NodeInfo& n) {
        const std::string name = NameAt<SchemRecord>(
            *m_doc, Table::Schem,
            m_doc->Find(Table::Schem, n.key.glid, {n.key.ids[0], n.key.ids[1]}));
        copyWithIdentifier(str::kSchemeCopyCaption, str::kSchemeCopyPrompt, name, -1,
                           [this, n](const std::string& newName, uint8_t) {
                               return CopyScheme(*m_doc, UnitOf(n), n.key.ids[1], newName);
                           });
    });

    // ---- Add measure: the button itself adds a plain measure, the gallery a kind --------
    // Either is made after the measure the property pane holds.
    command(
        cmd::kAddMeasure, {kNodePoint, kNodeMeasure},
        [this](const NodeInfo& n) {
            // On both point and measure nodes, ids[1] is the point that gets the new measure.
            applyEdit(AddMeasureFromTemplate(*m_doc, UnitOf(n), n.key.ids[1],
                                             m_propertyPane->measureTemplate()));
        },
        TakesMeasures);

    // ---- Route measures, scheme points -------------------------------------------------
    command(cmd::kChooseRouteMeasures, {kNodeRoute, kNodeRoutePoint, kNodeRouteMeasure},
            [this](const NodeInfo& n) {
                RouteMeasureChoice choice(*m_doc);
                // If the choice cannot be opened for this unit and route, its own error text is
                // shown and no dialog appears.
                if (!choice.Open(UnitOf(n), RouteOf(n))) {
                    ShowError(this, FromUtf8(choice.error()));
                    return;
                }
                CSelectMeasureDlg dialog(choice, this);
                // The dialog's edit is applied only on OK; a cancel changes nothing.
                if (RunDialog(dialog) == QDialog::Accepted) applyEdit(dialog.result());
            });
    command(cmd::kAssignSchemePoints, {kNodeScheme, kNodeSchemePoint}, [this](const NodeInfo& n) {
        SchemePointChoice choice(*m_doc);
        if (!choice.Open(UnitOf(n), n.key.ids[1])) {
            ShowError(this, FromUtf8(choice.error()));
            return;
        }
        CSelectPointDlg dialog(choice, this);
        if (RunDialog(dialog) == QDialog::Accepted) applyEdit(dialog.result());
    });
    // Acts on a point placed on a scheme, the only node that names both.
    command(cmd::kRemoveSchemePoint, {kNodeSchemePoint}, [this](const NodeInfo& n) {
        // Passes the node's unit and its second and third ids to the core, which removes the point
        // from the scheme.
        applyEdit(RemovePointFromScheme(*m_doc, UnitOf(n), n.key.ids[1], n.key.ids[2]));
    });
}

// Repeats the identifier dialog until the copy succeeds, the user cancels, or the core fails
// without a message.
void MainWindow::copyWithIdentifier(
    unsigned caption, unsigned prompt, const std::string& name, int direction,
    const std::function<EditResult(const std::string&, uint8_t)>& copy) {
    QString text = FromUtf8(name);
    // A refused identifier comes back in the dialog, so that it can be corrected.
    for (;;) {
        std::unique_ptr<CIdentDlg> dialog;
        CIdentPointDlg* pointDialog = nullptr;
        // A non-negative direction means the point variant. pointDialog keeps a typed pointer to
        // it so its direction can be read back.
        if (direction >= 0) {
            auto d = std::make_unique<CIdentPointDlg>(Tr(caption), Prompt(prompt), text, direction,
                                                      this);
            pointDialog = d.get();
            dialog = std::move(d);
        } else {
            dialog = std::make_unique<CIdentDlg>(Tr(caption), Prompt(prompt), text, this);
        }
        // Cancelling at any round ends the loop without copying.
        if (RunDialog(*dialog) != QDialog::Accepted) return;
        // The typed identifier is kept, so a refused one reappears in the next round for
        // correcting.
        text = dialog->identifier();
        if (pointDialog) direction = pointDialog->direction();
        // Clamps the -1 of non-point copies to 0 before the narrowing cast, so -1 becomes 0 rather
        // than 255.
        const EditResult result = copy(ToUtf8(text), static_cast<uint8_t>(std::max(direction, 0)));
        if (result.ok) {
            applyEdit(result);
            return;
        }
        // A failure with no message ends quietly. A failure with a message is shown, and the loop
        // reopens the dialog.
        if (result.error.empty()) return;
        ShowError(this, FromUtf8(result.error));
    }
}

void MainWindow::wireMeasureGallery() {
    const QList<QAction*> items = m_measureGallery->actions();
    // Wires at most kMeasureGalleryItems actions. Any further actions keep their own icon and
    // state.
    for (int i = 0; i < items.size() && i < kMeasureGalleryItems; ++i) {
        QAction* item = items[i];
        item->setIcon(CommandIcon(QString::fromLatin1(kGalleryIcons[i])));
        item->setEnabled(true);
        // The index is captured by value, so each action adds its own kind.
        connect(item, &QAction::triggered, this, [this, i] { addMeasureFromGallery(i); });
    }
}

void MainWindow::addMeasureFromGallery(int item) {
    if (item < 0 || item >= kMeasureGalleryItems) return;
    // Follows the add-measure command's enabled state, so the loaded-database and TakesMeasures
    // tests apply here too.
    if (!m_router->action(cmd::kAddMeasure)->isEnabled()) return;
    const std::optional<NodeInfo> node = currentNodeInfo();
    if (!node || (node->kind != kNodePoint && node->kind != kNodeMeasure)) return;
    // The gallery entry supplies the measure type and range type. The property pane's measure
    // supplies the rest.
    const MeasureKind kind = MeasureGallery()[static_cast<size_t>(item)];
    applyEdit(AddMeasureOfKind(*m_doc, UnitOf(*node), node->key.ids[1], kind.measureType,
                               kind.rangeType, m_propertyPane->measureTemplate()));
}

void MainWindow::AdvanceDataStatus(NodeId id) {
    DatabaseTree& tree = m_treePane->model().tree();
    if (id == kNoNode) return;
    const NodeInfo info = tree.info(id);
    if (info.kind != kNodeDataSet && info.kind != kNodeFreeDataSet) return;
    // A data node whose record is missing ends the command without asking.
    const auto* d = m_doc->table(Table::Data).Get<DataRecord>(info.dataIndex);
    if (!d) return;
    // The data's path by the names of its unit, point and measure, where they exist.
    const Glid glid = d->hdr.glid;
    // The header's three slots hold the unit, point and measure ids.
    const uint16_t unitId = d->hdr.slot[0], pointId = d->hdr.slot[1], measureId = d->hdr.slot[2];
    auto orId = [](const std::string& name, uint16_t id) {
        // Falls back to the number when there is no name, for example an unnamed point 3 gives
        // "3".
        return name.empty() ? std::to_string(id) : name;
    };
    // For example, unit "Fan", unnamed point 2, measure "Velocity" and data id 17 give
    // "Fan/2/Velocity/17".
    const std::string path =
        orId(NameAt<UnitRecord>(*m_doc, Table::Unit, FindUnit(*m_doc, UnitRef(unitId, glid))),
             unitId) +
        "/" +
        orId(NameAt<PointRecord>(*m_doc, Table::Point,
                                 m_doc->Find(Table::Point, glid, {unitId, pointId})),
             pointId) +
        "/" +
        orId(NameAt<MeasureRecord>(*m_doc, Table::Measure,
                                   m_doc->Find(Table::Measure, glid, {unitId, pointId, measureId})),
             measureId) +
        "/" + std::to_string(d->hdr.id);
    if (!AskYesNo(this, TrF(str::kAskAdvanceStatus, path.c_str()))) return;
    // If the tree does not advance the status, nothing is logged or marked modified.
    if (!tree.AdvanceStatus(id)) return;
    // The record is read again after the change so the log shows the new status.
    const unsigned status = m_doc->table(Table::Data).Get<DataRecord>(info.dataIndex)->hdr.status;
    m_doc->Log(LogFormat("Change status of data '%s' to %u", path.c_str(), status), 2);
    m_doc->SetModified();
    // The tree is rebuilt around the same node, then its content and the title are refreshed.
    FillTree(m_treePane->currentAddress());
    DispatchSelection();
    updateTitle();
}

}  // namespace tandrel::gui
