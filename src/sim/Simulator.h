#pragma once
// The stand-in for the instrument: it makes an empty card, walks the routes
// loaded onto a card and records every assigned measure as the instrument
// would (DATA.DAT, SCALARS.DAT, ARRAYS.DAT), records free data and balancing
// jobs. The recordings come from the machine model (MachineModel.h); the
// same seed gives the same bytes.
//
// Every operation works on copies of the card files beside them and puts the
// copies in place only when it has succeeded, so that a refused or failed
// operation leaves the card as it was.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/MachineModel.h"
#include "storage/ObjectKey.h"

namespace tandrel {

// "YYYY-MM-DDTHH:MM:SS" (years 2000..2255, which a record stamp can hold) as
// seconds since the epoch on the local calendar; nothing when malformed.
std::optional<int64_t> ParseSimTime(std::string_view text);
// 2026-01-05T08:00:00.
int64_t DefaultSimStart();

// Rounds of a route walk are a week apart; recordings within a round one
// minute apart.
inline constexpr int64_t kSimRoundSeconds = 7 * 24 * 3600;
inline constexpr int64_t kSimStepSeconds = 60;

struct MeasureOptions {
    uint64_t seed = 1;
    unsigned rounds = 1;
    int64_t start = DefaultSimStart();
    // Applied to the first unit (in TRAINS.DAT order) that has a measure on
    // a route; it grows from 1/rounds in the first round to full in the last.
    FaultKind fault = FaultKind::None;
};

struct SimOutcome {
    bool ok = false;
    std::string message;                // what was done, or why not
    std::vector<std::string> warnings;  // measures that were left out
    unsigned dataSets = 0;
    unsigned scalars = 0;
    unsigned arrays = 0;
    unsigned routes = 0;     // routes walked in one round
    uint16_t faultUnit = 0;  // unit ID that carries the fault; 0 none
    uint16_t balanceId = 0;  // the job recorded by RecordBalancing
};

// GLID that the instrument gives what it creates itself (the free-data
// holder): bit 63 set, with the serial number from GLOBALS.DAT.
Glid InstrumentGlid(const std::string& root);

// The card files, all empty, plus GLOBALS.DAT and the instrument's two
// report texts, in the folder (made when missing). Refused when the folder
// holds a TRAINS.DAT already.
SimOutcome MakeEmptyCard(const std::string& folder);

SimOutcome MeasureCard(const std::string& folder, const MeasureOptions& options);

// count free data sets (unit 0xFFFE, slots 1 and 2 0xFFFF) of a few kinds,
// after the newest recording on the card.
SimOutcome RecordFreeData(const std::string& folder, unsigned count, uint64_t seed = 1);

// Where a balancing job measures and what its correction planes are called.
struct BalancingSetup {
    // IDs of the unit's points that carry the two measuring points; empty:
    // the unit's first two points. Each measuring point takes its
    // description and direction from its point.
    std::vector<uint16_t> points;
    // The correction planes' descriptions (8-bit text); empty: "Plane 1,
    // drive end" and "Plane 2, non-drive end".
    std::string planes[2];
};

// A balancing job of the unit with that ID (0xFFFE: the free-data holder,
// made when missing): a zero run, one trial run per correction plane and a
// control run, with the weights and influence coefficients that follow.
SimOutcome RecordBalancing(const std::string& folder, uint16_t unitId, uint64_t seed = 1,
                           const BalancingSetup& setup = {});

}  // namespace tandrel
