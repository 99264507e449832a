#include "common/CommandTable.h"

#include <algorithm>

namespace tandrel::gui {

namespace {

std::deque<CommandSpec>& Catalog() {
    static std::deque<CommandSpec> commands;
    return commands;
}

}  // namespace

const std::deque<CommandSpec>& AllCommands() {
    return Catalog();
}

const CommandSpec* FindCommand(int id) {
    const auto& all = Catalog();
    const auto it =
        std::find_if(all.begin(), all.end(), [id](const CommandSpec& c) { return c.id == id; });
    return it == all.end() ? nullptr : &*it;
}

const CommandSpec& CatalogCommand(const CommandSpec& spec) {
    if (const CommandSpec* known = FindCommand(spec.id)) return *known;
    return Catalog().emplace_back(spec);
}

}  // namespace tandrel::gui
