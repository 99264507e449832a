#pragma once
// Turns stored recordings into analysis items: the data record, its scalar
// records and sample blocks, with the database's units calibration and
// decibel conventions, the X axis of the acquisition kind, 1/3-octave band
// levels, and finally the display mode the selection calls for.
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "analysis/AnalysisItem.h"

namespace tandrel {

class CTandrelDoc;

// Clears the items and the per-load state before a new selection is loaded.
void BeginLoading(DrawState& s);

// Loads the recording at data record `dataIndex` into the state: a recording
// whose other channel (the linked recording of the same measurement) is
// already loaded joins that item. Writes the log line. Returns the item
// index, or -1 when the record cannot be read (message in `error`).
int LoadForAnalysis(CTandrelDoc& doc, uint32_t dataIndex, DrawState& s, std::string* error = nullptr);

// After the last recording of a selection: display mode, cursor, switches,
// full-scale window and channel mask.
void FinishLoading(DrawState& s);

// All three for a list of recordings, reporting progress (0..100) as it goes.
void LoadRecordings(CTandrelDoc& doc, std::span<const uint32_t> dataIndexes, DrawState& s,
                    const std::function<void(int percent)>& progress = {});

// The unit text of a quantity (the measure's own units for "other").
std::string QuantityUnitText(uint8_t quantity, const std::string& ownUnits);

}  // namespace tandrel
