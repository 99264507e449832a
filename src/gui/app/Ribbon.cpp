#include "app/Ribbon.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/CommandRouter.h"
#include "common/CommandTable.h"
#include "common/GuiText.h"
#include "strings/StringIds.h"

namespace tandrel::gui {
namespace {

constexpr int kLargeIcon = 32;
constexpr int kSmallIcon = 16;
constexpr int kSmallPerColumn = 3;

// Large buttons carry their label on two lines under the picture; the break
// goes at the blank nearest the middle.
QString TwoLines(const QString& text) {
    if (text.size() > 9) {
        int best = -1;
        for (int i = 0; i < text.size(); ++i)
            if (text[i] == u' ' &&
                (best < 0 || std::abs(i - text.size() / 2) < std::abs(best - text.size() / 2)))
                best = i;
        if (best > 0) return text.left(best) + u'\n' + text.mid(best + 1);
    }
    return text + u'\n';
}

// How a button shows its command: large with the label under the picture,
// small with the label beside it, or the picture alone (the tip names it).
enum class ButtonLook { Large = 0, Small = 1, Icon = 2 };
constexpr char kLookProperty[] = "ribbonLook";

ButtonLook LookOf(const QToolButton* button) {
    return static_cast<ButtonLook>(button->property(kLookProperty).toInt());
}

void ShowLabel(QToolButton* button, const QAction* action) {
    const QString label = WithoutMnemonic(action->text());
    const bool large = LookOf(button) == ButtonLook::Large;
    button->setText(large ? TwoLines(label) : label);
    // A checked or pressed button draws its label shifted by the style's
    // offset, and a drop-down arrow takes room of its own: without a few
    // pixels to spare the label would be cut in the middle.
    button->setMinimumWidth(large ? std::max(kLargeIcon + 24, button->sizeHint().width() + 8) : 0);
}

void SetLook(QToolButton* button, const QAction* action, ButtonLook look) {
    button->setProperty(kLookProperty, static_cast<int>(look));
    const int icon = look == ButtonLook::Large ? kLargeIcon : kSmallIcon;
    button->setToolButtonStyle(look == ButtonLook::Large   ? Qt::ToolButtonTextUnderIcon
                               : look == ButtonLook::Small ? Qt::ToolButtonTextBesideIcon
                                                           : Qt::ToolButtonIconOnly);
    button->setIconSize(QSize(icon, icon));
    ShowLabel(button, action);
}

// Keeps a button in step with its command's action: enabled, checked, tip.
void BindButton(QToolButton* button, QAction* action) {
    auto sync = [button, action] {
        button->setEnabled(action->isEnabled());
        button->setCheckable(action->isCheckable());
        button->setChecked(action->isChecked());
        button->setToolTip(action->toolTip());
        if (button->icon().cacheKey() != action->icon().cacheKey()) button->setIcon(action->icon());
        ShowLabel(button, action);
    };
    sync();
    QObject::connect(action, &QAction::changed, button, sync);
    QObject::connect(button, &QToolButton::clicked, action, [action, button, sync] {
        if (button->menu()) return;
        action->trigger();
        sync();
    });
}

// A one-pixel line in the palette's mid tone, which light and dark themes
// both set to something between their text and their background.
QWidget* Separator(QWidget* parent, Qt::Orientation orientation) {
    auto* line = new QWidget(parent);
    line->setBackgroundRole(QPalette::Mid);
    line->setAutoFillBackground(true);
    if (orientation == Qt::Vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    return line;
}

}  // namespace

Ribbon::Ribbon(CommandRouter& router, const std::vector<RibbonCategory>& categories,
               QWidget* parent)
    : QWidget(parent),
      m_router(router),
      m_appButton(new QToolButton(this)),
      m_appMenu(new QMenu(this)),
      m_tabs(new QTabBar(this)),
      m_pages(new QStackedWidget(this)) {
    setObjectName(QStringLiteral("ribbon"));
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(6);
    m_appButton->setObjectName(QStringLiteral("ribbonApplicationButton"));
    m_appButton->setText(Tr(str::kFileMenu));
    m_appButton->setMenu(m_appMenu);
    m_appButton->setPopupMode(QToolButton::InstantPopup);
    m_appButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_appButton->setAutoRaise(false);
    top->addWidget(m_appButton);
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    m_tabs->setDocumentMode(true);
    m_tabs->setUsesScrollButtons(true);
    top->addWidget(m_tabs, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 0);
    layout->setSpacing(0);
    layout->addLayout(top);
    layout->addWidget(Separator(this, Qt::Horizontal));
    layout->addWidget(m_pages);
    // The groups make room as the window narrows; a category never asks
    // the window to be as wide as its widest form.
    m_pages->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    m_pageGroups.resize(categories.size());
    for (size_t i = 0; i < categories.size(); ++i) {
        m_categoryCommands << QList<int>();
        m_tabs->addTab(Tr(categories[i].label));
        m_pages->addWidget(buildPage(categories[i], static_cast<int>(i)));
    }
    remeasure();
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        m_pages->setCurrentIndex(index);
        fitCategory(index);
    });
    connect(m_tabs, &QTabBar::tabBarDoubleClicked, this, [this] { setMinimised(!m_minimised); });
    connect(m_tabs, &QTabBar::tabBarClicked, this, [this] {
        if (m_minimised) setMinimised(false);
    });
    m_accent = QColor(0x2b, 0x57, 0x9a);
    applyAccent();
}

