/*
 * Shows settings in a two-column tree grid. Each row carries a numeric code, and the code's range
 * (kByte, kSize, kColor, kFont, kDbReal, kDbByte, kDbInteger) selects where the value lives: in
 * the program's settings, or at a byte offset inside the open database's settings block. fill()
 * builds the rows with GridBuilder and then gives each coded row an editor widget, initialised
 * from valueText(). Editors write back through store(), which changes the live settings and calls
 * the refresh callback, so changes show before the dialog closes. Defaults resets and refills the
 * grid; ChangeGlid replaces the database ID and saves at once.
 */
#include "properties/SettingsDialog.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFontDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstring>

#include "common/DialogButtons.h"
#include "common/GuiText.h"
#include "common/Messages.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "storage/DbSettings.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel::gui {
namespace {

// Stored on each item under kEditorRole, it picks the widget fill() creates; Group and ReadOnly
// rows get none.
enum class Editor { Group, List, Integer, Real, Color, Font, ReadOnly };

// Data roles on column 0 of an item; column 1's Qt::UserRole separately holds an integer row's
// range, or the GLID row's marker.
constexpr int kCodeRole = Qt::UserRole + 1;
constexpr int kEditorRole = Qt::UserRole + 2;
constexpr int kDescriptionRole = Qt::UserRole + 3;
constexpr int kEntriesRole = Qt::UserRole + 4;
constexpr int kListBaseRole = Qt::UserRole + 5;  // stored value of the first entry

// A function-local static, so one hook is shared by every dialog and outlives each of them; it is
// empty until SetGlidInputHook sets it.
SettingsDialog::GlidInputHook& GlidHook() {
    static SettingsDialog::GlidInputHook hook;
    return hook;
}

// Red goes in the low byte, green in the next, blue above: QColor(255, 128, 0) packs to 0x0080FF.
uint32_t ToColorRef(const QColor& c) {
    return static_cast<uint32_t>(c.red()) | static_cast<uint32_t>(c.green()) << 8 |
           static_cast<uint32_t>(c.blue()) << 16;
}

// The face the program draws with: a stored face the machine lacks is not
// what the user sees.
QString FontText(const FontDescription& f) {
    // Prints the stored height as it is; ToFontDescription stores the pixel size negated, so a
    // 16-pixel font shows as -16. Any weight of 600 or above appends ", bold".
    return QStringLiteral("%1, %2%3")
        .arg(FromFontDescription(f, QApplication::font()).family())
        .arg(f.height)
        .arg(f.weight >= 600 ? QStringLiteral(", bold") : QString());
}

FontDescription ToFontDescription(const QFont& font, FontDescription base) {
    base.setFaceName(ToUtf8(font.family()));
    // Point sizes convert at 96 pixels per inch and truncate: 12 pt gives 16 pixels, and 10.5 pt
    // gives 14.
    const int pixels =
        font.pixelSize() > 0 ? font.pixelSize() : static_cast<int>(font.pointSizeF() * 96.0 / 72.0);
    base.height = -pixels;
    base.weight = font.weight();  // the same 100..900 scale
    base.italic = font.italic() ? 1 : 0;
    // Underline and strike-out are cleared whatever the font dialog returned; every other field of
    // base, the previous description, is kept.
    base.underline = 0;
    base.strikeOut = 0;
    return base;
}

QString GlidText(uint64_t glid) {
    // Always sixteen hex digits with leading zeros, e.g. 255 becomes "0x00000000000000ff", which
    // ParseGlidText reads back as hex.
    return FromUtf8(FormatText("0x%016llx", static_cast<unsigned long long>(glid)));
}

// A raw byte view of the block, for store()'s writes at fixed offsets.
uint8_t* DbBytes(DbSettings& s) {
    return reinterpret_cast<uint8_t*>(&s);
}

// What the items of a list describe: "Choose one: 'a', 'b'".
QString ChoiceDescription(const QStringList& entries) {
    return Tr(str::kChooseOne) + QStringLiteral(": '") + entries.join(QStringLiteral("', '")) +
           QStringLiteral("'");
}

// Builds the grid's items in order; groups nest until closed.
class GridBuilder {
  public:
    GridBuilder(QTreeWidget* grid, QHash<uint32_t, QTreeWidgetItem*>& items)
        : m_grid(grid), m_items(items) {}

