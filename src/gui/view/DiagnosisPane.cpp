#include "view/DiagnosisPane.h"

#include <QLabel>
#include <QTreeWidgetItem>
#include <QVBoxLayout>
#include <cmath>

#include "common/GuiText.h"
#include "common/PropertyGrid.h"
#include "settings/ProgramSettings.h"
#include "strings/StringIds.h"

namespace tandrel::gui {
namespace {

QString Number(double v, int decimals) {
    return QString::number(std::isfinite(v) ? v : 0.0, 'f', decimals);
}

}  // namespace

DiagnosisPane::DiagnosisPane(QWidget* parent)
    : QDockWidget(Tr(str::kDiagPaneTitle), parent),
      m_headline(new QLabel(this)),
      m_grid(new PropertyGrid(this)) {
    setObjectName(QStringLiteral("diagnosisPane"));
    m_headline->setObjectName(QStringLiteral("diagnosisHeadline"));
    m_headline->setWordWrap(true);
    m_headline->setMargin(4);
    m_grid->setObjectName(QStringLiteral("diagnosisGrid"));
    // The verdict is read, never edited.
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_headline);
    layout->addWidget(m_grid, 1);
    setWidget(body);
    m_grid->setFont(FromFontDescription(Settings().font(kFontPropertiesTab), font()));
    showDiagnosis(nullptr);
}

void DiagnosisPane::showDiagnosis(const RecordingDiagnosis* r) {
    m_grid->clearProperties();
    if (!r || !r->loaded) {
        m_headline->setText(Tr(str::kDiagPaneNoRecording));
        return;
    }
    const Diagnosis& d = r->diagnosis;
    QString head = FromUtf8(r->name);
    const auto line = [&head](const QString& text) {
        if (!head.isEmpty()) head += u'\n';
        head += text;
    };
    if (!d.diagnosable) {
        line(Tr(str::kDiagNotDiagnosable));
    } else if (!(d.shaftHz > 0)) {
        line(Tr(str::kDiagPaneNoSpeed));
    } else {
        const QString rpm = Number(d.shaftHz * 60.0, 0);
        line(Tr(str::kDiagSpeedLabel) + QStringLiteral(": ") +
             (d.speedMeasured ? TrF(str::kDiagRpm, rpm.toUtf8().constData())
                              : TrF(str::kDiagSpeedSearched, rpm.toUtf8().constData())));
        if (d.findings.empty()) line(Tr(str::kDiagNoFault));
    }
    m_headline->setText(head);
    if (!d.diagnosable || !(d.shaftHz > 0)) return;

    const QString hz = Tr(str::kHz);
    for (const Finding& f : d.findings) {
        QTreeWidgetItem* group =
            m_grid->addGroup(Tr(str::kDiagUnbalance + static_cast<unsigned>(f.fault)));
        m_grid->addReadOnly(group, Tr(str::kDiagSeverityLabel),
                            Tr(str::kDiagSlight + static_cast<unsigned>(f.severity) - 1));
        m_grid->addReadOnly(group, Tr(str::kDiagConfidenceLabel),
                            Number(100 * f.confidence, 0) + u'%');
        m_grid->addReadOnly(group, Tr(str::kDiagWhyLabel), FromUtf8(f.why), FromUtf8(f.why));
        for (const EvidenceLine& e : f.evidence) {
            QString value = Number(e.hz, 2) + u' ' + hz;
            if (e.order > 0)
                value += QStringLiteral(" (") + Number(e.order, 2) + QStringLiteral("×)");
            m_grid->addReadOnly(group, FromUtf8(e.what), value);
        }
    }
    m_grid->expandAll();
}

QString DiagnosisPane::headline() const {
    return m_headline->text();
}

QStringList DiagnosisPane::rows() const {
    QStringList out;
    for (int g = 0; g < m_grid->topLevelItemCount(); ++g) {
        const QTreeWidgetItem* group = m_grid->topLevelItem(g);
        out << u'[' + group->text(0) + u']';
        for (int k = 0; k < group->childCount(); ++k)
            out << group->child(k)->text(0) + u'\t' + group->child(k)->text(1);
    }
    return out;
}

}  // namespace tandrel::gui
