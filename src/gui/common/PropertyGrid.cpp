/*
 * Keeps one Prop per property in m_props, indexed by the id that each row stores under kIdRole,
 * and shows them in a two-column QTreeWidget. Every value passes through setValueFromUser, whether
 * it is typed into an editor made by PropertyDelegate or passed in by a caller. That method
 * converts and limits the value by kind, stores it, redraws the row with refresh and emits
 * valueChanged. m_filling is raised around each change the grid makes to an item, so the
 * itemChanged handler reacts only to the user's ticks.
 */
#include "common/PropertyGrid.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTimer>
#include <cmath>

#include "common/GuiText.h"
#include "common/Messages.h"
#include "strings/StringIds.h"

namespace tandrel::gui {
namespace {

// The role under which each property row keeps its index into m_props; group rows have none, so
// idOf gives -1 for them.
constexpr int kIdRole = Qt::UserRole + 1;

// Seven significant digits: 1234567.8 shows as 1234568, and 12345678 as 1.234568e+07.
QString NumberText(double v) {
    return QString::number(v, 'g', 7);
}

// Stored unit texts write the square as "^".
QString ShownText(const QString& stored) {
    // For example "mm/s^" is shown as "mm/s²"; only the shown text changes, and the stored value
    // keeps "^".
    QString s = stored;
    return s.replace(u'^', QChar(0x00B2));
}

}  // namespace

// Makes the in-place editor for column 1 of a property row, fills it from the Prop, and hands the
// edited result back to the grid later.
class PropertyDelegate : public QStyledItemDelegate {
  public:
    explicit PropertyDelegate(PropertyGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override {
        // Group rows carry no id, so they get -1 and no editor, as does the label column.
        const int id = index.data(kIdRole).isValid() ? index.data(kIdRole).toInt() : -1;
        if (index.column() != 1 || id < 0) return nullptr;
        const PropertyGrid::Prop& p = m_grid->m_props[id];
        switch (p.kind) {
            case PropertyGrid::Kind::Choice: {
                auto* box = new QComboBox(parent);
                // Options are added in order, so the combo box index equals the stored option
                // index.
                for (const QString& option : p.options) box->addItem(ShownText(option));
                return box;
            }
            case PropertyGrid::Kind::Date: {
                auto* edit = new QDateEdit(parent);
                edit->setCalendarPopup(true);
                return edit;
            }
            case PropertyGrid::Kind::Text:
            case PropertyGrid::Kind::Integer:
            case PropertyGrid::Kind::Real:
            case PropertyGrid::Kind::Colour: {
                auto* edit = new QLineEdit(parent);
                if (p.maxLength > 0) edit->setMaxLength(p.maxLength);
                return edit;
            }
            case PropertyGrid::Kind::OptionalReal:
                // An undefined (NaN) optional real gets no editor; it must be ticked first, which
                // sets it to 0.
                if (std::isfinite(p.value.toDouble())) return new QLineEdit(parent);
                return nullptr;
            // Check and ReadOnly land here: a check is changed through its box, and a read-only
            // value not at all.
            default:
                return nullptr;
        }
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        const PropertyGrid::Prop& p = m_grid->m_props[index.data(kIdRole).toInt()];
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            box->setCurrentIndex(p.value.toInt());
        } else if (auto* date = qobject_cast<QDateEdit*>(editor)) {
            date->setDate(p.value.toDate());
        } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
            // A text the check refused is put back for correction instead of the stored value;
            // refused is set only for Text properties.
            if (!p.refused.isEmpty())
                edit->setText(p.refused);
            else if (p.kind == PropertyGrid::Kind::Colour)
                edit->setText(p.value.value<QColor>().name());
            else if (p.kind == PropertyGrid::Kind::Text)
                edit->setText(p.value.toString());
            else
                edit->setText(NumberText(p.value.toDouble()));
        }
    }

    void setModelData(QWidget* editor, QAbstractItemModel*,
                      const QModelIndex& index) const override {
        const int id = index.data(kIdRole).toInt();
        QVariant v;
        if (auto* box = qobject_cast<QComboBox*>(editor))
            v = box->currentIndex();
        else if (auto* date = qobject_cast<QDateEdit*>(editor))
            v = date->date();
        else if (auto* edit = qobject_cast<QLineEdit*>(editor))
            v = edit->text();
        // The grid redraws the row itself; a change may rebuild the whole grid,
        // so it runs after the editor is gone.
        QTimer::singleShot(0, m_grid, [grid = m_grid, id, v] {
            // The grid may have been cleared in the meantime, so an id past count() is dropped.
            if (id < grid->count()) grid->setValueFromUser(id, v);
        });
    }

