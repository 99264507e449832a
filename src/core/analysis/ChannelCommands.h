#pragma once
// "Channel A" and "Channel B": which channels of the loaded recordings the
// view shows, and how their two buttons stand.
#include <string>

#include "analysis/AnalysisItem.h"

namespace tandrel {

// Shows or hides a channel (0 A, 1 B). When the hidden channel was the
// selected one, the other channel becomes selected. Returns the log line
// ("Selected 'Channel A'", "Unselected 'Channel B'", ...); the caller writes
// it and displays the selection again. Nothing happens (and "" is returned)
// for a channel other than 0 or 1.
std::string ToggleChannel(DrawState& s, int channel);

struct ChannelButton {
    bool enabled = false;
    bool pressed = false;
};

// While an orbit is shown both channels are needed: pressed and disabled.
// Otherwise pressed while the channel is shown, and enabled when both are
// shown (either may be hidden) or when it is hidden and some item holds it
// (it may be shown again); the last shown channel cannot be switched off.
ChannelButton ChannelButtonState(const DrawState& s, int channel);

}  // namespace tandrel