QWidget* Ribbon::buildPage(const RibbonCategory& category, int index) {
    Page& page = m_pageGroups[static_cast<size_t>(index)];
    page.page = new QWidget;
    page.page->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(page.page);
    row->setContentsMargins(2, 3, 2, 1);
    row->setSpacing(2);
    for (const RibbonGroup& spec : category.groups) {
        Group group = buildGroup(spec, index);
        group.box->setObjectName(
            QStringLiteral("ribbonGroup%1_%2").arg(index).arg(page.groups.size()));
        row->addWidget(group.box);
        row->addWidget(Separator(page.page, Qt::Vertical));
        page.groups.push_back(std::move(group));
    }
    row->addStretch(1);
    return page.page;
}

Ribbon::Group Ribbon::buildGroup(const RibbonGroup& spec, int category) {
    Group group;
    group.box = new QWidget;
    auto* column = new QVBoxLayout(group.box);
    column->setContentsMargins(2, 0, 2, 0);
    column->setSpacing(1);
    group.buttons = new QWidget(group.box);
    for (const RibbonItem& item : spec.items) {
        QToolButton* button = makeButton(item.command, category);
        if (!button) continue;
        button->setParent(group.buttons);
        group.members.push_back({button, m_router.action(item.command), item.size});
    }
    // Folded, the group is one large button whose menu holds its commands.
    group.menu = new QMenu(group.box);
    group.menu->setToolTipsVisible(true);
    group.dropDown = new QToolButton(group.box);
    group.dropDown->setObjectName(QStringLiteral("ribbonGroupMenu"));
    group.dropDown->setAutoRaise(true);
    group.dropDown->setFocusPolicy(Qt::NoFocus);
    group.dropDown->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    group.dropDown->setIconSize(QSize(kLargeIcon, kLargeIcon));
    group.dropDown->setText(TwoLines(Tr(spec.label)));
    group.dropDown->setToolTip(Tr(spec.label));
    if (!group.members.empty()) group.dropDown->setIcon(group.members.front().action->icon());
    group.dropDown->setMenu(group.menu);
    group.dropDown->setPopupMode(QToolButton::InstantPopup);
    group.dropDown->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    fillGroupMenu(group);

    column->addWidget(group.buttons, 1);
    column->addWidget(group.dropDown, 0, Qt::AlignTop | Qt::AlignHCenter);
    auto* caption = new QLabel(Tr(spec.label), group.box);
    caption->setAlignment(Qt::AlignHCenter);
    caption->setForegroundRole(QPalette::PlaceholderText);
    caption->setObjectName(QStringLiteral("ribbonGroupCaption"));
    column->addWidget(caption);
    group.caption = caption;
    arrange(group, GroupForm::Full);
    return group;
}

QToolButton* Ribbon::makeButton(int command, int category) {
    QAction* action = m_router.action(command);
    if (!action) return nullptr;
    auto* button = new QToolButton;
    button->setObjectName(QStringLiteral("ribbon%1_%2").arg(category).arg(command));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    BindButton(button, action);
    m_buttons[command] << button;
    if (!m_categoryCommands[category].contains(command)) m_categoryCommands[category] << command;
    return button;
}

