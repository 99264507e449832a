/*
 * Builds the readable summary of a measure's acquisition setup as label and value pairs, and joins
 * them into one line. MeasureSetupItems asks the rule functions (Units, Resolution, Averaging,
 * BandParameters) what applies to the measure on a point of the given kind. It adds an item only
 * where a rule gives something to show, in a fixed order: type, range, units, resolution, window,
 * averaging, then band parameters. MeasureSetupLine joins those items.
 */
#include "editing/MeasureSetup.h"

#include <cmath>

#include "editing/MeasureRules.h"
#include "storage/RecordText.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {
namespace {

// The text of the option whose value matches; a value no option lists falls back to its decimal
// number, so value 7 with no option gives "7".
std::string OptionText(const std::vector<ChoiceOption>& options, uint8_t value) {
    for (const ChoiceOption& o : options)
        if (o.value == value) return LoadString(o.textId);
    return FormatText("%u", unsigned{value});
}

// Index 0 gives param1, 1 gives param2 and any other index param3, so the loop over 0..2 below
// reaches all three.
float Param(const AcquisitionDescriptor& d, int i) {
    return i == 0 ? d.param1 : i == 1 ? d.param2 : d.param3;
}

}  // namespace

std::vector<SetupItem> MeasureSetupItems(const MeasureRecord& m, const PointRecord* point) {
    const AcquisitionDescriptor& d = m.descriptor;
    // With no point, the kind defaults to vibration, so the vibration rules apply.
    const uint8_t pointKind = point ? point->kind : uint8_t{kPointVibration};
    std::vector<SetupItem> items;
    // Items appear in the order the add calls run, each label loaded from the string table.
    const auto add = [&](unsigned labelId, std::string value) {
        items.push_back({LoadString(labelId), std::move(value)});
    };

    add(str::kMeasureType, LoadString(MeasureTypeNameId(d.measureType)));
    // A name id of 0 means this measure type shows no range type, so no item is added.
    if (const unsigned range = RangeTypeNameId(d.measureType, d.rangeType); range != 0)
        add(str::kRangeType, LoadString(range));

    const UnitsRule units = Units(pointKind, d);
    if (units.editor == UnitsEditor::Choice) {
        // The list's "m/s" is read as acceleration there; alone it needs its square.
        add(str::kUnits, OptionText(units.quantities, d.quantity) +
                             (d.quantity == kQuantityAcceleration ? "\xC2\xB2" : ""));
    } else {
        // Whatever the point measures in, copied into the measure.
        const std::string text = ShowSquared(
            ReadText(point && units.editor == UnitsEditor::ArbitraryText ? point->units : m.units));
        // An empty units text adds no Units item at all.
        if (!text.empty()) add(str::kUnits, text);
    }

    const ResolutionRule resolution = Resolution(pointKind, d);
    // At most one resolution form is added, labelled as the rule says; any other kind adds
    // nothing.
    if (resolution.kind == ResolutionKind::SampleLength)
        add(resolution.labelId, SampleLengthText(PeakFactorSampleLength(d)));
    else if (resolution.kind == ResolutionKind::Lines)
        add(resolution.labelId, FormatText("%u", SpectrumLines(d.resolution)));
    else if (resolution.kind == ResolutionKind::Samples)
        add(resolution.labelId, FormatText("%u", WaveformSamples(d.resolution)));

    // Only spectrum measures show a window, and any nonzero window value reads as Hanning.
    if (d.measureType == kMeasureSpectrum)
        add(str::kSetupWindow,
            LoadString(d.window ? str::kSetupWindowHanning : str::kSetupWindowNone));

    const AveragingRule averaging = Averaging(pointKind, m);
    // With no averaging types, both averaging items are left out; the count needs the rule's
    // countShown as well.
    if (!averaging.types.empty()) {
        add(str::kAverages, OptionText(averaging.types, m.averagingType));
        if (averaging.countShown) add(str::kAveragesCount, FormatText("%u", unsigned{m.averages}));
    }

    // In the units the page shows them in: a harmonic band and a synchronous
    // waveform's band and period are stored in hundredths.
    const BandParameterInfo band = BandParameters(d);
    // Hidden parameters are skipped. A non-finite value shows as not defined. Otherwise the value
    // is divided by the stored-per-shown factor and printed with %g, e.g. 250 stored with a factor
    // of 100 shows as "2.5".
    for (int i = 0; i < 3; ++i) {
        const BandParameter& b = band.params[static_cast<size_t>(i)];
        if (b.entry == BandEntry::Hidden) continue;
        const float v = Param(d, i);
        add(b.labelId, std::isfinite(v) ? FormatText("%g", double(v / MeasureUnitsPerShown(d, i)))
                                        : LoadString(str::kNotDefined));
    }
    return items;
}

std::string MeasureSetupLine(const MeasureRecord& m, const PointRecord* point) {
    std::string line;
    // The separator goes before every item but the first, giving "A: 1; B: 2"; no items give an
    // empty line.
    for (const SetupItem& item : MeasureSetupItems(m, point)) {
        if (!line.empty()) line += "; ";
        line += item.label + ": " + item.value;
    }
    return line;
}

}  // namespace tandrel
