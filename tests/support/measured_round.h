#pragma once
// Rounds of the instrument stand-in over a database: every route of the
// database loaded onto an empty card, the stand-in's rounds recorded on it,
// the card uploaded and the database saved. Each function fails the calling
// test on any step that does not succeed; wrap calls in
// ASSERT_NO_FATAL_FAILURE where later steps need the data.
#include <string>

#include "sim/Simulator.h"

namespace tandrel {
class CTandrelDoc;
}

namespace tandrel::testing {

// Makes an empty card in `card` and loads every route of `doc` onto it.
void LoadEveryRoute(CTandrelDoc& doc, const std::string& card);

// Lets the stand-in record `options` on the card in `card` (its routes
// loaded), uploads the card into `doc` (private copies of the card under
// `scratch`, a metering mismatch accepted) and saves the database.
void MeasureAndUpload(CTandrelDoc& doc, const std::string& card, const MeasureOptions& options,
                      const std::string& scratch);

// Both: a card made in `card`, every route, the rounds, the upload, saved.
void MeasureRound(CTandrelDoc& doc, const std::string& card, const MeasureOptions& options,
                  const std::string& scratch);

}  // namespace tandrel::testing
