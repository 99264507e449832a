#include "properties/PropertyPane.h"

#include <QHeaderView>
#include <QTableWidget>

#include "app/GuiStrings.h"
#include "app/GuiText.h"

namespace tandrel::gui {
namespace {

constexpr unsigned kPropertiesTitle = 158;

// How many ID slots a kind's key fills.
int IdSlots(uint16_t kind) {
    switch (kind) {
        case kNodeUnit:
        case kNodeSchemeGroup:
        case kNodePointGroup:
        case kNodeRouteGroup:
        case kNodeBalanceGroup:
        case kNodeComparison:
            return 1;
        case kNodeScheme:
        case kNodePoint:
        case kNodeRoute:
        case kNodeRoutePoint:
        case kNodeBalance:
        case kNodeFreeBalance:
            return 2;
        case kNodeSchemePoint:
        case kNodeMeasure:
        case kNodeRouteMeasure:
            return 3;
        case kNodeDataSet:
        case kNodeFreeDataSet:
        case kNodeComparisonEntry:
            return 4;
        default:
            return 0;
    }
}

}  // namespace

PropertyPane::PropertyPane(QWidget* parent)
    : QDockWidget(Tr(kPropertiesTitle), parent), m_table(new QTableWidget(0, 2, this)) {
    setObjectName(QStringLiteral("propertyPane"));
    m_table->setObjectName(QStringLiteral("propertyGrid"));
    m_table->setHorizontalHeaderLabels({Tr(str::kPropertyColumn), Tr(str::kValueColumn)});
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setAlternatingRowColors(true);
    m_table->setWordWrap(false);
    setWidget(m_table);
    applySettingsFont();
}

void PropertyPane::applySettingsFont() {
    m_table->setFont(FromFontDescription(Settings().font(kFontPropertiesTab), font()));
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
}

void PropertyPane::addRow(const QString& property, const QString& value) {
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    m_table->setItem(row, 0, new QTableWidgetItem(property));
    m_table->setItem(row, 1, new QTableWidgetItem(value));
}

void PropertyPane::showObject(const ObjectAddress& address, const QString& kindName,
                              const QString& name) {
    m_table->setRowCount(0);
    addRow(Tr(str::kObjectRow), kindName);
    addRow(Tr(str::kIdentifierRow), name);
    const int slots = IdSlots(address.kind);
    if (slots > 0) {
        addRow(Tr(str::kGlidRow),
               QStringLiteral("0x%1").arg(address.key.glid, 16, 16, QLatin1Char('0')));
        QStringList ids;
        for (int i = 0; i < slots; ++i)
            ids << QStringLiteral("0x%1").arg(address.key.ids[i], 4, 16, QLatin1Char('0'));
        addRow(Tr(str::kIdPathRow), ids.join(u'/'));
    }
    m_table->resizeColumnToContents(0);
}

void PropertyPane::clearObject() {
    m_table->setRowCount(0);
}

QStringList PropertyPane::rows() const {
    QStringList out;
    for (int r = 0; r < m_table->rowCount(); ++r)
        out << m_table->item(r, 0)->text() + u'\t' + m_table->item(r, 1)->text();
    return out;
}

}  // namespace tandrel::gui