    // A group opened with none open becomes a top-level item; it stays the parent of later rows
    // until end() pops it, so add() needs some group open.
    void group(unsigned label) {
        QTreeWidgetItem* g =
            m_stack.empty() ? new QTreeWidgetItem(m_grid) : new QTreeWidgetItem(m_stack.back());
        g->setText(0, Tr(label));
        g->setData(0, kEditorRole, static_cast<int>(Editor::Group));
        g->setFirstColumnSpanned(true);
        QFont bold = g->font(0);
        bold.setBold(true);
        g->setFont(0, bold);
        m_stack.push_back(g);
    }
    void end() { m_stack.pop_back(); }

    // Rows go under the innermost open group; a code of 0 keeps the row out of m_items, so it gets
    // no editor and store() never sees it.
    QTreeWidgetItem* add(const QString& label, const QString& description, uint32_t code,
                         Editor editor) {
        auto* it = new QTreeWidgetItem(m_stack.back());
        it->setText(0, label);
        it->setData(0, kCodeRole, static_cast<uint>(code));
        it->setData(0, kEditorRole, static_cast<int>(editor));
        it->setData(0, kDescriptionRole, description);
        if (code != 0) m_items.insert(code, it);
        return it;
    }
    void integer(unsigned label, unsigned description, uint32_t code, int min, int max) {
        QTreeWidgetItem* it = add(Tr(label), Tr(description), code, Editor::Integer);
        // The range travels as QPoint(min, max) on column 1, and fill() reads it back for the spin
        // box.
        it->setData(1, Qt::UserRole, QPoint(min, max));
    }
    void color(const QString& label, const QString& description, uint32_t code) {
        add(label, description, code, Editor::Color);
    }
    void color(unsigned label, unsigned description, uint32_t code) {
        color(Tr(label), Tr(description), code);
    }
    void font(unsigned label, unsigned description, uint32_t code) {
        add(Tr(label), Tr(description), code, Editor::Font);
    }
    // base is the stored value of entries[0]: with base 1, entry i is stored as i + 1, and a
    // stored 3 shows entries[2].
    void list(const QString& label, const QString& description, uint32_t code,
              const QStringList& entries, int base) {
        QTreeWidgetItem* it = add(label, description, code, Editor::List);
        it->setData(0, kEntriesRole, entries);
        it->setData(0, kListBaseRole, base);
    }

  private:
    QTreeWidget* m_grid;
    QHash<uint32_t, QTreeWidgetItem*>& m_items;
    std::vector<QTreeWidgetItem*> m_stack;
};

}  // namespace

// A leading 'h' or 'H' is dropped and switches to hex. Then, if the second character is x, X, h or
// H, the first two characters are dropped whatever the first one is, and hex is used. So "0x1f"
// and "h1f" give 31, "123" gives 123, and "1f" gives nullopt.
std::optional<uint64_t> ParseGlidText(const std::string& input) {
    std::string text = input;
    bool hex = false;
    if (!text.empty() && (text[0] == 'h' || text[0] == 'H')) {
        text.erase(0, 1);
        hex = true;
    }
    if (text.size() > 1 && (text[1] == 'x' || text[1] == 'X' || text[1] == 'h' || text[1] == 'H')) {
        text.erase(0, 2);
        hex = true;
    }
    // Input that was only a prefix, such as "0x" or "h", ends here.
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        // Unsigned arithmetic: more than sixteen hex digits, or a decimal beyond 2^64, wraps
        // modulo 2^64 instead of failing.
        value = value * (hex ? 16u : 10u) + digit;
    }
    return value;
}

