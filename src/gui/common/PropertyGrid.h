#pragma once
// A two-column grid of named values in groups, each value edited in place by
// an editor that fits its kind. The grid holds no record: the page that fills
// it keeps its own copy of the record and is told of every change through
// valueChanged(), after the change passed the property's own check.
#include <QColor>
#include <QDate>
#include <QStringList>
#include <QTreeWidget>
#include <functional>
#include <vector>

namespace tandrel::gui {

class PropertyGrid : public QTreeWidget {
    Q_OBJECT
  public:
    enum class Kind { ReadOnly, Text, Integer, Real, OptionalReal, Choice, Colour, Date, Check };
    // Says why a text may not be taken; empty when it may.
    using TextCheck = std::function<QString(const QString&)>;

    explicit PropertyGrid(QWidget* parent = nullptr);

    void clearProperties();
    QTreeWidgetItem* addGroup(const QString& label);
    // Each returns the property's id, the index valueChanged() reports.
    int addReadOnly(QTreeWidgetItem* group, const QString& label, const QString& value,
                    const QString& description = {});
    int addText(QTreeWidgetItem* group, const QString& label, const QString& value, int maxLength,
                TextCheck check, const QString& description = {});
    int addInteger(QTreeWidgetItem* group, const QString& label, qint64 value, qint64 minimum,
                   qint64 maximum, const QString& description = {});
    int addReal(QTreeWidgetItem* group, const QString& label, double value, double minimum,
                double maximum, const QString& description = {});
    // A real number that may be left undefined (NaN): a check box beside the
    // label; while unticked the value reads `undefinedText` and is not edited.
    int addOptionalReal(QTreeWidgetItem* group, const QString& label, double value, double minimum,
                        double maximum, const QString& undefinedText,
                        const QString& description = {});
    int addChoice(QTreeWidgetItem* group, const QString& label, const QStringList& options,
                  int current, const QString& description = {});
    int addColour(QTreeWidgetItem* group, const QString& label, const QColor& value,
                  const QString& description = {});
    int addDate(QTreeWidgetItem* group, const QString& label, const QDate& value,
                const QString& description = {});
    int addCheck(QTreeWidgetItem* group, const QString& label, bool value,
                 const QString& description = {});

    void setPropertyEnabled(int id, bool enabled);
    // Shown bold: the value differs from the stored record's.
    void setPropertyModified(int id, bool modified);

    int count() const { return static_cast<int>(m_props.size()); }
    Kind kind(int id) const { return m_props[id].kind; }
    QString label(int id) const;
    QString valueText(int id) const;
    QVariant value(int id) const { return m_props[id].value; }
    QStringList options(int id) const { return m_props[id].options; }
    int find(const QString& label) const;
    // What the user typed that the check refused, kept so it can be corrected.
    QString refusedText(int id) const { return m_props[id].refused; }
    QString description(int id) const { return m_props[id].description; }

    // The one way a value comes in, from an editor or from a test: converted
    // and limited by kind; false when the check refused it (the refusal is
    // shown and the text kept) or nothing changed. A choice takes its option
    // text or its index; an optional real takes NaN for "not defined".
    bool setValueFromUser(int id, const QVariant& value);
    // Ticks or unticks an optional real (a number becomes NaN, NaN becomes 0).
    void toggleOptional(int id);
    void expandGroups();

  Q_SIGNALS:
    void valueChanged(int id, const QVariant& value);
    // The current property's description, for the pane's description area.
    void descriptionChanged(const QString& description);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void fitLabelColumn();
    struct Prop {
        Kind kind = Kind::ReadOnly;
        QTreeWidgetItem* item = nullptr;
        QVariant value;
        double minimum = 0;
        double maximum = 0;
        int maxLength = 0;
        QStringList options;
        QString undefinedText;
        QString description;
        QString refused;
        TextCheck check;
    };
    friend class PropertyDelegate;
    int add(QTreeWidgetItem* group, const QString& label, Prop prop);
    void refresh(int id);
    int idOf(const QTreeWidgetItem* item) const;
    void reopenWithRefused(int id);

    std::vector<Prop> m_props;
    bool m_filling = false;
};

}  // namespace tandrel::gui
