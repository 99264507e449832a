#include "common/CommandRouter.h"

#include <QAction>
#include <QWidget>

#include "common/CommandTable.h"
#include "common/GuiText.h"
#include "common/Icons.h"
#include "strings/StringIds.h"

namespace tandrel::gui {

CommandRouter::CommandRouter(QWidget* owner) : QObject(owner), m_owner(owner) {
    for (const CommandSpec& spec : AllCommands()) makeEntry(spec);
}

CommandRouter::Entry& CommandRouter::makeEntry(const CommandSpec& spec) {
    auto* action = new QAction(Tr(spec.label), this);
    action->setObjectName(QStringLiteral("command%1").arg(spec.id));
    action->setData(spec.id);
    action->setCheckable(spec.checkable);
    if (spec.icon[0]) action->setIcon(CommandIcon(QLatin1String(spec.icon)));
    if (spec.shortcut[0]) {
        action->setShortcut(QKeySequence(QLatin1String(spec.shortcut)));
        action->setShortcutContext(Qt::WindowShortcut);
        m_owner->addAction(action);
    }
    const int id = spec.id;
    connect(action, &QAction::triggered, this, [this, id] { trigger(id); });
    Entry& entry = m_entries.insert(id, Entry{action, {}, {}, {}}).value();
    m_order << id;
    updateEntry(entry);
    return entry;
}

void CommandRouter::declare(const CommandDeclaration& declaration) {
    const CommandSpec& spec = CatalogCommand(declaration.spec);
    if (!m_entries.contains(spec.id)) makeEntry(spec);
    setHandler(spec.id, declaration.run, bound(declaration.enabled), bound(declaration.checked));
}

CommandRouter::Test CommandRouter::bound(const CommandRule& rule) const {
    if (!rule) return {};
    // A rule without the window's context to ask says no.
    return [this, rule] { return m_context && rule(*m_context); };
}

QAction* CommandRouter::action(int id) const {
    const auto it = m_entries.find(id);
    return it == m_entries.end() ? nullptr : it->action;
}

void CommandRouter::setHandler(int id, Run run, Test enabled, Test checked) {
    auto it = m_entries.find(id);
    if (it == m_entries.end()) return;
    it->run = std::move(run);
    it->enabled = std::move(enabled);
    it->checked = std::move(checked);
    updateEntry(*it);
}

bool CommandRouter::hasHandler(int id) const {
    const auto it = m_entries.find(id);
    return it != m_entries.end() && it->run;
}

bool CommandRouter::trigger(int id) {
    auto it = m_entries.find(id);
    if (it == m_entries.end()) return false;
    // A trigger of a switch has already flipped the action; the check test
    // decides what it shows.
    updateEntry(*it);
    if (!it->run || !it->action->isEnabled()) return false;
    const Run run = it->run;  // the handler may replace handlers
    if (m_around)
        m_around(id, run);
    else
        run();
    refresh();
    Q_EMIT commandFinished(id);
    return true;
}

void CommandRouter::refresh() {
    for (auto& entry : m_entries) updateEntry(entry);
}

void CommandRouter::updateEntry(Entry& entry) const {
    QAction* a = entry.action;
    const bool enabled = entry.run && (!entry.enabled || entry.enabled());
    if (a->isEnabled() != enabled) a->setEnabled(enabled);
    if (a->isCheckable()) {
        const bool checked = entry.checked && entry.checked();
        if (a->isChecked() != checked) a->setChecked(checked);
    }
    QString tip = WithoutMnemonic(a->text());
    if (!a->shortcut().isEmpty())
        tip += QStringLiteral(" (%1)").arg(a->shortcut().toString(QKeySequence::NativeText));
    if (!entry.run) tip += u'\n' + Tr(str::kNotAvailable);
    if (a->toolTip() != tip) a->setToolTip(tip);
}

}  // namespace tandrel::gui
