/*
 * Shows the database's filter as a dock pane with one checkable item per entry of kFilterItems,
 * plus a date and time dialog for the two ends of the time window. The items are created once;
 * Fill only rewrites their texts and ticks from the database settings and runs after every change
 * the pane makes. A tick change goes through ToggleFilterItem, while a click on the label of a
 * window end opens FilterDateDialog. m_toggledInClick tells the two apart within one press and
 * click. Each change that took effect calls the changed callback.
 */
#include "navigation/FilterPane.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCursor>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <optional>

#include "common/CommandRouter.h"
#include "common/CommandTable.h"
#include "common/DialogButtons.h"
#include "common/DialogRunner.h"
#include "common/GuiText.h"
#include "common/Icons.h"
#include "common/Messages.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "strings/StringIds.h"

namespace tandrel::gui {
namespace {

constexpr int kTreeFont = 6;
constexpr int kValueRole = Qt::UserRole + 1;

// The pictures of the items: the two ends of the window, then the measure kinds.
QIcon FilterPicture(int picture) {
    // Pictures 47 and 48 give the prev and next icons; pictures from 16 on index this table, and
    // any other gives an empty icon. Example: picture 20 gives index 4, "measure-fft".
    static const char* const kNames[] = {
        "measure-overall", "measure-peak-factor", "measure-excess",
        "measure-phase",   "measure-fft",         "measure-envelope-fft",
        "measure-octave",  "measure-waveform",    "measure-envelope-waveform"};
    if (picture == 47) return CommandIcon(QStringLiteral("prev"));
    if (picture == 48) return CommandIcon(QStringLiteral("next"));
    const int i = picture - 16;
    if (i >= 0 && i < static_cast<int>(std::size(kNames)))
        return CommandIcon(QString::fromLatin1(kNames[i]));
    return {};
}

std::optional<FilterBound> BoundOf(uint32_t value) {
    // Only the two window-end values map to a bound; for any other value nullopt is returned, so a
    // click on its label does nothing.
    if (value == kFilterStartInForce) return FilterBound::Start;
    if (value == kFilterEndInForce) return FilterBound::End;
    return std::nullopt;
}

}  // namespace

// ---- Date dialog --------------------------------------------------------------------

FilterDateDialog::FilterDateDialog(CTandrelDoc& doc, FilterBound bound, QWidget* parent)
    : QDialog(parent), m_doc(doc), m_bound(bound) {
    setObjectName(QStringLiteral("filterDateDialog"));
    setWindowTitle(
        Tr(bound == FilterBound::Start ? str::kFilterStartCaption : str::kFilterEndCaption));
    m_calendar = new QCalendarWidget(this);
    m_calendar->setObjectName(QStringLiteral("calendar"));
    m_time = new QTimeEdit(this);
    m_time->setObjectName(QStringLiteral("time"));
    m_time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_calendar);
    layout->addWidget(m_time);
    AddDialogButtons(*this, layout, str::kApplySettings);
    // Starts from the bound as the settings hold it, so reopening shows the last stored time.
    setValue(FilterBoundForEditing(doc.settings(), bound));
}

FilterTime FilterDateDialog::value() const {
    const QDate d = m_calendar->selectedDate();
    const QTime t = m_time->time();
    // Whole seconds only; the time edit's milliseconds are dropped.
    return {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()};
}

void FilterDateDialog::setValue(const FilterTime& t) {
    m_calendar->setSelectedDate(QDate(t.year, t.month, t.day));
    m_time->setTime(QTime(t.hour, t.minute, t.second));
}

void FilterDateDialog::accept() {
    // The bound is stored only on OK. When SetFilterBound refuses, its message is shown and the
    // dialog stays open for another try.
    const FilterBoundResult result = SetFilterBound(m_doc, m_bound, value());
    if (!result.ok) {
        ShowError(this, FromUtf8(result.error));
        return;
    }
    QDialog::accept();
}

// ---- Pane -----------------------------------------------------------------------------