  private:
    PropertyGrid* m_grid;
};

PropertyGrid::PropertyGrid(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(2);
    setHeaderLabels({Tr(str::kPropertyColumn), Tr(str::kValueColumn)});
    header()->setStretchLastSection(true);
    setAlternatingRowColors(true);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideRight);
    setEditTriggers(QAbstractItemView::AllEditTriggers);
    setItemDelegate(new PropertyDelegate(this));
    // itemChanged also fires for every setText, setCheckState or setFont the grid makes itself;
    // m_filling keeps those from being read as user input.
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (m_filling) return;
        const int id = idOf(item);
        if (id < 0) return;
        Prop& p = m_props[id];
        // The tick in column 0 is compared with the stored value, so only a real difference
        // toggles it, and a redraw that sets the same state does nothing.
        if (p.kind == Kind::OptionalReal && column == 0) {
            const bool ticked = item->checkState(0) == Qt::Checked;
            if (ticked != std::isfinite(p.value.toDouble())) toggleOptional(id);
        } else if (p.kind == Kind::Check && column == 1) {
            setValueFromUser(id, item->checkState(1) == Qt::Checked);
        }
    });
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        const int id = idOf(item);
        Q_EMIT descriptionChanged(id >= 0 ? m_props[id].description : QString());
    });
}

// m_props is cleared together with the items, so ids restart at 0 and no Prop keeps a pointer to a
// deleted item.
void PropertyGrid::clearProperties() {
    m_filling = true;
    clear();
    m_props.clear();
    m_filling = false;
}

// A group row spans both columns and is only enabled: it is not selectable, not editable and has
// no id, so it never reaches the delegate or setValueFromUser.
QTreeWidgetItem* PropertyGrid::addGroup(const QString& label) {
    auto* item = new QTreeWidgetItem(this, {label});
    item->setFirstColumnSpanned(true);
    item->setFlags(Qt::ItemIsEnabled);
    QFont f = item->font(0);
    f.setBold(true);
    item->setFont(0, f);
    return item;
}

int PropertyGrid::add(QTreeWidgetItem* group, const QString& label, Prop prop) {
    m_filling = true;
    // Ids are consecutive: the new property's id is its index in m_props after push_back.
    const int id = count();
    prop.item = group ? new QTreeWidgetItem(group, {label}) : new QTreeWidgetItem(this, {label});
    // Both columns carry the id, because idOf reads column 0 and the delegate reads the edited
    // column 1.
    prop.item->setData(0, kIdRole, id);
    prop.item->setData(1, kIdRole, id);
    prop.item->setToolTip(0, prop.description);
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A Check value changes through its check box in column 1, not through an editor, so it is
    // checkable but not editable; ReadOnly is neither.
    if (prop.kind != Kind::ReadOnly && prop.kind != Kind::Check) flags |= Qt::ItemIsEditable;
    if (prop.kind == Kind::OptionalReal || prop.kind == Kind::Check)
        flags |= Qt::ItemIsUserCheckable;
    prop.item->setFlags(flags);
    m_props.push_back(std::move(prop));
    m_filling = false;
    // refresh reads m_props[id], so it can run only after the push.
    refresh(id);
    return id;
}

int PropertyGrid::addReadOnly(QTreeWidgetItem* group, const QString& label, const QString& value,
                              const QString& description) {
    Prop p;
    p.value = value;
    p.description = description;
    return add(group, label, std::move(p));
}

int PropertyGrid::addText(QTreeWidgetItem* group, const QString& label, const QString& value,
                          int maxLength, TextCheck check, const QString& description) {
    Prop p;
    p.kind = Kind::Text;
    p.value = value;
    p.maxLength = maxLength;
    p.check = std::move(check);
    p.description = description;
    return add(group, label, std::move(p));
}

int PropertyGrid::addInteger(QTreeWidgetItem* group, const QString& label, qint64 value,
                             qint64 minimum, qint64 maximum, const QString& description) {
    Prop p;
    p.kind = Kind::Integer;
    p.value = value;
    // Integer limits are kept as doubles so that setValueFromUser can clamp every numeric kind
    // alike.
    p.minimum = static_cast<double>(minimum);
    p.maximum = static_cast<double>(maximum);
    p.description = description;
    return add(group, label, std::move(p));
}

int PropertyGrid::addReal(QTreeWidgetItem* group, const QString& label, double value,
                          double minimum, double maximum, const QString& description) {
    Prop p;
    p.kind = Kind::Real;
    p.value = value;
    p.minimum = minimum;
    p.maximum = maximum;
    p.description = description;
    return add(group, label, std::move(p));
}