// refresh may be empty; every call site checks it first.
SettingsDialog::SettingsDialog(CTandrelDoc& doc, Mode mode, std::function<void(Mode)> refresh,
                               QWidget* parent)
    : QDialog(parent), m_doc(doc), m_mode(mode), m_refresh(std::move(refresh)) {
    setObjectName(QStringLiteral("settingsDialog"));
    setWindowTitle(
        Tr(mode == Mode::Database ? str::kDatabaseSettingsTitle : str::kProgramSettingsTitle));
    m_grid = new QTreeWidget(this);
    m_grid->setObjectName(QStringLiteral("settingsGrid"));
    m_grid->setColumnCount(2);
    m_grid->setAlternatingRowColors(true);
    m_description = new QLabel(this);
    m_description->setObjectName(QStringLiteral("settingsDescription"));
    m_description->setWordWrap(true);
    m_description->setMinimumHeight(48);
    m_description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_description->setFrameShape(QFrame::StyledPanel);

    auto* defaults = new QPushButton(Tr(str::kDefaults), this);
    defaults->setObjectName(QStringLiteral("defaultsButton"));
    m_changeId = new QPushButton(Tr(str::kChangeIdCaption), this);
    m_changeId->setObjectName(QStringLiteral("changeIdButton"));
    m_changeId->setVisible(mode == Mode::Database);
    connect(defaults, &QPushButton::clicked, this, &SettingsDialog::ResetToDefaults);
    connect(m_changeId, &QPushButton::clicked, this, [this] {
        // A successful change has already saved the database, so the dialog closes as accepted.
        if (ChangeGlid()) accept();
    });
    connect(m_grid, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { showDescription(current); });

    auto* row = new QHBoxLayout;
    row->addWidget(defaults);
    row->addWidget(m_changeId);
    row->addStretch(1);
    AddDialogButtons(*this, row, str::kApplySettings);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_description);
    layout->addLayout(row);
    resize(620, 640);
    fill();
}

// Affects every later askGlid in any dialog; an empty function brings back the built-in input
// dialog.
void SettingsDialog::SetGlidInputHook(GlidInputHook hook) {
    GlidHook() = std::move(hook);
}

void SettingsDialog::showDescription(QTreeWidgetItem* item) {
    // No current item, or a group row, clears the panel; label and description are HTML-escaped
    // because the panel renders rich text.
    if (!item || item->data(0, kEditorRole).toInt() == static_cast<int>(Editor::Group)) {
        m_description->clear();
        return;
    }
    m_description->setText(QStringLiteral("<b>%1</b><br>%2")
                               .arg(item->text(0).toHtmlEscaped(),
                                    item->data(0, kDescriptionRole).toString().toHtmlEscaped()));
}

// ---- Filling ------------------------------------------------------------------------

