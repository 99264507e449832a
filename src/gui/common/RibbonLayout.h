#pragma once
// What the ribbon holds: its categories in order, each with groups of
// command buttons. The first categories are the context categories that the
// tree's selection switches; then "Tools", always shown, and "Other", never
// shown, which only gathers the commands of the context menus.
#include <vector>

namespace tandrel::gui {

enum class ButtonSize { Large, Small };

struct RibbonItem {
    int command;
    ButtonSize size;
};

struct RibbonGroup {
    unsigned label;  // string id
    std::vector<RibbonItem> items;
};

struct RibbonCategory {
    unsigned label;  // string id
    std::vector<RibbonGroup> groups;
};

// Context categories by index (the tree's selection chooses one).
namespace category {
inline constexpr int kDatabase = 0;
inline constexpr int kUnit = 1;
inline constexpr int kScheme = 2;
inline constexpr int kPoint = 3;
inline constexpr int kMeasure = 4;
inline constexpr int kData = 5;
inline constexpr int kRoute = 6;
inline constexpr int kFreeData = 7;
inline constexpr int kBalancing = 8;
inline constexpr int kNone = 99;  // hides every context category
}  // namespace category

const std::vector<RibbonCategory>& RibbonCategories();

// The application menu's commands, section by section: the files (then the
// Edit menu of the undo history), printing, the whole database's reports
// (a submenu), and at the bottom help and exit. The recent databases come
// between the reports and the bottom while there are any.
struct ApplicationMenuLayout {
    std::vector<int> files;
    std::vector<int> printing;
    std::vector<int> reports;
    std::vector<int> bottom;
};
const ApplicationMenuLayout& ApplicationMenu();

}  // namespace tandrel::gui
