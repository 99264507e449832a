#include "app/Ribbon.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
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

// Keeps a button in step with its command's action: enabled, checked, tip.
void BindButton(QToolButton* button, QAction* action, bool large) {
    auto sync = [button, action, large] {
        button->setEnabled(action->isEnabled());
        button->setCheckable(action->isCheckable());
        button->setChecked(action->isChecked());
        button->setToolTip(action->toolTip());
        button->setIcon(action->icon());
        const QString label = WithoutMnemonic(action->text());
        button->setText(large ? TwoLines(label) : label);
        // A checked or pressed button draws its label shifted by the style's
        // offset, and a drop-down arrow takes room of its own: without a few
        // pixels to spare the label would be cut in the middle.
        if (large)
            button->setMinimumWidth(std::max(kLargeIcon + 24, button->sizeHint().width() + 8));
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

    for (size_t i = 0; i < categories.size(); ++i) {
        m_categoryCommands << QList<int>();
        m_tabs->addTab(Tr(categories[i].label));
        m_pages->addWidget(scrollable(buildPage(categories[i], static_cast<int>(i))));
    }
    connect(m_tabs, &QTabBar::currentChanged, m_pages, &QStackedWidget::setCurrentIndex);
    connect(m_tabs, &QTabBar::tabBarDoubleClicked, this, [this] { setMinimised(!m_minimised); });
    connect(m_tabs, &QTabBar::tabBarClicked, this, [this] {
        if (m_minimised) setMinimised(false);
    });
    m_accent = QColor(0x2b, 0x57, 0x9a);
    applyAccent();
}

// A category wider than the window scrolls sideways instead of squeezing
// its buttons until their labels are cut.
QWidget* Ribbon::scrollable(QWidget* page) {
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(page);
    area->setMinimumHeight(page->sizeHint().height() +
                           area->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    area->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return area;
}

QWidget* Ribbon::buildPage(const RibbonCategory& category, int index) {
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(2, 3, 2, 1);
    row->setSpacing(2);
    for (const RibbonGroup& group : category.groups) {
        row->addWidget(buildGroup(group, index));
        row->addWidget(Separator(page, Qt::Vertical));
    }
    row->addStretch(1);
    return page;
}

QWidget* Ribbon::buildGroup(const RibbonGroup& group, int category) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(2, 0, 2, 0);
    column->setSpacing(1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(1);
    QVBoxLayout* smallColumn = nullptr;
    int inColumn = 0;
    for (const RibbonItem& item : group.items) {
        QToolButton* button = makeButton(item.command, item.size, category);
        if (!button) continue;
        if (item.size == ButtonSize::Large) {
            smallColumn = nullptr;
            buttons->addWidget(button, 0, Qt::AlignTop);
            continue;
        }
        if (!smallColumn || inColumn == kSmallPerColumn) {
            smallColumn = new QVBoxLayout;
            smallColumn->setSpacing(0);
            smallColumn->setAlignment(Qt::AlignTop | Qt::AlignLeft);
            buttons->addLayout(smallColumn);
            inColumn = 0;
        }
        smallColumn->addWidget(button, 0, Qt::AlignLeft);
        ++inColumn;
    }
    column->addLayout(buttons, 1);
    auto* caption = new QLabel(Tr(group.label), box);
    caption->setAlignment(Qt::AlignHCenter);
    caption->setForegroundRole(QPalette::PlaceholderText);
    caption->setObjectName(QStringLiteral("ribbonGroupCaption"));
    column->addWidget(caption);
    return box;
}

QToolButton* Ribbon::makeButton(int command, ButtonSize size, int category) {
    QAction* action = m_router.action(command);
    if (!action) return nullptr;
    auto* button = new QToolButton;
    button->setObjectName(QStringLiteral("ribbon%1_%2").arg(category).arg(command));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    const bool large = size == ButtonSize::Large;
    button->setToolButtonStyle(large ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonTextBesideIcon);
    button->setIconSize(QSize(large ? kLargeIcon : kSmallIcon, large ? kLargeIcon : kSmallIcon));
    if (large) button->setMinimumWidth(kLargeIcon + 24);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    BindButton(button, action, large);
    m_buttons[command] << button;
    if (!m_categoryCommands[category].contains(command)) m_categoryCommands[category] << command;
    return button;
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
