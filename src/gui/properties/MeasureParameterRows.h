#pragma once
// The rows of a measure's parameters below its identifier and description:
// type, range, units, resolution, averaging, the band, the reliability
// limits, the alarming type and the alarm levels. The property pane shows
// them for a measure and the typical measures dialog for a typical measure;
// both build them from the core's measure rules, so the two can never offer
// different choices or limits.
#include <QVariant>
#include <cstdint>
#include <functional>

#include "storage/StructureRecords.h"

class QTreeWidgetItem;

namespace tandrel::gui {

class PropertyGrid;

// Stores a changed row into `record`; true when the rows must be built again
// (the lists or limits of other rows depend on the value).
using MeasureBinding = std::function<bool(MeasureRecord& record, const QVariant& value)>;
// Gives the row with grid id `id` its binding.
using BindMeasureRow = std::function<void(int id, MeasureBinding binding)>;

struct MeasureRowsContext {
    // The kind of the measure's point; a typical measure is one on a vibration point.
    uint8_t pointKind = kPointVibration;
    // A typical measure: all seven types are offered, for any point.
    bool typical = false;
    // The record as stored, for the rows shown bold when changed; none: nothing is bold.
    const MeasureRecord* stored = nullptr;
    // Receives the arbitrary units of a manual-entry point; none: that row is not offered.
    PointRecord* point = nullptr;
};

// Writes the values the page derives (envelope range, waveform low-pass and
// period) into `measure`, which the caller has made consistent, and adds the
// rows: the first ones into `main`, the band and the alarming in their own groups.
void AddMeasureParameterRows(PropertyGrid& grid, QTreeWidgetItem* main, MeasureRecord& measure,
                             const MeasureRowsContext& context, const BindMeasureRow& bind);

}  // namespace tandrel::gui
