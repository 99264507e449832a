// The choice of the display that draws the analysis view, by display mode
// and view switches. Kinds without a display answer nullptr and the view
// then shows its frame alone.
#include <memory>

#include "view/BalancingPainter.h"
#include "view/CurvePainter.h"
#include "view/DisplayPainter.h"
#include "view/OctavePainter.h"
#include "view/OrbitPainter.h"
#include "view/TrendPainter.h"
#include "view/ValuePanelPainter.h"
#include "view/VectorPainter.h"
#include "view/WaterfallPainter.h"

namespace tandrel::gui {

std::unique_ptr<DisplayPainter> PainterFor(const DrawState& s) {
    switch (s.displayMode) {
        case kDisplaySeveralCurves:
            // Trend, orbit waterfall, waterfall, orbit, else the overlaid single plot.
            if (s.trendOn) return std::make_unique<TrendPainter>();
            if (s.waterfallOn && s.orbitOn) return std::make_unique<OrbitWaterfallPainter>();
            if (s.waterfallOn) return std::make_unique<WaterfallPainter>();
            if (s.orbitOn) return std::make_unique<OrbitPainter>();
            return std::make_unique<CurvePainter>();
        case kDisplayOneCurve:
            if (s.orbitOn) return std::make_unique<OrbitPainter>();
            return std::make_unique<CurvePainter>();
        case kDisplayScalarTrend:
            return std::make_unique<TrendPainter>();
        case kDisplayOneOctave:
            return std::make_unique<OctaveBarsPainter>();
        case kDisplaySeveralOctaves:
            if (s.trendOn) return std::make_unique<TrendPainter>();
            if (s.waterfallOn) return std::make_unique<OctaveWaterfallPainter>();
            return std::make_unique<OctaveBarsPainter>();
        case kDisplayExcess:
        case kDisplayPeakFactor:
        case kDisplayOverall:
            return std::make_unique<ValuePanelPainter>();
        case kDisplayAmplitudePhase:
            return std::make_unique<VectorPainter>();
        case kDisplayBalancing:
            return std::make_unique<BalancingPainter>();
        default:
            // Schemes and nothing are not drawn by a display painter.
            return nullptr;
    }
}

}  // namespace tandrel::gui
