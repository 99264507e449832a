#pragma once
// How the groups of a ribbon category make room when the window is narrower
// than the category: large buttons become small ones, then small ones lose
// their labels, then a group folds into one drop-down button that holds its
// commands. Each step is taken by the rightmost group first, and only as far
// as needed; nothing is ever cut off or scrolled. Kept apart from the widget
// so that the rule can be tried on plain numbers.
#include <array>
#include <vector>

namespace tandrel::gui {

// The forms of a group, widest first.
enum class GroupForm { Full = 0, Small = 1, Icons = 2, Collapsed = 3 };
inline constexpr int kGroupForms = 4;

// A group's width in each form, in GroupForm order.
using GroupWidths = std::array<int, kGroupForms>;

// The form of each group, in the groups' order, such that `fixed` (margins,
// separators, spacing) plus the groups' widths is at most `available`. A
// form that is not narrower than the group's present one is passed over.
// When even the narrowest forms do not fit, every group takes its narrowest.
std::vector<GroupForm> FitGroups(const std::vector<GroupWidths>& widths, int fixed, int available);

// The total width of the groups in the given forms, `fixed` included.
int FittedWidth(const std::vector<GroupWidths>& widths, const std::vector<GroupForm>& forms,
                int fixed);

}  // namespace tandrel::gui
