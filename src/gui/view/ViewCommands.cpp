#include "view/ViewCommands.h"

#include <string>

#include "analysis/ChannelCommands.h"
#include "analysis/CursorTools.h"
#include "analysis/TrendSeries.h"
#include "analysis/Zoom.h"
#include "common/CommandRouter.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "strings/CommandIds.h"
#include "view/MainView.h"
#include "view/ViewInput.h"

namespace tandrel::gui {
namespace {

const CommandSpec kDisplays[] = {
    {cmd::kTrend, "ID_TYPE_VIEW_TRAND", 3270, CommandArea::Display, "trend", "", true},
    {cmd::kTrendOnCursor, "ID_TYPE_VIEW_CURSOR_TRAND", 3271, CommandArea::Display, "trend-cursor",
     "", true},
    {cmd::kWaterfall, "ID_TYPE_VIEW_CASCAD", 3269, CommandArea::Display, "waterfall", "", true},
    {cmd::kSelectedData, "ID_TYPE_VIEW_DATA", 3272, CommandArea::Display, "selected-data", "",
     true},
    {cmd::kTemperature, "ID_TYPE_VIEW_TEMPERATURE", 3273, CommandArea::Display, "temperature", "",
     true},
    {cmd::kView2D, "ID_VIEW_2D", 3274, CommandArea::Display, "view-2d", "", true},
    {cmd::kOrbit, "ID_ORBIT", 3268, CommandArea::Display, "orbit", "", true},
};

bool CursorToolsApply(const DrawState& s) {
    return s.itemCount() > 0 && s.yMode == 0 && !s.items.front().isOctave();
}

bool InTrendOrCurves(const DrawState& s) {
    if (s.trendOn) return true;
    const int m = s.displayMode;
    return (m == kDisplaySeveralCurves || m == kDisplayOneCurve || m == kDisplayOneOctave ||
            m == kDisplaySeveralOctaves) &&
           s.currentItem >= 0 && s.itemCount() > 0;
}

bool StepsRecordings(const DrawState& s) {
    return s.waterfallOn && s.itemCount() > 0 &&
           (s.displayMode == kDisplaySeveralCurves || s.displayMode == kDisplaySeveralOctaves);
}

}  // namespace

ViewCommands::ViewCommands(CommandRouter& router, const CommandContext& context, MainView& view,
                           ViewInput& input, Panes panes)
    : m_context(context), m_view(view), m_input(input), m_panes(std::move(panes)) {
    declareChannels(router);
    declareDisplays(router);
    declareSteps(router);
    declareCursorTools(router);
}

void ViewCommands::declareDisplays(CommandRouter& router) {
    // The display commands whose state and effect the core's trend rules give.
    for (const CommandSpec& spec : kDisplays) {
        const int id = spec.id;
        router.declare({
            .spec = spec,
            .run =
                [this, id] {
                    CTandrelDoc& doc = m_context.document();
                    DrawState& s = m_view.state();
                    const ViewCommandOutcome out = ApplyViewCommand(s, id);
                    if (!out.applied) return;
                    doc.Log(out.logText, 2);
                    if (out.reselect && s.hasCurrent())
                        m_panes.showData(s.currentItem, s.selectedChannel);
                    ComputeLevels(s, doc.settings());
                    m_panes.rebuildCursorPane();
                    m_view.stateChanged();
                },
            .enabled =
                [this, id](const CommandContext&) {
                    return ViewCommandState(m_view.state(), id).enabled;
                },
            .checked =
                [this, id](const CommandContext&) {
                    return ViewCommandState(m_view.state(), id).pressed;
                },
        });
    }

    router.declare({
        .spec = {cmd::kFullScale, "ID_VIEW_FULL", 3275, CommandArea::Display, "scale-100", "",
                 false},
        .run =
            [this] {
                std::string line;
                FullScale(m_view.state(), &line);
                m_context.document().Log(line.empty() ? std::string("Full scale") : line, 2);
                m_view.stateChanged();
            },
        .enabled =
            [this](const CommandContext&) {
                return m_view.state().itemCount() > 0 && IsZoomed(m_view.state());
            },
    });

    // A remembered choice of the program settings, like the cursor tools.
    router.declare({
        .spec = {cmd::kAlarmLevels, "", 4080, CommandArea::Display, "alarm-levels", "", true},
        .run =
            [this] {
                ProgramSettings& settings = Settings();
                const bool on = !settings.showAlarmLevels();
                settings.setShowAlarmLevels(on);
                m_view.state().alarmLevelsOn = on;
                m_context.document().Log(on ? "Show alarm levels" : "Hide alarm levels", 2);
                m_view.stateChanged();
            },
        .enabled =
            [this](const CommandContext&) {
                return m_view.state().trendOn && m_view.state().itemCount() > 0;
            },
        .checked = [](const CommandContext&) { return Settings().showAlarmLevels(); },
    });
}

void ViewCommands::declareSteps(CommandRouter& router) {
    const auto inTrendOrCurves = [this](const CommandContext&) {
        return InTrendOrCurves(m_view.state());
    };
    const auto stepsRecordings = [this](const CommandContext&) {
        return StepsRecordings(m_view.state());
    };
    router.declare({
        .spec = {cmd::kCursorLeft, "ID_LEFT", 3306, CommandArea::ViewInput, "cursor-left", "",
                 false},
        .run = [this] { m_input.stepLeft(); },
        .enabled = inTrendOrCurves,
    });
    router.declare({
        .spec = {cmd::kCursorRight, "ID_RIGHT", 3307, CommandArea::ViewInput, "cursor-right", "",
                 false},
        .run = [this] { m_input.stepRight(); },
        .enabled = inTrendOrCurves,
    });
    router.declare({
        .spec = {cmd::kNextData, "ID_NEXT", 3308, CommandArea::ViewInput, "next", "", false},
        .run = [this] { m_input.nextData(); },
        .enabled = stepsRecordings,
    });
    router.declare({
        .spec = {cmd::kPreviousData, "ID_PREV", 3309, CommandArea::ViewInput, "prev", "", false},
        .run = [this] { m_input.previousData(); },
        .enabled = stepsRecordings,
    });
    router.declare({
        .spec = {cmd::kSetMarker, "ID_MARKER", 3310, CommandArea::ViewInput, "marker", "", false},
        .run = [this] { m_input.toggleMarker(); },
        .enabled =
            [this](const CommandContext&) {
                const DrawState& s = m_view.state();
                if (s.trendOn) return s.currentItem >= 0;
                const int m = s.displayMode;
                return s.cursorIndex >= 0 &&
                       (m == kDisplaySeveralCurves || m == kDisplayOneCurve ||
                        m == kDisplayOneOctave || m == kDisplaySeveralOctaves);
            },
        .checked =
            [this](const CommandContext&) {
                const DrawState& s = m_view.state();
                return s.trendOn ? s.markerItem >= 0 : s.markerIndex >= 0;
            },
    });
    router.declare({
        .spec = {cmd::kDeleteSelectedTag, "ID_DEL_SELECT_LABEL", 3311, CommandArea::ViewInput,
                 "tag-delete", "", false},
        .run = [this] { m_input.deleteHoveredTag(); },
        .enabled = [this](const CommandContext&) { return m_input.hasHoveredTag(); },
    });
}

void ViewCommands::declareCursorTools(CommandRouter& router) {
    router.declare({
        .spec = {cmd::kPeakSearch, "ID_PEAK_SEARCH", 3280, CommandArea::Display, "peak-search", "",
                 true},
        .run =
            [this] {
                CTandrelDoc& doc = m_context.document();
                SearchPeak(m_view.state(), doc.settings());
                ComputeLevels(m_view.state(), doc.settings());
                m_panes.refreshCursorPane();
                m_view.cursorChanged();
                m_context.refresh();
                doc.Log("SEARCH peak", 2);
            },
        .enabled =
            [this](const CommandContext&) {
                const DrawState& s = m_view.state();
                return CursorToolsApply(s) && s.hasCurrent() && s.cursorIndex >= 0;
            },
        .checked = [this](const CommandContext&) { return m_view.state().cursorExact > 0; },
    });

    struct Toggle {
        CommandSpec spec;
        uint8_t bit;
        const char* on;
        const char* off;
    };
    const Toggle toggles[] = {
        {{cmd::kSubharmonics, "ID_SHOW_SUB_HARM", 3276, CommandArea::Display, "subharmonic", "",
          true},
         kShowSubharmonics,
         "SHOW sub harm.",
         "HIDE sub harm."},
        {{cmd::kHarmonics, "ID_SHOW_HARM", 3277, CommandArea::Display, "harmonic", "", true},
         kShowHarmonics,
         "SHOW harm.",
         "HIDE harm."},
        {{cmd::kPeakCursor, "ID_PEAK_CURSOR", 3279, CommandArea::Display, "peak-cursor", "", true},
         kPeakCursor,
         "ON peak cursor",
         "OFF peak cursor"},
        {{cmd::kSidebands, "ID_SHOW_SIDE", 3278, CommandArea::Display, "sideband", "", true},
         kShowSidebands,
         "ON side",
         "OFF side"},
    };
    for (const Toggle& t : toggles) {
        router.declare({
            .spec = t.spec,
            .run =
                [this, t] {
                    CTandrelDoc& doc = m_context.document();
                    ProgramSettings& settings = Settings();
                    settings.setAnalysisFlags(settings.analysisFlags() ^ t.bit);
                    settings.markChanged();
                    DrawState& s = m_view.state();
                    s.analysisFlags = settings.analysisFlags();
                    const bool on = (s.analysisFlags & t.bit) != 0;
                    doc.Log(on ? t.on : t.off, 2);
                    if (t.bit == kPeakCursor && on) MoveToNearPeak(s, doc.settings());
                    ComputeLevels(s, doc.settings());
                    m_panes.rebuildCursorPane();
                    m_view.cursorChanged();
                    m_context.refresh();
                },
            .enabled =
                [this, bit = t.bit](const CommandContext&) {
                    const DrawState& s = m_view.state();
                    switch (bit) {
                        case kPeakCursor:
                            return CursorToolsApply(s);
                        case kShowSidebands:
                            return s.itemCount() > 0 && (CursorToolsApply(s) || s.yMode == 1) &&
                                   s.cursorIndex >= 0 && s.markerIndex >= 0;
                        default:
                            return CursorToolsApply(s) && s.cursorIndex >= 0;
                    }
                },
            .checked =
                [bit = t.bit](const CommandContext&) {
                    return (Settings().analysisFlags() & bit) != 0;
                },
        });
    }
}

void ViewCommands::declareChannels(CommandRouter& router) {
    for (int channel = 0; channel < 2; ++channel) {
        const CommandSpec spec = channel == 0 ? CommandSpec{cmd::kChannelA,
                                                            "ID_ON_CHANNEL_A",
                                                            3266,
                                                            CommandArea::Analysis,
                                                            "channel-a",
                                                            "",
                                                            true}
                                              : CommandSpec{cmd::kChannelB,
                                                            "ID_ON_CHANNEL_B",
                                                            3267,
                                                            CommandArea::Analysis,
                                                            "channel-b",
                                                            "",
                                                            true};
        router.declare({
            .spec = spec,
            .run =
                [this, channel] {
                    CTandrelDoc& doc = m_context.document();
                    DrawState& s = m_view.state();
                    doc.Log(ToggleChannel(s, channel), 2);
                    if (s.hasCurrent()) m_panes.showData(s.currentItem, s.selectedChannel);
                    ComputeLevels(s, doc.settings());
                    m_panes.rebuildCursorPane();
                    m_view.stateChanged();
                },
            .enabled =
                [this, channel](const CommandContext&) {
                    return ChannelButtonState(m_view.state(), channel).enabled;
                },
            .checked =
                [this, channel](const CommandContext&) {
                    return ChannelButtonState(m_view.state(), channel).pressed;
                },
        });
    }
}

}  // namespace tandrel::gui
