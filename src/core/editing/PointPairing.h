#pragma once
// Saving a point: pairing it with another vibration point of its unit for
// synchronous two-channel measurements, and bringing the measures of both
// points into line with their point's channel.
#include <cstdint>

#include "storage/StructureRecords.h"

namespace tandrel {

class CTandrelDoc;

// A stored channel above B reads as A.
uint8_t EffectiveChannel(uint8_t qualifier);

// Writes the edited point over the record at `pointIndex`: pairs it with the
// point named by its assigned point (twin measures matched by type, quantity
// and range type, created where the partner has none), unpairs the old partner,
// and gives the partner the opposite channel. A measure is marked edited only
// when one of its bytes changed.
void StorePoint(CTandrelDoc& doc, uint32_t pointIndex, PointRecord point);

}  // namespace tandrel