void SettingsDialog::fill() {
    // While this is set, store() returns at once, so nothing is written while the grid and its
    // editors are rebuilt.
    m_filling = true;
    m_grid->setFont(FromFontDescription(Settings().font(kFontPropertiesTab), QApplication::font()));
    // clear() deletes the items together with their item widgets, so m_items is emptied too, since
    // its pointers would dangle.
    m_grid->clear();
    m_items.clear();
    m_grid->setHeaderLabels({Tr(str::kPropertyColumn), Tr(str::kValueColumn)});
    if (m_mode == Mode::Program)
        fillProgram();
    else
        fillDatabase();
    m_grid->expandAll();
    m_grid->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_grid->header()->setStretchLastSection(true);

    // One editor per item, showing the value it edits.
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        QTreeWidgetItem* item = it.value();
        const uint32_t code = it.key();
        const auto editor = static_cast<Editor>(item->data(0, kEditorRole).toInt());
        QWidget* widget = nullptr;
        switch (editor) {
            case Editor::Integer: {
                auto* spin = new QSpinBox;
                const QPoint range = item->data(1, Qt::UserRole).toPoint();
                spin->setRange(range.x(), range.y());
                // The initial value is set before connecting, so it does not go through store().
                spin->setValue(valueText(code).toInt());
                connect(spin, &QSpinBox::valueChanged, this,
                        [this, item](int v) { store(item, QString::number(v)); });
                widget = spin;
                break;
            }
            case Editor::List: {
                auto* combo = new QComboBox;
                combo->addItems(item->data(0, kEntriesRole).toStringList());
                combo->setCurrentText(valueText(code));
                connect(combo, &QComboBox::currentTextChanged, this,
                        [this, item](const QString& t) { store(item, t); });
                widget = combo;
                break;
            }
            case Editor::Real: {
                auto* edit = new QLineEdit(valueText(code));
                // The validator follows the locale; store() parses with QLocale first for the same
                // reason.
                edit->setValidator(new QDoubleValidator(edit));
                connect(edit, &QLineEdit::editingFinished, this,
                        [this, item, edit] { store(item, edit->text()); });
                widget = edit;
                break;
            }
            case Editor::Color: {
                auto* button = new QToolButton;
                button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
                button->setAutoRaise(true);
                // Writes the colour name (#rrggbb) as the button text; the click handler reads the
                // current colour back from that text when it opens the picker.
                const auto paint = [button](const QColor& c) {
                    QPixmap swatch(28, 14);
                    swatch.fill(c);
                    button->setIcon(QIcon(swatch));
                    button->setIconSize(swatch.size());
                    button->setText(c.name());
                };
                paint(QColor(valueText(code)));
                connect(button, &QToolButton::clicked, this, [this, item, button, paint] {
                    const QColor c = QColorDialog::getColor(QColor(button->text()), this);
                    // A cancelled colour dialog returns an invalid colour, and nothing is stored.
                    if (!c.isValid()) return;
                    paint(c);
                    store(item, c.name());
                });
                widget = button;
                break;
            }
            case Editor::Font: {
                auto* button = new QPushButton;
                button->setFlat(true);
                button->setStyleSheet(QStringLiteral("text-align: left; padding-left: 4px"));
                button->setText(valueText(code));
                connect(button, &QPushButton::clicked, this, [this, item, button, code] {
                    // Font rows bypass store(), which has no font branch: the index is the code's
                    // offset from kFont, the label is reread through valueText, and refresh is
                    // called here instead.
                    const int index = static_cast<int>(code - setting::kFont);
                    const FontDescription old = Settings().font(index);
                    bool ok = false;
                    const QFont chosen = QFontDialog::getFont(&ok, FromFontDescription(old, font()),
                                                              this, {}, QFontDialog::ScalableFonts);
                    if (!ok) return;
                    Settings().setFont(index, ToFontDescription(chosen, old));
                    button->setText(valueText(code));
                    if (m_refresh) m_refresh(m_mode);
                });
                widget = button;
                break;
            }
            case Editor::ReadOnly:
            case Editor::Group:
                break;
        }
        if (widget) {
            widget->setAutoFillBackground(true);
            // Rows as tall as their editors, so that no spin box is cut off.
            item->setSizeHint(1, QSize(0, widget->sizeHint().height()));
            m_grid->setItemWidget(item, 1, widget);
        }
    }
    m_filling = false;
}

