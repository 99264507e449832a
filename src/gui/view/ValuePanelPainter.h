#pragma once
// The value panel of excess, peak-factor and overall level data: the
// recording's values per shown channel in large type, channel A in the upper
// and channel B in the lower half.
#include <QString>

#include "view/DisplayPainter.h"

namespace tandrel::gui {

// The value text of a channel: " value0 / value1 unit", or " value0 unit"
// when the second value is not set; "" when neither is.
QString ValuePanelText(const AnalysisItem& item, int channel);

void DrawValuePanel(PaintContext& ctx);

class ValuePanelPainter : public DisplayPainter {
  public:
    void paint(PaintContext& ctx) override { DrawValuePanel(ctx); }
};

}  // namespace tandrel::gui