int PropertyGrid::addOptionalReal(QTreeWidgetItem* group, const QString& label, double value,
                                  double minimum, double maximum, const QString& undefinedText,
                                  const QString& description) {
    Prop p;
    p.kind = Kind::OptionalReal;
    p.value = value;
    p.minimum = minimum;
    p.maximum = maximum;
    p.undefinedText = undefinedText;
    p.description = description;
    return add(group, label, std::move(p));
}

// current is stored as an index into options; refresh shows an empty text when it is out of range.
int PropertyGrid::addChoice(QTreeWidgetItem* group, const QString& label,
                            const QStringList& options, int current, const QString& description) {
    Prop p;
    p.kind = Kind::Choice;
    p.options = options;
    p.value = current;
    p.description = description;
    return add(group, label, std::move(p));
}

int PropertyGrid::addColour(QTreeWidgetItem* group, const QString& label, const QColor& value,
                            const QString& description) {
    Prop p;
    p.kind = Kind::Colour;
    p.value = value;
    p.description = description;
    return add(group, label, std::move(p));
}

int PropertyGrid::addDate(QTreeWidgetItem* group, const QString& label, const QDate& value,
                          const QString& description) {
    Prop p;
    p.kind = Kind::Date;
    p.value = value;
    p.description = description;
    return add(group, label, std::move(p));
}

int PropertyGrid::addCheck(QTreeWidgetItem* group, const QString& label, bool value,
                           const QString& description) {
    Prop p;
    p.kind = Kind::Check;
    p.value = value;
    p.description = description;
    return add(group, label, std::move(p));
}

void PropertyGrid::setPropertyEnabled(int id, bool enabled) {
    QTreeWidgetItem* item = m_props[id].item;
    m_filling = true;
    // setValueFromUser refuses a disabled property; m_filling hides the itemChanged that the flag
    // change may raise.
    item->setDisabled(!enabled);
    m_filling = false;
}

void PropertyGrid::setPropertyModified(int id, bool modified) {
    QTreeWidgetItem* item = m_props[id].item;
    QFont f = item->font(1);
    f.setBold(modified);
    m_filling = true;
    item->setFont(1, f);
    m_filling = false;
}

QString PropertyGrid::label(int id) const {
    return m_props[id].item->text(0);
}

// Returns the shown text, not the value: units carry ², dates the locale's short form, and a Check
// property gives an empty string.
QString PropertyGrid::valueText(int id) const {
    return m_props[id].item->text(1);
}

// A linear search on the shown label; the first match wins, and -1 comes back when none matches.
int PropertyGrid::find(const QString& text) const {
    for (int i = 0; i < count(); ++i)
        if (label(i) == text) return i;
    return -1;
}

int PropertyGrid::idOf(const QTreeWidgetItem* item) const {
    if (!item) return -1;
    const QVariant v = item->data(0, kIdRole);
    return v.isValid() ? v.toInt() : -1;
}

// Rebuilds the row's shown text, colour swatch and check state from the stored value alone, and
// emits nothing.
void PropertyGrid::refresh(int id) {
    const Prop& p = m_props[id];
    QString text;
    switch (p.kind) {
        case Kind::ReadOnly:
        case Kind::Text:
            text = ShownText(p.value.toString());
            break;
        case Kind::Integer:
            text = QString::number(p.value.toLongLong());
            break;
        case Kind::Real:
            text = NumberText(p.value.toDouble());
            break;
        case Kind::OptionalReal:
            text = std::isfinite(p.value.toDouble()) ? NumberText(p.value.toDouble())
                                                     : p.undefinedText;
            break;
        case Kind::Choice:
            // An index outside options gives an empty text through QStringList::value.
            text = ShownText(p.options.value(p.value.toInt()));
            break;
        case Kind::Colour:
            text = p.value.value<QColor>().name();
            break;
        case Kind::Date:
            text = QLocale().toString(p.value.toDate(), QLocale::ShortFormat);
            break;
        case Kind::Check:
            break;
    }
    m_filling = true;
    p.item->setText(1, text);
    if (p.kind == Kind::Colour) p.item->setData(1, Qt::DecorationRole, p.value.value<QColor>());
    if (p.kind == Kind::OptionalReal)
        p.item->setCheckState(0, std::isfinite(p.value.toDouble()) ? Qt::Checked : Qt::Unchecked);
    if (p.kind == Kind::Check)
        p.item->setCheckState(1, p.value.toBool() ? Qt::Checked : Qt::Unchecked);
    m_filling = false;
}

