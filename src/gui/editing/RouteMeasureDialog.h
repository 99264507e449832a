#pragma once
// "Choose route measures": the unit's measures that the route does not take
// on the left, the route's on the right, each with check boxes, moved across
// with "->" and "<-". Everything happens in the core's choice; "Apply"
// writes it, "Cancel" forgets it.
#include <QDialog>

#include "editing/RouteAssignment.h"

class QPushButton;
class QTreeWidget;

namespace tandrel::gui {

class ChoiceTree;

// The measure kinds to tick or untick in one tree of the route dialog.
class CFilterMeasureDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CFilterMeasureDlg(uint32_t initialMask, QWidget* parent = nullptr);

    // The sum of the ticked kinds' values.
    uint32_t mask() const;
    // Ticks exactly the kinds of the mask.
    void setMask(uint32_t mask);
    // The dialog's result as the choice takes it.
    static KindFilterResult ResultOf(int dialogResult);

    QTreeWidget* kinds() const { return m_kinds; }
    QPushButton* insertButton() const { return m_insert; }
    QPushButton* deleteButton() const { return m_delete; }

  private:
    QTreeWidget* m_kinds;
    QPushButton* m_insert;
    QPushButton* m_delete;
};

class CSelectMeasureDlg : public QDialog {
    Q_OBJECT
  public:
    // The choice must be open; the dialog works on it and applies it.
    CSelectMeasureDlg(RouteMeasureChoice& choice, QWidget* parent = nullptr);

    ChoiceTree* tree(ChoiceSide side) const;
    QPushButton* toRouteButton() const { return m_toRoute; }
    QPushButton* toTrainButton() const { return m_toTrain; }
    QPushButton* selectAllButton(ChoiceSide side) const;
    QPushButton* deselectAllButton(ChoiceSide side) const;
    QPushButton* filterButton(ChoiceSide side) const;
    QPushButton* applyButton() const { return m_apply; }
    // What "Apply" gave; ok is false until it succeeded.
    const EditResult& result() const { return m_result; }

  private:
    struct Side {
        ChoiceTree* tree = nullptr;
        QPushButton* selectAll = nullptr;
        QPushButton* deselectAll = nullptr;
        QPushButton* filter = nullptr;
    };
    QWidget* makeSide(ChoiceSide side, unsigned heading, Side& out);
    const Side& side(ChoiceSide s) const { return s == ChoiceSide::Train ? m_train : m_route; }
    void fill();
    void showStates(ChoiceSide s);
    void runFilter(ChoiceSide s);
    void apply();

    RouteMeasureChoice& m_choice;
    Side m_train;
    Side m_route;
    QPushButton* m_toRoute = nullptr;
    QPushButton* m_toTrain = nullptr;
    QPushButton* m_apply = nullptr;
    EditResult m_result;
};

}  // namespace tandrel::gui