// The commands themselves are the menu's entries, so that their enabled and
// checked states are the ones the buttons show; a command with a menu of
// its own (the measure gallery) opens it as a submenu.
void Ribbon::fillGroupMenu(Group& group) {
    group.menu->clear();
    for (const Member& m : group.members) {
        QMenu* own = m.button->menu();
        if (!own) {
            group.menu->addAction(m.action);
            continue;
        }
        auto* entry = new QAction(m.action->icon(), WithoutMnemonic(m.action->text()), group.menu);
        entry->setData(m.action->data());
        entry->setToolTip(m.action->toolTip());
        entry->setMenu(own);
        entry->setEnabled(m.action->isEnabled());
        QAction* action = m.action;
        connect(action, &QAction::changed, entry,
                [entry, action] { entry->setEnabled(action->isEnabled()); });
        group.menu->addAction(entry);
    }
}

void Ribbon::arrange(Group& group, GroupForm form) {
    group.form = form;
    const bool folded = form == GroupForm::Collapsed;
    group.buttons->setHidden(folded);
    group.caption->setHidden(folded);
    group.dropDown->setHidden(!folded);
    if (!folded) {
        delete group.buttons->layout();
        auto* row = new QHBoxLayout(group.buttons);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(1);
        QVBoxLayout* smallColumn = nullptr;
        int inColumn = 0;
        for (const Member& m : group.members) {
            const ButtonLook look =
                form == GroupForm::Full
                    ? (m.size == ButtonSize::Large ? ButtonLook::Large : ButtonLook::Small)
                : form == GroupForm::Small ? ButtonLook::Small
                                           : ButtonLook::Icon;
            SetLook(m.button, m.action, look);
            if (look == ButtonLook::Large) {
                smallColumn = nullptr;
                row->addWidget(m.button, 0, Qt::AlignTop);
                continue;
            }
            if (!smallColumn || inColumn == kSmallPerColumn) {
                smallColumn = new QVBoxLayout;
                smallColumn->setSpacing(0);
                smallColumn->setAlignment(Qt::AlignTop | Qt::AlignLeft);
                row->addLayout(smallColumn);
                inColumn = 0;
            }
            smallColumn->addWidget(m.button, 0, Qt::AlignLeft);
            ++inColumn;
        }
        row->addStretch(1);
        group.buttons->updateGeometry();
    }
    group.box->updateGeometry();
}

void Ribbon::measure(Page& page) {
    int groups = 0;
    for (Group& group : page.groups) {
        const GroupForm shown = group.form;
        for (int f = 0; f < kGroupForms; ++f) {
            arrange(group, static_cast<GroupForm>(f));
            group.widths[static_cast<size_t>(f)] = group.box->sizeHint().width();
        }
        arrange(group, shown);
        groups += group.box->sizeHint().width();
    }
    page.fixed = std::max(0, page.page->layout()->sizeHint().width() - groups);
    page.measured = true;
}

// Every page is measured in every form: the ribbon keeps the height of its
// tallest, so that a group folding does not move the window's panes.
void Ribbon::remeasure() {
    int height = 0;
    for (Page& page : m_pageGroups) {
        for (Group& group : page.groups) arrange(group, GroupForm::Full);
        measure(page);
        height = std::max(height, page.page->sizeHint().height());
        for (Group& group : page.groups) {
            arrange(group, GroupForm::Collapsed);
            height = std::max(height, page.page->sizeHint().height());
            arrange(group, GroupForm::Full);
        }
    }
    m_pages->setFixedHeight(height);
    fitCategory(activeCategory());
}

void Ribbon::fitCategory(int category) {
    if (category < 0 || category >= static_cast<int>(m_pageGroups.size())) return;
    Page& page = m_pageGroups[static_cast<size_t>(category)];
    if (!page.measured) measure(page);
    const QMargins margins = layout()->contentsMargins();
    const int available = width() - margins.left() - margins.right();
    std::vector<GroupWidths> widths;
    for (const Group& group : page.groups) widths.push_back(group.widths);
    const std::vector<GroupForm> forms = FitGroups(widths, page.fixed, available);
    for (size_t i = 0; i < page.groups.size(); ++i)
        if (page.groups[i].form != forms[i]) arrange(page.groups[i], forms[i]);
}