void SettingsDialog::fillProgram() {
    using namespace setting;
    GridBuilder b(m_grid, m_items);
    // The numbers passed to Tr and TrF here are string IDs; each code's offset from its base is
    // the settings index it edits.
    const QStringList onOff{Tr(512), Tr(513)};
    b.group(505);
    b.list(Tr(510), Tr(511), kByte + 2, onOff, 0);
    b.end();
    b.group(514);
    b.font(515, 516, kFont + 6);
    b.font(517, 518, kFont + 5);
    b.font(519, 520, kFont + 7);
    b.end();
    // This group stays open until the final end(), so every group opened after it is nested
    // beneath it.
    b.group(521);
    b.integer(522, 523, kSize + 15, 1, 10);

    b.group(524);
    b.color(525, 526, kColor + 27);
    b.color(527, 528, kColor + 28);
    b.integer(529, 530, kSize + 7, 1, 10);
    b.integer(532, 533, kSize + 18, 1, 10);
    b.color(534, 535, kColor + 7);
    b.color(536, 537, kColor + 8);
    b.color(538, 539, kColor + 18);
    b.color(Tr(str::kHighlightedLineBLabel), Tr(755), kColor + 15);
    b.integer(540, 541, kSize + 8, 1, 10);
    b.color(542, 543, kColor + 9);
    b.integer(544, 545, kSize + 9, 1, 10);
    b.color(546, 547, kColor + 10);
    b.integer(548, 549, kSize + 10, 1, 30);
    b.integer(550, 551, kSize + 11, 1, 30);
    b.color(786, 787, kColor + 13);
    b.font(552, 553, kFont + 1);
    b.color(554, 555, kColor + 11);
    b.integer(556, 557, kSize + 12, 0, 100);
    b.integer(558, 559, kSize + 13, 0, 300);
    b.font(560, 561, kFont + 4);
    b.font(564, 565, kFont + 2);
    b.font(566, 567, kFont + 3);
    b.integer(570, 571, kSize + 16, 1, 50);
    b.color(572, 573, kColor + 14);
    // Five rows with the same label and description, editing colour indexes 38 to 42.
    for (uint32_t i = 0; i < 5; ++i) b.color(574, 575, kColor + 38 + i);
    b.color(582, 583, kColor + 37);
    b.color(584, 585, kColor + 44);
    // n from 1 to 16 adds pairs of rows for colour indexes 50 to 65 and 70 to 85, with n formatted
    // into their text.
    for (int n = 1; n <= 16; ++n) {
        b.color(TrF(577, n), TrF(578, n), kColor + 49 + static_cast<uint32_t>(n));
        b.color(TrF(579, n), TrF(580, n), kColor + 69 + static_cast<uint32_t>(n));
    }
    b.color(794, 795, kColor + 100);
    b.color(796, 797, kColor + 101);
    b.font(802, 803, kFont + 8);
    b.color(804, 805, kColor + 102);
    // Colour indexes 103 to 106, with the number appended to a shared label.
    for (int n = 1; n <= 4; ++n)
        b.color(Tr(798) + QStringLiteral(" %1").arg(n), Tr(799) + QStringLiteral(" %1").arg(n),
                kColor + 102 + static_cast<uint32_t>(n));
    b.color(800, 801, kColor + 107);
    b.end();

    b.group(588);
    b.integer(589, 590, kSize + 21, 0, 20);
    b.integer(591, 592, kSize + 19, 1, 10);
    b.integer(593, 594, kSize + 20, 1, 10);
    b.color(595, 596, kColor + 20);
    b.color(597, 598, kColor + 22);
    b.color(Tr(str::kCursorValueBLabel), Tr(600), kColor + 23);
    b.integer(601, 602, kSize + 36, 1, 10);
    b.color(603, 604, kColor + 26);
    b.color(605, 606, kColor + 21);
    b.color(607, 608, kColor + 24);
    b.color(Tr(609), Tr(str::kMarkerBDescription), kColor + 25);
    b.integer(611, 612, kSize + 28, 1, 10);
    b.color(613, 614, kColor + 35);
    b.end();

    b.group(615);
    b.integer(616, 617, kSize + 0, 0, 100);
    b.color(618, 619, kColor + 1);
    b.color(620, 621, kColor + 34);
    b.integer(622, 623, kSize + 27, 1, 10);
    b.integer(624, 625, kSize + 1, 1, 10);
    b.color(626, 627, kColor + 4);
    b.color(628, 629, kColor + 6);
    b.integer(630, 631, kSize + 6, 1, 10);
    b.group(632);
    b.integer(633, 634, kSize + 5, 1, 50);
    b.color(635, 636, kColor + 5);
    b.end();
    b.group(637);
    b.color(638, 639, kColor + 3);
    b.font(640, 641, kFont + 0);
    b.color(642, 643, kColor + 2);
    b.integer(644, 645, kSize + 2, 0, 100);
    b.integer(646, 647, kSize + 3, 0, 100);
    b.integer(648, 649, kSize + 4, 0, 100);
    b.end();
    b.end();

    b.group(650);
    b.integer(651, 652, kSize + 14, 1, 10);
    b.color(653, 654, kColor + 12);
    b.end();
    b.end();
}

