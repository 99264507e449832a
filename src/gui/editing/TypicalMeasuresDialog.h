#pragma once
// "Typical measures": the database's measure templates as a check list, the
// chosen one's identifier, description and every parameter of a measure
// (the rows of a measure's property page) edited in place, and
// the ticked ones added in one step to the ticked points of the tree on the
// left. Every edit and every added measure goes to the tables at once;
// "Cancel" only closes, and changed() tells the command to rebuild and log.
#include <QDialog>
#include <optional>
#include <vector>

#include "properties/MeasureParameterRows.h"

#include "editing/TypicalMeasureOps.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tandrel {
class CTandrelDoc;
}

namespace tandrel::gui {

class PropertyGrid;

class CFavoriteDlg : public QDialog {
    Q_OBJECT
  public:
    // unitFilter: the ID of the one unit whose points are offered; 0 offers all.
    CFavoriteDlg(CTandrelDoc& doc, uint16_t unitFilter, QWidget* parent = nullptr);

    bool changed() const { return m_changed; }
    // Record index in `favorite` of the chosen typical measure.
    std::optional<uint32_t> current() const { return m_current; }

    QTreeWidget* pointsTree() const { return m_points; }
    QTreeWidget* typicalList() const { return m_typical; }
    QLineEdit* nameEdit() const { return m_name; }
    QLineEdit* descriptionEdit() const { return m_description; }
    // Type, range, units, resolution, averaging, band and alarming of the chosen one.
    PropertyGrid* parameterGrid() const { return m_grid; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* cancelButton() const { return m_cancel; }

    // The list item of a typical measure's record, or nullptr.
    QTreeWidgetItem* typicalItem(uint32_t recordIndex) const;
    // The point item of a point's record, or nullptr.
    QTreeWidgetItem* pointItem(uint32_t recordIndex) const;

  private:
    void fillPoints();
    void fillTypical(std::optional<uint32_t> select);
    void loadPage();
    void onSelection();
    void commitName();
    void commitDescription();
    void commitParameter(int id, const QVariant& value);
    // After an edit: a refusal is shown (the page comes back when `restore`),
    // a change refills what it affects.
    void afterEdit(const TypicalEditResult& result, bool restore);
    void updateAdd();
    void setAllChecked(QTreeWidget* tree, bool checked);
    void addChecked();

    CTandrelDoc& m_doc;
    uint16_t m_unitFilter;
    std::optional<uint32_t> m_current;
    bool m_changed = false;
    bool m_refilling = false;  // list refills and page loads do not count as edits
    bool m_committing = false;

    QTreeWidget* m_points;
    QTreeWidget* m_typical;
    QLineEdit* m_name;
    QLineEdit* m_description;
    PropertyGrid* m_grid;
    // How each row of the grid stores its value, by grid id.
    std::vector<MeasureBinding> m_rowBindings;
    QPushButton* m_add;
    QPushButton* m_cancel;
};

}  // namespace tandrel::gui
