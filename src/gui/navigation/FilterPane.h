#pragma once
// The data filter pane: one check box per kind of measurement and one per end
// of the recording-time window. It shows the open database's filter and
// changes it only through the core's filter operations; after each change the
// owner rebuilds the database tree.
#include <QDialog>
#include <QDockWidget>
#include <functional>

#include "editing/DataFilter.h"

class QCalendarWidget;
class QTimeEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace tandrel {
class CTandrelDoc;
}

namespace tandrel::gui {

class CommandRouter;

// Date and time of one end of the window. "Apply" stores the value through
// the core, which refuses a start after the end (or an end before the start);
// the refusal is shown and the dialog stays open.
class FilterDateDialog : public QDialog {
    Q_OBJECT
  public:
    FilterDateDialog(CTandrelDoc& doc, FilterBound bound, QWidget* parent = nullptr);

    FilterTime value() const;
    void setValue(const FilterTime& t);
    void accept() override;

  private:
    CTandrelDoc& m_doc;
    FilterBound m_bound;
    QCalendarWidget* m_calendar;
    QTimeEdit* m_time;
};

class FilterPane : public QDockWidget {
    Q_OBJECT
  public:
    // `changed` runs after every change of the filter (it rebuilds the tree).
    FilterPane(CTandrelDoc& doc, CommandRouter& router, std::function<void()> changed,
               QWidget* parent = nullptr);

    // Shows the filter of the open database.
    void Fill();
    QTreeWidget& tree() { return *m_tree; }
    // The item of an entry of kFilterItems.
    QTreeWidgetItem* item(int index) const;

    // Opens the date dialog for one end of the window; true when a new value
    // was stored.
    bool EditBound(FilterBound bound);
    void SelectAllTypes(bool on);

  private:
    void onItemChanged(QTreeWidgetItem* item);
    void onItemClicked(QTreeWidgetItem* item);

    CTandrelDoc& m_doc;
    std::function<void()> m_changed;
    QTreeWidget* m_tree;
    bool m_filling = false;
    bool m_toggledInClick = false;
};

}  // namespace tandrel::gui