void Ribbon::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitCategory(activeCategory());
}

void Ribbon::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        for (Page& page : m_pageGroups) page.measured = false;
        remeasure();
    }
}

int Ribbon::groupCount(int category) const {
    return category >= 0 && category < static_cast<int>(m_pageGroups.size())
               ? static_cast<int>(m_pageGroups[static_cast<size_t>(category)].groups.size())
               : 0;
}

const Ribbon::Group* Ribbon::group(int category, int index) const {
    if (index < 0 || index >= groupCount(category)) return nullptr;
    return &m_pageGroups[static_cast<size_t>(category)].groups[static_cast<size_t>(index)];
}

QWidget* Ribbon::groupBox(int category, int index) const {
    const Group* g = group(category, index);
    return g ? g->box : nullptr;
}

GroupForm Ribbon::groupForm(int category, int index) const {
    const Group* g = group(category, index);
    return g ? g->form : GroupForm::Full;
}

QToolButton* Ribbon::groupMenuButton(int category, int index) const {
    const Group* g = group(category, index);
    return g ? g->dropDown : nullptr;
}

QMenu* Ribbon::groupMenu(int category, int index) const {
    const Group* g = group(category, index);
    return g ? g->menu : nullptr;
}

int Ribbon::categoryCount() const {
    return m_tabs->count();
}

QString Ribbon::categoryTitle(int index) const {
    return m_tabs->tabText(index);
}

bool Ribbon::isCategoryVisible(int index) const {
    return m_tabs->isTabVisible(index);
}

void Ribbon::setCategoryVisible(int index, bool visible) {
    if (index >= 0 && index < m_tabs->count()) m_tabs->setTabVisible(index, visible);
}

int Ribbon::activeCategory() const {
    return m_tabs->currentIndex();
}

void Ribbon::activateCategory(int index) {
    if (index >= 0 && index < m_tabs->count() && m_tabs->isTabVisible(index))
        m_tabs->setCurrentIndex(index);
}

void Ribbon::setMinimised(bool minimised) {
    m_minimised = minimised;
    m_pages->setVisible(!minimised);
}

QList<int> Ribbon::commandsIn(int category) const {
    return category >= 0 && category < m_categoryCommands.size() ? m_categoryCommands[category]
                                                                 : QList<int>();
}

void Ribbon::setCommandMenu(int command, QMenu* menu) {
    for (QToolButton* button : m_buttons.value(command)) {
        button->setMenu(menu);
        button->setPopupMode(QToolButton::InstantPopup);
    }
    for (Page& page : m_pageGroups)
        for (Group& group : page.groups)
            for (const Member& m : group.members)
                if (m.action == m_router.action(command)) {
                    fillGroupMenu(group);
                    break;
                }
    // The drop-down arrow widens the buttons.
    for (Page& page : m_pageGroups) page.measured = false;
    fitCategory(activeCategory());
}

void Ribbon::setAccent(const QColor& accent) {
    m_accent = accent;
    applyAccent();
}

void Ribbon::applyAccent() {
    const QString text =
        m_accent.lightnessF() > 0.6 ? QStringLiteral("#202020") : QStringLiteral("#ffffff");
    m_appButton->setStyleSheet(
        QStringLiteral("QToolButton#ribbonApplicationButton { background: %1; color: %2;"
                       " font-weight: bold; border: none; border-radius: 2px;"
                       " padding: 3px 14px; }"
                       "QToolButton#ribbonApplicationButton::menu-indicator { image: none; }")
            .arg(m_accent.name(), text));
    m_tabs->setStyleSheet(
        QStringLiteral("QTabBar::tab { padding: 4px 12px; border: none;"
                       " border-bottom: 3px solid transparent; }"
                       "QTabBar::tab:selected { border-bottom: 3px solid %1; font-weight: bold; }"
                       "QTabBar::tab:hover:!selected { border-bottom: 3px solid %2; }")
            .arg(m_accent.name(), m_accent.lighter(150).name()));
}

}  // namespace tandrel::gui
