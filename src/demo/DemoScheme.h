#pragma once
// The demo's scheme pictures, drawn by code into a scheme record's 15-bit
// picture: a machine train seen from the side (motor, coupling, driven
// machine on one base frame, the shaft line through them) and, for one
// train, the same train seen from above. Where the bearings are drawn is
// where the demo places its points.
#include <cstdint>

#include "storage/SchemeRecords.h"

namespace tandrel::demo {

enum class MachineKind { Pump, Fan, Compressor, Gearbox };

// A point's anchor on the picture and the centre of its label field.
struct Spot {
    uint16_t x, y;    // anchor
    uint16_t fx, fy;  // label field
};

// The bearings of the side view. The label fields sit in a row above the
// train and a row below the base frame, clear of each other.
inline constexpr Spot kMotorNde{38, 190, 70, 40};
inline constexpr Spot kMotorDe{208, 190, 190, 40};
inline constexpr Spot kMachineDe{300, 178, 310, 40};
inline constexpr Spot kMachineNde{436, 178, 430, 40};
inline constexpr Spot kMachineAxial{462, 214, 430, 350};
// An axial sensor on the drive end housing's face, by the coupling (a
// gearbox's input shaft bearing).
inline constexpr Spot kMachineDeAxial{290, 190, 190, 350};
inline constexpr Spot kMachineTemperature{300, 246, 310, 350};

// The same bearing seen from above (the plan view of DrawPlanView).
Spot PlanSpot(const Spot& side);

void DrawSideView(SchemRecord& s, MachineKind kind, uint16_t machineColour);
void DrawPlanView(SchemRecord& s, uint16_t machineColour);

}  // namespace tandrel::demo
