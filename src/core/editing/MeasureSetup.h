#pragma once
// What a measure is set up to record, as text: its type and range, units,
// lines or samples, window, averaging and band, labelled as on the measure's
// page, for the places that list measures without their pages (the command
// line's tree).
#include <string>
#include <vector>

#include "storage/StructureRecords.h"

namespace tandrel {

struct SetupItem {
    std::string label;
    std::string value;
    bool operator==(const SetupItem&) const = default;
};

// In the interface language. The point gives the rules that depend on its
// kind and a manual entry's units; without it the measure counts as on a
// vibration point.
std::vector<SetupItem> MeasureSetupItems(const MeasureRecord& m, const PointRecord* point);

// The items on one line: "label: value; label: value".
std::string MeasureSetupLine(const MeasureRecord& m, const PointRecord* point);

}  // namespace tandrel