void SettingsDialog::fillDatabase() {
    using namespace setting;
    // These corrections are written into the live block before any row is built, so the grid shows
    // the corrected values.
    DbSettings& s = m_doc.settings();
    // Out-of-range values from a file are put right here, where the user sees them.
    if (s.logLevel == 0) s.logLevel = 2;
    for (const int q : {0, 1, 2, 5})
        if (s.unitsCalibration[q] > 2) s.unitsCalibration[q] = 0;
    if (s.syncLinkedMeasures > 1) s.syncLinkedMeasures = 0;

    GridBuilder b(m_grid, m_items);
    b.group(655);
    // Code 0 leaves this row out of m_items: it has no editor, its text is set directly, and
    // column 1 carries the "glid" marker instead of a range.
    QTreeWidgetItem* glid = b.add(Tr(656), Tr(657), 0, Editor::ReadOnly);
    glid->setText(1, GlidText(s.glid));
    glid->setDisabled(true);
    glid->setData(1, Qt::UserRole, QStringLiteral("glid"));
    // Base 1: stored values 1, 2 and 3 map to the three entries.
    b.list(Tr(878), Tr(882), kDbByte + 8, {Tr(879), Tr(880), Tr(881)}, 1);
    b.end();

    static constexpr struct {
        unsigned label;
        unsigned zeroDescription;
        uint32_t q;
    } kQuantities[] = {{660, 667, 0}, {661, 668, 1}, {662, 669, 2}, {665, 672, 5}};
    b.group(658);
    b.group(659);
    for (const auto& q : kQuantities)
        b.add(Tr(q.label), Tr(q.zeroDescription), kDbReal + q.q, Editor::Real);
    b.end();
    b.group(674);
    b.integer(675, 676, kDbInteger + 13, 1, 20);
    b.end();
    b.end();

    const QStringList conventions{Tr(678), Tr(679), Tr(680)};
    b.group(677);
    for (const auto& q : kQuantities)
        b.list(Tr(q.label), ChoiceDescription(conventions), kDbByte + q.q, conventions, 0);
    b.end();
    const QStringList noYes{Tr(751), Tr(752)};
    b.group(749);
    b.list(Tr(750), ChoiceDescription(noYes), kDbByte + 7, noYes, 0);
    b.end();
}

// ---- Values -------------------------------------------------------------------------

QString SettingsDialog::valueText(uint32_t code) const {
    using namespace setting;
    // A code with no row yields empty text.
    QTreeWidgetItem* item = m_items.value(code);
    if (!item) return {};
    const ProgramSettings& p = Settings();
    const DbSettings& s = m_doc.settings();
    const auto* dbBytes = reinterpret_cast<const uint8_t*>(&s);
    const QStringList entries = item->data(0, kEntriesRole).toStringList();
    const int base = item->data(0, kListBaseRole).toInt();
    // Bases are tested from the highest down, so each code lands in its own block; the offset is
    // the index times the field size, so kDbInteger + 13 reads 4 bytes at 1208 + 52 = 1260.
    if (code >= kDbInteger) {
        int32_t v;
        std::memcpy(&v, dbBytes + 1208 + 4 * (code - kDbInteger), sizeof v);
        return QString::number(v);
    }
    // Stored value minus base indexes the entries; a value outside the list yields an empty string
    // through QStringList::value.
    if (code >= kDbByte) return entries.value(dbBytes[1080 + code - kDbByte] - base);
    if (code >= kDbReal) {
        double v;
        std::memcpy(&v, dbBytes + 56 + 8 * (code - kDbReal), sizeof v);
        // Ten significant digits: 1e-6 shows as "1e-06", and 0.5 as "0.5".
        return QString::number(v, 'g', 10);
    }
    if (code >= kFont) return FontText(p.font(static_cast<int>(code - kFont)));
    if (code >= kColor) return FromColorRef(p.color(static_cast<int>(code - kColor))).name();
    if (code >= kSize) return QString::number(p.size(static_cast<int>(code - kSize)));
    return entries.value(p.byteSetting(static_cast<int>(code - kByte)) - base);
}