FilterPane::FilterPane(CTandrelDoc& doc, CommandRouter& router, std::function<void()> changed,
                       QWidget* parent)
    : QDockWidget(Tr(str::kFilterPaneTitle), parent), m_doc(doc), m_changed(std::move(changed)) {
    setObjectName(QStringLiteral("filterPane"));
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* toolbar = new QToolBar(body);
    toolbar->setObjectName(QStringLiteral("filterToolbar"));
    toolbar->setIconSize(QSize(16, 16));
    router.declare({
        .spec = {cmd::kFilterSelectAll, "", 3314, CommandArea::Filter, "check-all", "", false},
        .run = [this] { SelectAllTypes(true); },
    });
    router.declare({
        .spec = {cmd::kFilterRemoveAll, "", 3315, CommandArea::Filter, "uncheck-all", "", false},
        .run = [this] { SelectAllTypes(false); },
    });
    toolbar->addAction(router.action(cmd::kFilterSelectAll));
    toolbar->addAction(router.action(cmd::kFilterRemoveAll));
    m_tree = new QTreeWidget(body);
    m_tree->setObjectName(QStringLiteral("filterTree"));
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(false);
    m_tree->setIconSize(QSize(25, 25));
    // The pane's wished-for height is that of all its items.
    m_tree->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    for (const FilterItem& f : kFilterItems) {
        auto* it = new QTreeWidgetItem(m_tree);
        // The filter value stored here lets onItemChanged and onItemClicked tell which entry a row
        // stands for.
        it->setData(0, kValueRole, static_cast<uint>(f.value));
        it->setIcon(0, FilterPicture(f.picture));
        // The flags are replaced, not added to, so rows can be enabled, ticked and selected but
        // not edited.
        it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    }
    layout->addWidget(toolbar);
    layout->addWidget(m_tree);
    setWidget(body);

    connect(m_tree, &QTreeWidget::itemChanged, this, &FilterPane::onItemChanged);
    // A press clears the flag. If the press toggles the box, itemChanged sets the flag before
    // itemClicked arrives, which is how onItemClicked tells a box click from a label click.
    connect(m_tree, &QTreeWidget::itemPressed, this, [this] { m_toggledInClick = false; });
    connect(m_tree, &QTreeWidget::itemClicked, this, &FilterPane::onItemClicked);
    Fill();
}

QTreeWidgetItem* FilterPane::item(int index) const {
    // Returns null for an index out of range, as QTreeWidget::topLevelItem does.
    return m_tree->topLevelItem(index);
}

void FilterPane::Fill() {
    // The items stay; only their texts and boxes follow the database, so that
    // a fill from inside the tree's own click handling deletes nothing.
    const QSignalBlocker block(m_tree);
    // On top of the signal blocker, m_filling makes onItemChanged ignore any change while texts
    // and ticks are rewritten.
    m_filling = true;
    m_tree->setFont(FromFontDescription(Settings().font(kTreeFont), QApplication::font()));
    const DbSettings& s = m_doc.settings();
    for (size_t i = 0; i < kFilterItems.size(); ++i) {
        // Row i is taken to be kFilterItems[i], in the order the constructor built the rows.
        QTreeWidgetItem* it = m_tree->topLevelItem(static_cast<int>(i));
        it->setText(0, FromUtf8(FilterItemLabel(s, kFilterItems[i])));
        it->setCheckState(0, FilterItemChecked(s, kFilterItems[i]) ? Qt::Checked : Qt::Unchecked);
    }
    m_filling = false;
}

void FilterPane::onItemChanged(QTreeWidgetItem* it) {
    if (m_filling) return;
    // Set so that the itemClicked following this toggle does not open the time dialog.
    m_toggledInClick = true;
    const uint32_t value = it->data(0, kValueRole).toUInt();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Fill then rereads every tick, so the pane shows what the database holds after the toggle.
    // changed is called only when ToggleFilterItem reports a change.
    const bool changed = ToggleFilterItem(m_doc, value, it->checkState(0) == Qt::Checked);
    Fill();
    if (changed && m_changed) m_changed();
    QGuiApplication::restoreOverrideCursor();
}

void FilterPane::onItemClicked(QTreeWidgetItem* it) {
    // A click on the box itself only toggles it; a click on the label of an
    // end of the window edits its time.
    const bool toggled = m_toggledInClick;
    m_toggledInClick = false;
    if (toggled || !it) return;
    // Opens the dialog only for the two window ends; other labels do nothing.
    if (const auto bound = BoundOf(it->data(0, kValueRole).toUInt())) EditBound(*bound);
}

bool FilterPane::EditBound(FilterBound bound) {
    FilterDateDialog dialog(m_doc, bound, this);
    // Opens at the mouse, kept on the screen.
    dialog.adjustSize();
    // Example: with the cursor at x 1800, an available right edge of 1919 and a dialog 300 wide, x
    // becomes 1619. Only the right and bottom edges are checked.
    QPoint at = QCursor::pos();
    if (const QScreen* screen = QGuiApplication::screenAt(at)) {
        const QRect area = screen->availableGeometry();
        at.setX(std::min(at.x(), area.right() - dialog.width()));
        at.setY(std::min(at.y(), area.bottom() - dialog.height()));
    }
    dialog.move(at);
    // A cancelled dialog changes nothing and skips the refill and the callback.
    if (RunDialog(dialog) != QDialog::Accepted) return false;
    Fill();
    if (m_changed) m_changed();
    return true;
}

void FilterPane::SelectAllTypes(bool on) {
    // Fill and the callback run even when every type was already in the requested state.
    SelectAllFilterTypes(m_doc, on);
    Fill();
    if (m_changed) m_changed();
}

}  // namespace tandrel::gui
