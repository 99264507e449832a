// The core reads every imported file whole and writes nothing of one that it
// refuses.
#include "import/ImportCommands.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include "common/CommandRouter.h"
#include "common/DialogButtons.h"
#include "common/DialogRunner.h"
#include "common/FileDialogs.h"
#include "common/GuiText.h"
#include "common/Messages.h"
#include "recordings_in/Recordings.h"
#include "storage/Database.h"
#include "storage/RecordText.h"
#include "strings/CommandIds.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel::gui {
namespace {

// Where recordings go: the measure of a measure or data set node, else the free data.
ImportRequest TargetOf(const ObjectAddress& a) {
    // For any other node kind the request keeps its default fields; `importFiles` tells the two
    // cases apart by `toFree` alone.
    ImportRequest r;
    if (a.kind == kNodeMeasure || a.kind == kNodeDataSet) {
        r.toFree = false;
        // A data set's key starts with its measure's three IDs, so recordings picked on a data set
        // land in that measure.
        r.unit = a.key.ids[0];
        r.point = a.key.ids[1];
        r.measure = a.key.ids[2];
    }
    return r;
}

// What the files may not say: the values' unit, the sample rate, the shaft
// speed, the MATLAB array; and whether a CSV is a trend.
class ImportOptionsDialog : public QDialog {
  public:
    ImportOptionsDialog(const QString& target, bool measure, QWidget* parent) : QDialog(parent) {
        setWindowTitle(WithoutMnemonic(Tr(str::kImportRecordings)));
        auto* form = new QFormLayout(this);
        form->addRow(new QLabel(target, this));
        m_unit = new QComboBox(this);
        // The first entry carries empty data, so `Fill` passes an empty `unitText` when the unit
        // is to come from the file.
        m_unit->addItem(Tr(str::kImportUnitFromFile), QString());
        for (const char* u : {"g", "m/s2", "mm/s", "um"})
            m_unit->addItem(QString::fromLatin1(u), QString::fromLatin1(u));
        form->addRow(Tr(str::kImportUnitLabel), m_unit);
        // With a range starting at 0 and special value text set, 0 is shown as "from file", so a
        // rate or speed left at 0 is sent as 0.
        m_rate = Number(1e6);
        form->addRow(Tr(str::kImportRateLabel), m_rate);
        m_rpm = Number(1e6);
        form->addRow(Tr(str::kImportRpmLabel), m_rpm);
        m_variable = new QLineEdit(this);
        form->addRow(Tr(str::kImportVariableLabel), m_variable);
        m_trend = new QCheckBox(Tr(str::kImportTrendLabel), this);
        // Disabled for the free data, where it stays at Qt's default of unchecked; `Fill` still
        // reads it.
        m_trend->setEnabled(measure);
        form->addRow(m_trend);
        auto* atOnce = new QLabel(Tr(str::kWrittenAtOnce), this);
        atOnce->setObjectName(QStringLiteral("writtenAtOnce"));
        atOnce->setWordWrap(true);
        form->addRow(atOnce);
        AddDialogButtons(*this, form);
    }
    void Fill(ImportRequest& r) const {
        // Only the options are written here; the target fields that `TargetOf` set stay untouched.
        r.unitText = ToUtf8(m_unit->currentData().toString());
        r.rate = m_rate->value();
        r.rpm = m_rpm->value();
        r.variable = ToUtf8(m_variable->text().trimmed());
        r.trend = m_trend->isChecked();
    }

  private:
    // The range runs from 0 to `top`, with one decimal place.
    QDoubleSpinBox* Number(double top) {
        auto* box = new QDoubleSpinBox(this);
        box->setRange(0.0, top);
        box->setDecimals(1);
        box->setSpecialValueText(Tr(str::kImportUnitFromFile));
        return box;
    }
    QComboBox* m_unit;
    QDoubleSpinBox* m_rate;
    QDoubleSpinBox* m_rpm;
    QLineEdit* m_variable;
    QCheckBox* m_trend;
};

}  // namespace

ImportCommands::ImportCommands(CommandRouter& router, const CommandContext& context)
    : m_context(context) {
    router.declare({
        .spec = {cmd::kImportRecordings, "", str::kImportRecordings, CommandArea::External,
                 "open-db", "", false},
        .run =
            [this] {
                // The command imports a single chosen file into whatever is selected; an empty
                // path means the user cancelled.
                const QString path = AskFilePath(m_context.window, FileDialogKind::Open, QString(),
                                                 Tr(str::kImportFileFilter), QString());
                if (!path.isEmpty()) importFiles({path}, m_context.selection());
            },
        // Into a saved database, with no edits in the property pane pending.
        .enabled = [](const CommandContext& c) { return c.doc->IsLoaded() && !c.editsPending(); },
    });
}

void ImportCommands::importFiles(const QStringList& paths, const ObjectAddress& target) {
    CTandrelDoc& doc = m_context.document();
    // Checked again here because dropped files reach this method without passing the command's
    // enabled check.
    if (!doc.IsLoaded() || m_context.editsPending() || paths.isEmpty()) return;
    ImportRequest base = TargetOf(target);
    QString where = Tr(str::kImportTargetFree);
    if (!base.toFree) {
        // `Find` returning 0 means no such measure exists, and the import stops before any dialog
        // appears.
        const uint32_t m =
            doc.Find(Table::Measure, doc.glid(), {base.unit, base.point, base.measure});
        if (!m) return;
        const std::string name =
            ShowSquared(ReadText(doc.table(Table::Measure).Get<MeasureRecord>(m)->name));
        where = TrF(str::kImportTargetMeasure, name.c_str());
    }
    // The trend option is offered only when the target is a measure.
    ImportOptionsDialog options(where, !base.toFree, m_context.window);
    if (RunDialog(options) != QDialog::Accepted) return;
    options.Fill(base);

    QString log;
    bool any = false;
    for (const QString& path : paths) {
        // Each file gets its own copy of the shared options and target, with only the path
        // changed.
        ImportRequest request = base;
        request.path = ToUtf8(path);
        ImportResult result;
        {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            result = ImportRecordings(doc, request);
            QApplication::restoreOverrideCursor();
        }
        // Files are imported one after another; the first refusal stops the loop, so the files
        // after it are never tried.
        if (!result.ok) {
            // The files before it stay imported; this one and the rest wait.
            ShowError(m_context.window, FromUtf8(result.error));
            break;
        }
        any = true;
        // One log line per file, for example "3 made from a.csv", followed by that file's notes.
        log += TrF(str::kImportMade, static_cast<unsigned>(result.made.size()),
                   ToUtf8(QFileInfo(path).fileName()).c_str()) +
               QStringLiteral("\r\n");
        for (const std::string& note : result.notes) log += FromUtf8(note) + QStringLiteral("\r\n");
    }
    // When the first file is refused, nothing was written, so no log window opens and no reshow
    // happens.
    if (!any) return;
    m_context.showLog(WithoutMnemonic(Tr(str::kImportRecordings)), log);
    // The reshow makes the records the import made visible in the views.
    m_context.reshow();
}

}  // namespace tandrel::gui
