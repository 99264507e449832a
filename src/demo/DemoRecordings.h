#pragma once
// Several weeks of route rounds for the demo plant: routes loaded into a card
// of the instrument stand-in, measured round after round while the pump
// develops an imbalance, and uploaded, as an engineer's database would hold.
#include <cstdint>
#include <string>

#include "demo/DemoPlant.h"

namespace tandrel {
class CTandrelDoc;
}

namespace tandrel::demo {

struct HistorySummary {
    unsigned rounds = 0;
    unsigned dataSets = 0;
    uint16_t faultUnit = 0;  // ID of the unit that develops the fault
};

// Loads the routes into a card, measures and uploads, then sets the alarm
// levels of the overall velocity measures from their first readings. False
// with `error` set when a step fails.
bool RecordDemoHistory(CTandrelDoc& doc, HistorySummary& summary, std::string& error);

// The whole demo database at `path`: a new database saved there, the plant,
// and its history, saved after each. False with `error` set when a step
// fails; `created` tells whether the database's files were made by then.
struct DemoDatabase {
    PlantSummary plant;
    HistorySummary history;
    bool created = false;
    std::string error;
};
bool WriteDemoDatabase(CTandrelDoc& doc, const std::string& path, DemoDatabase& out);

}  // namespace tandrel::demo
