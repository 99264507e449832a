#include "analysis/ChannelCommands.h"

namespace tandrel {

std::string ToggleChannel(DrawState& s, int channel) {
    if (channel != 0 && channel != 1) return {};
    const int bit = 1 << channel;
    s.channelMask ^= bit;
    const bool shown = (s.channelMask & bit) != 0;
    if (!shown && s.selectedChannel == channel) s.selectedChannel = 1 - channel;
    const char* name = channel == 0 ? "Channel A" : "Channel B";
    return std::string(shown ? "Selected '" : "Unselected '") + name + "'";
}

ChannelButton ChannelButtonState(const DrawState& s, int channel) {
    if (channel != 0 && channel != 1) return {};
    if (s.orbitOn) return {false, true};
    const int bit = 1 << channel;
    int held = 0;
    for (const AnalysisItem& item : s.items) held |= item.channels & 3;
    ChannelButton b;
    b.pressed = (s.channelMask & bit) != 0;
    // Hiding the only shown channel would leave an empty plot with no
    // visible way back, so a shown channel can be hidden only while the
    // other one is shown too; a hidden one can be shown when an item has it.
    b.enabled = s.channelMask == 3 || (!b.pressed && (held & bit) != 0);
    return b;
}

}  // namespace tandrel