bool SettingsDialog::setValueText(uint32_t code, const QString& text) {
    QTreeWidgetItem* item = m_items.value(code);
    if (!item) return false;
    QWidget* widget = m_grid->itemWidget(item, 1);
    // Spin boxes and combo boxes reach store() through their change signals; a line edit's setText
    // emits no editingFinished, so store() is called directly. Font rows hold a QPushButton and
    // end with false.
    if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
        bool ok = false;
        const int v = text.toInt(&ok);
        // Rejects text that is not a number or is out of range, instead of clamping it.
        if (!ok || v < spin->minimum() || v > spin->maximum()) return false;
        spin->setValue(v);
        return true;
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        const int i = combo->findText(text);
        if (i < 0) return false;
        combo->setCurrentIndex(i);
        return true;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(text);
        store(item, text);
        return true;
    }
    if (auto* button = qobject_cast<QToolButton*>(widget);
        button && (code & setting::kColor) && code < setting::kFont) {
        const QColor c(text);
        if (!c.isValid()) return false;
        store(item, c.name());
        QPixmap swatch(28, 14);
        swatch.fill(c);
        button->setIcon(QIcon(swatch));
        button->setText(c.name());
        return true;
    }
    return false;
}

void SettingsDialog::store(QTreeWidgetItem* item, const QString& text) {
    using namespace setting;
    if (m_filling) return;
    const uint32_t code = item->data(0, kCodeRole).toUInt();
    if (m_mode == Mode::Database)
        m_doc.Log("Change DB parameter: " + ToUtf8(item->text(0)) + "=" + ToUtf8(text), 1);
    ProgramSettings& p = Settings();
    uint8_t* db = DbBytes(m_doc.settings());
    const QStringList entries = item->data(0, kEntriesRole).toStringList();
    const int base = item->data(0, kListBaseRole).toInt();
    if (code >= kDbInteger) {
        // Only indexes below 128 are written; larger ones are ignored silently, although refresh
        // is still called.
        if (code - kDbInteger < 128) {
            const int32_t v = text.toInt();
            std::memcpy(db + 1208 + 4 * (code - kDbInteger), &v, sizeof v);
        }
    } else if (code >= kDbByte) {
        const int i = static_cast<int>(entries.indexOf(text));
        if (code - kDbByte < 128 && i >= 0)
            db[1080 + code - kDbByte] = static_cast<uint8_t>(i + base);
    } else if (code >= kDbReal) {
        bool ok = false;
        const double v = QLocale().toDouble(text, &ok);
        const double value = ok ? v : text.toDouble();
        if (code - kDbReal < 128) std::memcpy(db + 56 + 8 * (code - kDbReal), &value, sizeof value);
    } else if (code >= kColor && code < kFont) {
        p.setColor(static_cast<int>(code - kColor), ToColorRef(QColor(text)));
    } else if (code >= kSize && code < kColor) {
        p.setSize(static_cast<int>(code - kSize), text.toInt());
    } else if (code >= kByte && code < kSize) {
        const int i = static_cast<int>(entries.indexOf(text));
        // Text that is not among the entries leaves the setting unchanged.
        if (i >= 0)
            p.setByteSetting(static_cast<int>(code - kByte), static_cast<uint8_t>(i + base));
    }
    // Called after every store, including those that wrote nothing.
    if (m_refresh) m_refresh(m_mode);
}

void SettingsDialog::ResetToDefaults() {
    if (m_mode == Mode::Database) {
        DbSettings& s = m_doc.settings();
        // Seven entries in each table, one per quantity index; only these two fields and the
        // harmonics count are reset, and every other database setting is kept.
        static constexpr double kZeroDb[] = {1e-6, 1e-5, 1e-6, 1.0, 1.0, 1.0, 1.0};
        static constexpr uint8_t kConventions[] = {1, 0, 2, 1, 1, 1, 1};
        for (int q = 0; q < kQuantityCount; ++q) {
            s.zeroDbLevel[q] = kZeroDb[q];
            s.unitsCalibration[q] = kConventions[q];
        }
        s.harmonicsCount = 10;
    } else {
        // The program settings are reset as a whole and marked changed; fill() then rebuilds the
        // grid so every editor shows the new values.
        Settings().Reset();
        Settings().markChanged();
    }
    fill();
    if (m_refresh) m_refresh(m_mode);
}

