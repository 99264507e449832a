#pragma once
// The scheme displays: one scheme (mode 1), the schemes of a unit (mode 2)
// and the schemes a route passes (mode 3), stacked and scrolled. Each panel
// is the scheme's picture with the unit's points on it: an anchor mark, a
// line to the label field, and in the field the point's status with its kind
// (and, for vibration points, its direction) and its name. The point the tree
// selected is highlighted; the placement being edited is drawn from the
// property pane's edit copy, so that drags and typed values show at once.
#include <QImage>
#include <functional>

#include "storage/SchemeRecords.h"
#include "view/DisplayPainter.h"

namespace tandrel {
class CTandrelDoc;
}

namespace tandrel::gui {

// Where the scheme displays read what they draw.
struct SchemeSource {
    std::function<CTandrelDoc*()> document;  // the open database, or null
    // The property pane's edit copy of a placement (null when it shows none).
    std::function<const PointInSchemRecord*()> editedPlacement;
    // The property pane's unsaved new picture of the scheme at this record
    // index (null when there is none).
    std::function<const uint16_t*(uint32_t schemeIndex)> editedPicture;
};

bool IsSchemeMode(int displayMode);

class SchemePainter : public DisplayPainter {
  public:
    explicit SchemePainter(const SchemeSource& source) : m_source(source) {}

    void paint(PaintContext& ctx) override;
    bool drawsWithoutItems() const override { return true; }

    // The panels alone, 496 pixels wide and stacked as the display stacks
    // them (mode 1: the one scheme): the picture of "Image to the clipboard".
    QImage panelsPicture(const DrawState& s, const ViewHover& hover);

  private:
    void drawScheme(QPainter& p, uint32_t schemeIndex, QPoint origin, const DrawState& s,
                    const ViewHover& hover, SchemeHits* hits);

    const SchemeSource& m_source;
};

}  // namespace tandrel::gui
