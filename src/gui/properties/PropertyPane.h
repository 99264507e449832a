#pragma once
// The "Properties" pane. For now it names the selected object: its kind, its
// identifier, the database it belongs to and its ID path; the editable pages
// of each kind of object take this place as they come.
#include <QDockWidget>

#include "storage/ObjectKey.h"

class QTableWidget;

namespace tandrel::gui {

class PropertyPane : public QDockWidget {
    Q_OBJECT
  public:
    explicit PropertyPane(QWidget* parent = nullptr);

    // Shows the object of a tree node: its kind's name and its label.
    void showObject(const ObjectAddress& address, const QString& kindName, const QString& name);
    void clearObject();

    // Rows as shown, "property\tvalue" per row (for tests and the clipboard).
    QStringList rows() const;
    // The unsaved-edits mark, and writing the edits back to the database:
    // false when they are not valid. No page edits anything yet, so there
    // is never anything to write.
    bool modified() const { return m_modified; }
    void setModified(bool modified) { m_modified = modified; }
    bool apply() { return true; }

    void applySettingsFont();

  private:
    void addRow(const QString& property, const QString& value);

    QTableWidget* m_table;
    bool m_modified = false;
};

}  // namespace tandrel::gui
