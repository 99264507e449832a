#pragma once
// A small but believable plant: a pump, a fan, a compressor and a gearbox,
// each with its bearing points, the measures a vibration engineer would take
// on them, one route through all of them and a scheme with the points placed
// (the pump has a second one, seen from above).
#include <string>

namespace tandrel {
class CTandrelDoc;
}

namespace tandrel::demo {

struct PlantSummary {
    int units = 0;
    int points = 0;
    int measures = 0;
    int routes = 0;
    int assignments = 0;
    int schemes = 0;
};

// Adds the plant to an open, saved database through the same operations as
// the desktop program. False with `error` set when an addition is refused.
bool BuildDemoPlant(CTandrelDoc& doc, PlantSummary& summary, std::string& error);

}  // namespace tandrel::demo
