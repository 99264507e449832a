#pragma once
// "Data uploading": the units that the card holds recordings or balancing
// jobs of for this database, each with a check box for its data and one for
// its balancing jobs (the free data have only the first). The ticks are
// written back into the units on acceptance; the main window merges.
#include <QDialog>
#include <vector>

#include "instrument/Upload.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tandrel::gui {

class UploadDialog : public QDialog {
    Q_OBJECT
  public:
    // The units stay the caller's and must outlive the dialog.
    explicit UploadDialog(std::vector<UploadUnit>& units, QWidget* parent = nullptr);

    enum Column { kNameColumn = 0, kDataColumn = 1, kBalancingColumn = 2 };

    void selectAll();
    void deselectAll();
    // Ticks of the unit with that ID; false when it is not listed.
    bool setTicks(uint16_t unitId, bool data, bool balancing);

    QTreeWidget* list() const { return m_list; }
    QPushButton* uploadButton() const { return m_upload; }

    void accept() override;

  private:
    void setAll(bool checked);
    bool anythingTicked() const;
    void updateUploadButton();

    std::vector<UploadUnit>& m_units;
    QTreeWidget* m_list;
    QPushButton* m_upload = nullptr;
};

}  // namespace tandrel::gui
