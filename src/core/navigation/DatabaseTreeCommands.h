#pragma once
// What the database tree offers besides its nodes: the context menu of each
// node kind and the commands its keys run. Data only: the desktop program
// builds its menus and routes its commands from these.
#include <cstdint>
#include <string>
#include <vector>

namespace tandrel {

class CTandrelDoc;

// Command ids that the tree's menus and keys use.
namespace cmd {
inline constexpr unsigned kAddUnit = 32773;
inline constexpr unsigned kAddMeasure = 32774;
inline constexpr unsigned kAddPoint = 32775;
inline constexpr unsigned kAddRoute = 32776;
inline constexpr unsigned kCopyRoute = 32777;
inline constexpr unsigned kCopyPoint = 32778;
inline constexpr unsigned kCopyMeasure = 32779;
inline constexpr unsigned kCopyUnit = 32780;
inline constexpr unsigned kDeleteUnit = 32781;
inline constexpr unsigned kDeleteMeasure = 32782;
inline constexpr unsigned kDeletePoint = 32783;
inline constexpr unsigned kDeleteRoute = 32784;
inline constexpr unsigned kAddScheme = 32785;
inline constexpr unsigned kCopyScheme = 32786;
inline constexpr unsigned kDeleteScheme = 32787;
inline constexpr unsigned kAssignSchemePoints = 32788;
inline constexpr unsigned kRemoveSchemePoint = 32789;
inline constexpr unsigned kDeleteData = 32809;
inline constexpr unsigned kDeleteAllFreeData = 32811;
inline constexpr unsigned kLoadRoutes = 32815;
inline constexpr unsigned kChooseRouteMeasures = 32818;
inline constexpr unsigned kImageToClipboard = 32819;
inline constexpr unsigned kDeleteAllMeasureData = 32821;
inline constexpr unsigned kDeleteAllPointMeasures = 32866;
inline constexpr unsigned kAddTypicalMeasure = 32921;
inline constexpr unsigned kChangeLinkedColor = 32933;
inline constexpr unsigned kDeleteComparison = 32940;
inline constexpr unsigned kDeleteComparisonData = 32942;
inline constexpr unsigned kDataToClipboard = 32945;
inline constexpr unsigned kToComparisonFirst = 32947;  // + comparison number 0..15
inline constexpr unsigned kToNewComparison = 32963;
inline constexpr unsigned kChangeColor = 32965;
inline constexpr unsigned kDeleteAllPointData = 32987;
inline constexpr unsigned kDeleteAllUnitData = 32988;
inline constexpr unsigned kReportUnitStatus = 32991;
inline constexpr unsigned kReportUnitStructure = 32992;
inline constexpr unsigned kReportUnitData = 32993;
inline constexpr unsigned kReportPointStructure = 32997;
inline constexpr unsigned kReportPointStatus = 33000;
inline constexpr unsigned kReportPointData = 33001;
inline constexpr unsigned kReportMeasureStructure = 33004;
inline constexpr unsigned kReportMeasureStatus = 33005;
inline constexpr unsigned kReportMeasureData = 33006;
inline constexpr unsigned kReportFreeData = 33024;
inline constexpr unsigned kDeleteBalancing = 33028;
inline constexpr unsigned kReportBalancing = 33029;
}  // namespace cmd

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