// ---- Change of the database's ID ------------------------------------------------------

std::optional<QString> SettingsDialog::askGlid(const QString& current) {
    // A set hook answers instead of the dialog, and its nullopt counts as Cancel.
    if (const GlidInputHook& hook = GlidHook()) return hook(current);
    QDialog input(this);
    input.setObjectName(QStringLiteral("glidInput"));
    input.setWindowTitle(Tr(str::kChangeIdCaption));
    auto* edit = new QLineEdit(current, &input);
    edit->setObjectName(QStringLiteral("glidEdit"));
    auto* generate = new QPushButton(Tr(str::kGenerateId), &input);
    // Generate only fills in the edit; the user must still accept the dialog.
    connect(generate, &QPushButton::clicked, &input,
            [edit] { edit->setText(GlidText(GenerateGlid())); });
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(Tr(str::kIdLabel), &input));
    row->addWidget(edit, 1);
    auto* layout = new QVBoxLayout(&input);
    layout->addLayout(row);
    AddDialogButtons(input, layout).box->addButton(generate, QDialogButtonBox::ActionRole);
    input.resize(420, input.sizeHint().height());
    if (input.exec() != QDialog::Accepted) return std::nullopt;
    return edit->text();
}

bool SettingsDialog::ChangeGlid() {
    const Glid old = m_doc.settings().glid;
    const std::optional<QString> text = askGlid(GlidText(old));
    if (!text) return false;
    std::string typed = ToUtf8(*text);
    // Only "" or a lone h/H counts as empty, for the message; other unparsable text, "0x"
    // included, is reported as bad text.
    const bool empty = typed.empty() || ((typed[0] == 'h' || typed[0] == 'H') && typed.size() == 1);
    const std::optional<uint64_t> glid = ParseGlidText(typed);
    if (!glid) {
        ShowError(this, Tr(empty ? str::kIdEmpty : str::kBadIdText));
        return false;
    }
    if (*glid == old) {
        ShowWarning(this, Tr(str::kIdUnchanged));
        return false;
    }
    // IDs with the top bit set are rejected, so accepted IDs stay below 2^63.
    if (*glid >> 63) {
        ShowWarning(this, Tr(str::kIdOutOfRange));
        return false;
    }
    if (!AskYesNo(this, TrF(str::kAskChangeId, static_cast<unsigned long long>(*glid))))
        return false;

    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The records and the file's settings change together: a GLID in the
    // records that the settings on disk do not carry would orphan every
    // object when the database is next opened without a save.
    m_doc.ReplaceGlid(*glid);
    const bool saved = m_doc.Save();
    // If the save fails, the old ID is put back into the records, so memory again matches the file
    // on disk.
    if (!saved) m_doc.ReplaceGlid(old);
    // The wait cursor is restored before any message box appears.
    QGuiApplication::restoreOverrideCursor();
    if (!saved) {
        ShowError(this, Tr(str::kIdNotSaved) + QStringLiteral("\n") + FromUtf8(m_doc.LastError()));
        // Rebuilt so that the GLID row shows the ID actually in effect.
        fill();
        return false;
    }
    m_doc.Log(
        FormatText("Change DB GLID, new GLID=0x%016llx", static_cast<unsigned long long>(*glid)),
        1);
    // Read back through glidChanged(): the save just done means the caller does not mark the
    // document modified again.
    m_glidChanged = true;
    fill();
    if (m_refresh) m_refresh(m_mode);
    ShowMessage(this, Tr(str::kIdChanged), MessageIcon::Information);
    return true;
}

}  // namespace tandrel::gui