bool PropertyGrid::setValueFromUser(int id, const QVariant& in) {
    // Out-of-range ids, disabled rows and read-only properties are refused with false and no
    // signal.
    if (id < 0 || id >= count()) return false;
    Prop& p = m_props[id];
    if (!(p.item->flags() & Qt::ItemIsEnabled) || p.item->isDisabled()) return false;
    QVariant v;
    switch (p.kind) {
        case Kind::ReadOnly:
            return false;
        case Kind::Text: {
            const QString text = in.toString();
            // With no check, every text is taken. A refused text is kept in refused, the reason is
            // shown in a message box, and the editor reopens with that text.
            const QString why = p.check ? p.check(text) : QString();
            if (!why.isEmpty()) {
                p.refused = text;
                ShowError(this, why);
                reopenWithRefused(id);
                return false;
            }
            // An accepted text clears any earlier refusal, so the next editor starts from the
            // stored value.
            p.refused.clear();
            v = text;
            break;
        }
        case Kind::Integer: {
            bool ok = false;
            // The text is parsed as a double, then clamped and rounded: in 0..10, "3.5" gives 4
            // and "25" gives 10. Text that does not parse is refused.
            const double d = in.toString().trimmed().toDouble(&ok);
            if (!ok) return false;
            v = static_cast<qint64>(std::llround(std::clamp(d, p.minimum, p.maximum)));
            break;
        }
        case Kind::Real:
        case Kind::OptionalReal: {
            bool ok = false;
            double d = in.toString().trimmed().toDouble(&ok);
            // A double or float variant is taken as it is, which is how NaN reaches an optional
            // real; any other input is parsed as text.
            if (in.typeId() == QMetaType::Double || in.typeId() == QMetaType::Float) {
                d = in.toDouble();
                ok = true;
            }
            if (!ok) return false;
            // NaN skips the clamp and stays undefined.
            if (!std::isnan(d)) d = std::clamp(d, p.minimum, p.maximum);
            // What the record keeps is a float; show exactly that.
            v = static_cast<double>(static_cast<float>(d));
            break;
        }
        case Kind::Choice: {
            int index = -1;
            // An int is taken as an index. Any other value is matched against the stored option
            // texts, so a unit must be given with "^", not the shown "²".
            if (in.typeId() == QMetaType::Int)
                index = in.toInt();
            else
                index = p.options.indexOf(in.toString());
            if (index < 0 || index >= p.options.size()) return false;
            v = index;
            break;
        }
        case Kind::Colour: {
            const QColor c =
                in.typeId() == QMetaType::QColor ? in.value<QColor>() : QColor(in.toString());
            if (!c.isValid()) return false;
            v = c;
            break;
        }
        case Kind::Date:
            if (!in.toDate().isValid()) return false;
            v = in.toDate();
            break;
        case Kind::Check:
            v = in.toBool();
            break;
    }
    // valueChanged carries the converted value, such as a qint64 or an option index, not the raw
    // input.
    p.value = v;
    refresh(id);
    Q_EMIT valueChanged(id, v);
    return true;
}

// Switches the value directly, without setValueFromUser's enabled check, and emits the new value,
// NaN or 0.0.
void PropertyGrid::toggleOptional(int id) {
    Prop& p = m_props[id];
    if (p.kind != Kind::OptionalReal) return;
    const double next = std::isfinite(p.value.toDouble()) ? std::nan("") : 0.0;
    p.value = next;
    refresh(id);
    Q_EMIT valueChanged(id, next);
}

void PropertyGrid::reopenWithRefused(int id) {
    // A hidden grid has no editor to reopen. Reopening waits until the editor that delivered the
    // text has closed; setEditorData then fills the new editor with the refused text.
    if (!isVisible()) return;
    QTimer::singleShot(0, this, [this, id] {
        // The properties may have been cleared before the timer fires.
        if (id >= count()) return;
        setCurrentItem(m_props[id].item, 1);
        editItem(m_props[id].item, 1);
    });
}

void PropertyGrid::expandGroups() {
    expandAll();
    fitLabelColumn();
}

// The labels get what they need, but never so much that the values go out of sight.
void PropertyGrid::fitLabelColumn() {
    resizeColumnToContents(0);
    // For example, a 500-pixel viewport allows at most 300, so a label column wanting 350 is cut
    // to 300. A zero width before layout leaves the content width alone.
    const int most = viewport()->width() * 3 / 5;
    if (most > 0 && columnWidth(0) > most) setColumnWidth(0, most);
}

void PropertyGrid::resizeEvent(QResizeEvent* event) {
    QTreeWidget::resizeEvent(event);
    fitLabelColumn();
}

}  // namespace tandrel::gui
