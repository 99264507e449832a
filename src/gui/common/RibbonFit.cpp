/*
 * Picks a width form for each ribbon group, narrowing the groups one form at a time, rightmost
 * first, until the fixed part plus the groups' widths fits.
 */
#include "common/RibbonFit.h"

#include <cstddef>

namespace tandrel::gui {
namespace {

int WidthOf(const GroupWidths& widths, GroupForm form) {
    return widths[static_cast<size_t>(form)];
}

}  // namespace

int FittedWidth(const std::vector<GroupWidths>& widths, const std::vector<GroupForm>& forms,
                int fixed) {
    int total = fixed;
    for (size_t i = 0; i < widths.size() && i < forms.size(); ++i)
        total += WidthOf(widths[i], forms[i]);
    return total;
}

std::vector<GroupForm> FitGroups(const std::vector<GroupWidths>& widths, int fixed, int available) {
    std::vector<GroupForm> forms(widths.size(), GroupForm::Full);
    int total = FittedWidth(widths, forms, fixed);
    for (int step = 1; step < kGroupForms && total > available; ++step) {
        const auto form = static_cast<GroupForm>(step);
        // For example, with A {100,80,60,30}, B {120,90,50,40}, fixed 20 and available 215: Full
        // totals 240, so B goes Small (210) and A stays Full.
        for (size_t i = widths.size(); i-- > 0 && total > available;) {
            const int now = WidthOf(widths[i], forms[i]);
            const int then = WidthOf(widths[i], form);
            if (then >= now) continue;
            forms[i] = form;
            total += then - now;
        }
    }
    return forms;
}

}  // namespace tandrel::gui
