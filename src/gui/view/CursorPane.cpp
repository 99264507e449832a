/*
 * Shows the cursor panel rows in a dock widget that holds a toolbar above a read-only property
 * grid. The rows come from CursorPanelRows, fed by the two source callbacks. rebuild recreates
 * every grid item and keeps m_items index for index with m_shown. refresh relies on that pairing
 * to rewrite only changed values while groups and labels stay the same, and falls back to a
 * rebuild otherwise. rows and value read back what the grid currently shows.
 */
#include "view/CursorPane.h"

#include <QAction>
#include <QToolBar>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include "common/GuiText.h"
#include "common/PropertyGrid.h"
#include "settings/ProgramSettings.h"
#include "strings/StringIds.h"

namespace tandrel::gui {
namespace {}  // namespace

CursorPane::CursorPane(QWidget* parent)
    : QDockWidget(Tr(str::kCursorsTitle), parent), m_grid(new PropertyGrid(this)) {
    setObjectName(QStringLiteral("cursorPane"));
    m_grid->setObjectName(QStringLiteral("cursorGrid"));
    // Values are read, never edited, and a click must not start an editor.
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolBar = new QToolBar(body);
    m_toolBar->setObjectName(QStringLiteral("cursorPaneToolBar"));
    m_toolBar->setIconSize(QSize(16, 16));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_grid);
    setWidget(body);
    // The grid takes the properties-tab font from the program settings, with the dock's own font
    // passed along as well.
    m_grid->setFont(FromFontDescription(Settings().font(kFontPropertiesTab), font()));
}

void CursorPane::setSources(StateSource state, SettingsSource settings) {
    m_state = std::move(state);
    m_settings = std::move(settings);
    // Setting the sources rebuilds at once, so the pane never keeps rows from earlier sources.
    rebuild();
}

void CursorPane::setChannelActions(QAction* channelA, QAction* channelB) {
    // Clearing first stops a second call from adding the buttons twice, and a null action is
    // simply left out.
    m_toolBar->clear();
    if (channelA) m_toolBar->addAction(channelA);
    if (channelB) m_toolBar->addAction(channelB);
}

void CursorPane::setChannel(int channel) {
    // Any value other than 1 selects channel A, so both 2 and -1 give 0.
    m_channel = channel == 1 ? 1 : 0;
    rebuild();
}

std::vector<PanelRow> CursorPane::currentRows() const {
    // Without a state source, or when the source gives nullptr, the rows are built from an empty
    // state; the settings pointer may stay null.
    static const DrawState empty;
    const DrawState* state = m_state ? m_state() : nullptr;
    const DbSettings* settings = m_settings ? m_settings() : nullptr;
    return CursorPanelRows(state ? *state : empty, m_channel, settings);
}

bool CursorPane::sameShape(const std::vector<PanelRow>& a, const std::vector<PanelRow>& b) {
    // Values are not compared; only the count, the groups and the labels decide whether the
    // existing items can be reused.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].group != b[i].group || a[i].label != b[i].label) return false;
    return true;
}

void CursorPane::rebuild() {
    ++m_rebuilds;
    m_shown = currentRows();
    m_items.clear();
    // Repainting is held off while the grid is emptied and filled again, and resumed at the end.
    m_grid->setUpdatesEnabled(false);
    m_grid->clearProperties();
    QTreeWidgetItem* group = nullptr;
    int groupId = -1;
    for (const PanelRow& row : m_shown) {
        // A new group starts whenever the id differs from the previous row's, so rows of one group
        // must come together to share one heading.
        if (!group || row.group != groupId) {
            groupId = row.group;
            group = m_grid->addGroup(FromUtf8(PanelGroupTitle(row.group)));
        }
        m_grid->addReadOnly(group, FromUtf8(row.label), FromUtf8(row.value),
                            FromUtf8(row.description));
        // The row just added is the group's last child, and storing it here keeps m_items[i]
        // paired with m_shown[i].
        QTreeWidgetItem* item = group->child(group->childCount() - 1);
        item->setToolTip(0, FromUtf8(row.description));
        m_items.push_back(item);
    }
    m_grid->expandGroups();
    m_grid->setUpdatesEnabled(true);
}

void CursorPane::refresh() {
    std::vector<PanelRow> rows = currentRows();
    if (!sameShape(rows, m_shown)) {
        rebuild();
        return;
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        // Unchanged values are skipped, so only the value-column text of rows that changed is set.
        if (rows[i].value == m_shown[i].value) continue;
        m_items[i]->setText(1, FromUtf8(rows[i].value));
    }
    m_shown = std::move(rows);
}

QStringList CursorPane::rows() const {
    QStringList out;
    int groupId = -1;
    for (size_t i = 0; i < m_shown.size(); ++i) {
        if (i == 0 || m_shown[i].group != groupId) {
            groupId = m_shown[i].group;
            // Headings follow the same rule as in rebuild, and labels and values are read from the
            // grid items rather than from m_shown.
            out << QStringLiteral("[%1]").arg(FromUtf8(PanelGroupTitle(groupId)));
        }
        out << m_items[i]->text(0) + u'\t' + m_items[i]->text(1);
    }
    return out;
}

QString CursorPane::value(int group, const QString& label) const {
    for (size_t i = 0; i < m_shown.size(); ++i)
        if (m_shown[i].group == group && m_items[i]->text(0) == label) return m_items[i]->text(1);
    return {};
}

}  // namespace tandrel::gui
