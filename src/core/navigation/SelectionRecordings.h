#pragma once
// Which recordings a selection in the tree hands to the analysis loader: the
// recordings of a measure that pass the data filter, a recording with its
// linked partner, or the ticked entries of a comparison with their colours.
#include <cstdint>
#include <vector>

namespace tandrel {

class CTandrelDoc;

struct SelectedRecording {
    uint32_t dataIndex = 0;
    uint32_t linkedIndex = 0;  // the recording made together with it; 0 none
    int colourPosition = -1;   // position in a comparison; -1 outside comparisons
};

// The data record recorded together with this one (its linked point, measure
// and data set); 0 when there is none or it no longer exists.
uint32_t LinkedRecording(CTandrelDoc& doc, uint32_t dataIndex);

// The live single measurements of the measure at `measureIndex` that pass the
// data filter, in table order, at most as many as the measure counts.
std::vector<SelectedRecording> MeasureRecordings(CTandrelDoc& doc, uint32_t measureIndex);

// The ticked entries of comparison c (0..15) whose recordings still exist, in
// slot order, each with its colour position (the count of entries in use
// before it). Linked recordings are not part of a comparison.
std::vector<SelectedRecording> ComparisonRecordings(CTandrelDoc& doc, int comparison);

// The recordings to load for the flattened list of a selection: each
// recording followed by its linked partner when there is one.
std::vector<uint32_t> LoadOrder(const std::vector<SelectedRecording>& recordings);

}  // namespace tandrel
