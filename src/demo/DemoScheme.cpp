#include "demo/DemoScheme.h"

#include <algorithm>
#include <cstdlib>

namespace tandrel::demo {
namespace {

// A tiny rasteriser over the record's picture: filled rectangles with an
// outline, discs, rings and straight lines. Everything outside the picture is
// clipped.
class Canvas {
  public:
    explicit Canvas(SchemRecord& s) : m_s(s) {}

    void Dot(int x, int y, uint16_t c) {
        if (x >= 0 && x < kPictureWidth && y >= 0 && y < kPictureHeight)
            m_s.picture[y * kPictureWidth + x] = c;
    }
    void Fill(int x0, int y0, int x1, int y1, uint16_t c) {
        for (int y = std::max(0, y0); y <= std::min(kPictureHeight - 1, y1); ++y)
            for (int x = std::max(0, x0); x <= std::min(kPictureWidth - 1, x1); ++x)
                m_s.picture[y * kPictureWidth + x] = c;
    }
    // A filled rectangle with a 2-pixel outline.
    void Box(int x0, int y0, int x1, int y1, uint16_t fill, uint16_t outline) {
        Fill(x0, y0, x1, y1, outline);
        Fill(x0 + 2, y0 + 2, x1 - 2, y1 - 2, fill);
    }
    void Disc(int cx, int cy, int r, uint16_t c) {
        for (int y = -r; y <= r; ++y)
            for (int x = -r; x <= r; ++x)
                if (x * x + y * y <= r * r) Dot(cx + x, cy + y, c);
    }
    // A filled disc with an outline of `width` pixels.
    void Wheel(int cx, int cy, int r, int width, uint16_t fill, uint16_t outline) {
        Disc(cx, cy, r, outline);
        Disc(cx, cy, r - width, fill);
    }
    // A line `thickness` pixels wide (square pen).
    void Line(int x0, int y0, int x1, int y1, uint16_t c, int thickness = 1) {
        const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
        const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
        int err = dx + dy;
        const int lo = -(thickness - 1) / 2, hi = thickness / 2;
        for (;;) {
            Fill(x0 + lo, y0 + lo, x0 + hi, y0 + hi, c);
            if (x0 == x1 && y0 == y1) break;
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x0 += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y0 += sy;
            }
        }
    }
    // The dash-dot line that marks a shaft's axis.
    void AxisLine(int x0, int x1, int y, uint16_t c) {
        for (int x = x0; x <= x1; x += 16) {
            Fill(x, y, std::min(x1, x + 8), y, c);
            Dot(x + 11, y, c);
        }
    }

  private:
    SchemRecord& m_s;
};

struct Palette {
    uint16_t outline = PixelFromRgb(30, 34, 40);
    uint16_t steel = PixelFromRgb(160, 164, 172);
    uint16_t darkSteel = PixelFromRgb(110, 114, 122);
    uint16_t motor = PixelFromRgb(64, 104, 150);
    uint16_t motorDark = PixelFromRgb(44, 76, 112);
    uint16_t concrete = PixelFromRgb(196, 190, 176);
    uint16_t axis = PixelFromRgb(200, 40, 40);
};

// A darker shade of a picture pixel, for the shadowed parts of a machine.
uint16_t Darker(uint16_t pixel) {
    const int r = (pixel >> 10) & 0x1F, g = (pixel >> 5) & 0x1F, b = pixel & 0x1F;
    return static_cast<uint16_t>(((r * 3 / 4) << 10) | ((g * 3 / 4) << 5) | (b * 3 / 4));
}

void Foundation(Canvas& c, const Palette& p) {
    c.Box(12, 330, 484, 346, p.concrete, p.outline);  // concrete plinth
    c.Box(20, 300, 476, 318, p.steel, p.outline);     // base frame
    for (int x : {40, 150, 290, 420}) c.Box(x, 316, x + 30, 332, p.darkSteel, p.outline);  // feet
}

void Motor(Canvas& c, const Palette& p) {
    c.Box(52, 286, 84, 302, p.motorDark, p.outline);  // motor feet
    c.Box(166, 286, 198, 302, p.motorDark, p.outline);
    c.Box(44, 150, 204, 290, p.motor, p.outline);                                // stator frame
    for (int y = 162; y < 282; y += 10) c.Fill(50, y, 198, y + 1, p.motorDark);  // cooling fins
    c.Box(30, 168, 46, 260, p.motorDark, p.outline);    // non-drive end shield and fan cowl
    c.Box(202, 168, 216, 260, p.motorDark, p.outline);  // drive end shield
    c.Box(96, 122, 152, 152, p.motor, p.outline);       // terminal box
    c.Line(104, 132, 144, 132, p.outline);
    c.Box(216, 208, 242, 220, p.steel, p.outline);  // motor shaft end
}

void Coupling(Canvas& c, const Palette& p) {
    c.Box(240, 190, 264, 238, p.darkSteel, p.outline);
    c.Fill(251, 192, 252, 236, p.outline);  // the split between the halves
    c.Box(262, 208, 286, 220, p.steel, p.outline);
}

// Bearing housings on their pedestals, at the drive and non-drive ends.
void Bearings(Canvas& c, const Palette& p, uint16_t colour) {
    const uint16_t dark = Darker(colour);
    for (int x : {284, 420}) {
        c.Box(x + 4, 256, x + 30, 302, dark, p.outline);  // pedestal
        c.Box(x, 166, x + 34, 262, colour, p.outline);    // housing
        c.Fill(x + 4, 212, x + 30, 215, dark);            // split line of the housing
    }
}

void DrivenMachine(Canvas& c, const Palette& p, MachineKind kind, uint16_t colour) {
    const uint16_t dark = Darker(colour);
    switch (kind) {
        case MachineKind::Pump:
            c.Box(338, 104, 386, 116, p.darkSteel, p.outline);  // discharge flange
            c.Box(346, 114, 378, 160, colour, p.outline);       // discharge nozzle
            c.Wheel(362, 214, 64, 3, colour, p.outline);        // volute casing
            c.Wheel(362, 214, 24, 2, dark, p.outline);          // suction eye
            c.Box(360, 276, 386, 302, dark, p.outline);         // casing foot
            break;
        case MachineKind::Fan:
            c.Box(362, 56, 446, 110, colour, p.outline);  // outlet duct
            c.Wheel(372, 196, 96, 3, colour, p.outline);  // scroll housing
            c.Wheel(372, 196, 34, 2, dark, p.outline);    // inlet cone
            for (int k = 0; k < 8; ++k) {                 // impeller blades behind the inlet
                static const int dx[8] = {26, 18, 0, -18, -26, -18, 0, 18};
                static const int dy[8] = {0, 18, 26, 18, 0, -18, -26, -18};
                c.Line(372, 196, 372 + dx[k], 196 + dy[k], p.outline, 2);
            }
            break;
        case MachineKind::Compressor:
            c.Box(318, 132, 422, 288, colour, p.outline);  // casing
            for (int x = 330; x < 414; x += 14) c.Fill(x, 140, x + 1, 280, dark);
            c.Wheel(370, 124, 38, 3, colour, p.outline);      // volute on top
            c.Box(356, 60, 384, 92, p.darkSteel, p.outline);  // discharge pipe
            break;
        case MachineKind::Gearbox:
            c.Box(318, 128, 422, 294, colour, p.outline);                          // housing
            c.Box(312, 196, 428, 204, dark, p.outline);                            // split flange
            for (int x = 332; x < 414; x += 16) c.Fill(x, 136, x + 2, 192, dark);  // ribs
            c.Box(346, 110, 394, 130, p.darkSteel, p.outline);  // inspection cover
            c.Box(452, 244, 486, 256, p.steel, p.outline);      // output shaft, lower
            break;
    }
}

}  // namespace

