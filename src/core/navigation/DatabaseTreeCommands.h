#pragma once
// What the database tree offers besides its nodes: the context menu of each
// node kind and the commands its keys run. Data only: the desktop program
// builds its menus and routes its commands from these.
#include <cstdint>
#include <string>
#include <vector>

#include "strings/CommandIds.h"

namespace tandrel {

class CTandrelDoc;

struct MenuItem {
    enum class Type : uint8_t { Command, Separator, Submenu };
    Type type = Type::Command;
    unsigned command = 0;  // Command
    // UTF-8. Empty for a command: the command's own label. A submenu's title.
    std::string text;
    std::vector<MenuItem> items;  // Submenu
};

struct ContextMenu {
    unsigned menuId = 0;  // the menu resource; 0: no menu
    std::string name;     // the name the menu is registered under ("" for the data menu)
    std::vector<MenuItem> items;
};

// The node kind of "no node selected" for ContextMenuFor and TreeKeyCommand.
inline constexpr int kNoNodeKind = -1;

// The context menu of a node of this kind (kNoNodeKind when none is
// selected; a menu then only with a database open). Data sets get the data
// menu, made from the database's comparisons.
ContextMenu ContextMenuFor(const CTandrelDoc& doc, int kind);

// Bits of the key flags that the tree acts on.
enum TreeKey : uint32_t {
    kTreeKeyEnter = 0x10,
    kTreeKeyDelete = 0x80,
    kTreeKeyInsert = 0x100,
    kTreeKeyAltS = 0x2000000,  // advance a data set's status (DatabaseTree::AdvanceStatus)
    kTreeKeyF2 = 0x4000000,    // show the instrument's Report.txt
    kTreeKeyF3 = 0x8000000,    // show the instrument's DBReport.txt
};

// The command that Delete, Insert or Enter runs on a node of this kind; 0 none.
unsigned TreeKeyCommand(int kind, uint32_t key);

}  // namespace tandrel