Spot PlanSpot(const Spot& side) {
    struct Pair {
        Spot side, plan;
    };
    static constexpr Pair kPairs[] = {
        {kMotorNde, {36, 190, 70, 40}},        {kMotorDe, {208, 150, 190, 40}},
        {kMachineDe, {300, 150, 310, 40}},     {kMachineNde, {436, 150, 430, 40}},
        {kMachineAxial, {470, 190, 430, 350}}, {kMachineTemperature, {300, 230, 310, 350}},
    };
    for (const Pair& p : kPairs)
        if (p.side.x == side.x && p.side.y == side.y) return p.plan;
    return side;
}

void DrawSideView(SchemRecord& s, MachineKind kind, uint16_t machineColour) {
    Canvas c(s);
    const Palette p;
    Foundation(c, p);
    Motor(c, p);
    Coupling(c, p);
    // A fan's housing stands behind its bearings; other machines sit between them.
    if (kind == MachineKind::Fan) DrivenMachine(c, p, kind, machineColour);
    Bearings(c, p, p.darkSteel);
    if (kind != MachineKind::Fan) DrivenMachine(c, p, kind, machineColour);
    c.Box(454, 208, 470, 220, p.steel, p.outline);  // non-drive shaft end
    c.AxisLine(8, 488, 214, p.axis);
}

void DrawPlanView(SchemRecord& s, uint16_t machineColour) {
    Canvas c(s);
    const Palette p;
    const uint16_t dark = Darker(machineColour);
    c.Box(16, 84, 480, 300, p.concrete, p.outline);  // plinth seen from above
    c.Box(24, 100, 472, 284, p.steel, p.outline);    // base frame
    c.Box(40, 116, 456, 268, p.darkSteel, p.outline);
    for (int x : {60, 420}) c.Box(x, 104, x + 16, 112, p.outline, p.outline);  // anchor bolts
    for (int x : {60, 420}) c.Box(x, 272, x + 16, 280, p.outline, p.outline);
    // Motor: stator with its fins running along the shaft, end shields, terminal box.
    c.Box(44, 130, 204, 250, p.motor, p.outline);
    for (int y = 140; y < 244; y += 10) c.Fill(50, y, 198, y + 1, p.motorDark);
    c.Box(28, 146, 46, 234, p.motorDark, p.outline);
    c.Box(202, 146, 216, 234, p.motorDark, p.outline);
    c.Box(100, 100, 150, 132, p.motor, p.outline);
    c.Box(216, 184, 242, 196, p.steel, p.outline);
    // Coupling, pump shaft, bearing frame and casing.
    c.Box(240, 166, 264, 214, p.darkSteel, p.outline);
    c.Box(262, 184, 286, 196, p.steel, p.outline);
    c.Box(284, 140, 318, 240, p.darkSteel, p.outline);
    c.Box(318, 150, 420, 230, machineColour, p.outline);
    c.Wheel(360, 190, 26, 3, dark, p.outline);  // discharge nozzle from above
    c.Box(420, 162, 454, 218, p.darkSteel, p.outline);
    c.Box(454, 172, 478, 208, machineColour, p.outline);  // suction nozzle
    c.AxisLine(8, 488, 190, p.axis);
}

}  // namespace tandrel::demo
