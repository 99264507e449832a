// The pages of recorded data and of what is made from it: a data set (what
// it was recorded with, read-only, and its labels), a comparison, a
// balancing job, and the short summaries of a unit's point, scheme and
// route groups.
#include <QTreeWidgetItem>
#include <cmath>
#include <cstring>

#include "common/GuiText.h"
#include "common/Messages.h"
#include "common/PropertyGrid.h"
#include "editing/DataStatus.h"
#include "editing/MeasureRules.h"
#include "editing/ObjectSaving.h"
#include "navigation/DatabaseTreeRules.h"
#include "properties/PropertyPageText.h"
#include "properties/PropertyPane.h"
#include "storage/Database.h"
#include "storage/FloatValue.h"
#include "storage/RecordText.h"
#include "strings/StringIds.h"

namespace tandrel::gui {
namespace {

// Indexed by the recorded mode, which is why the mode row checks mode < 3 before looking up a
// name.
constexpr unsigned kModeNames[] = {str::kModeSingle, str::kModeCharacteristic, str::kModeStartUp};
// The units of a recording by its quantity: acceleration .. others.
constexpr unsigned kQuantityNames[kQuantityCount] = {145, 146, 147, 148, 149, 151, 458};

// One decimal place, so 21.46 reads "21.5" followed by the degree sign and C.
QString Degrees(float celsius) {
    return QString::number(celsius, 'f', 1) + QChar(0x00B0) + QLatin1Char('C');
}

}  // namespace

// What the data set was recorded with is shown only; its labels are edited.
void PropertyPane::loadDataSetPage() {
    if (m_doc) m_doc->Log("Load/Reload data parameters", 2);
    // Both the grid and the row bindings are emptied first, so nothing from the page shown before
    // survives.
    m_grid->clearProperties();
    m_bindings.clear();
    const DataRecord& data = m_data;
    const AcquisitionDescriptor& d = data.descriptor;
    PropertyRows rows = {
        GroupRow(str::kMainGroup),
        ShownRow(str::kDateTime, str::kDateTimeHelp,
                 [&] { return FromUtf8(StampLabel(data.hdr.stamp)); }),
        ShownRow(str::kDataDescription, str::kDataDescriptionHelp,
                 [&] { return FromUtf8(ReadText(data.description)); }),
        ShownRow(str::kMode, 0, [&] { return d.mode < 3 ? Tr(kModeNames[d.mode]) : QString(); }),
    };
    // The axis of a start-up is in RPM: only a characteristic has a length in seconds.
    if (d.mode == kModeCharacteristic)
        rows.push_back(ShownRow(str::kCharacteristicLength, str::kCharacteristicLengthHelp, [&] {
            // The length is the span of the characteristic: a start of 2.0 and an end of 14.5 give
            // 12.5 before formatting.
            return ValueText(d.characteristicEnd - d.characteristicStart);
        }));
    // Every mode other than single has a point count, including modes with no name.
    if (d.mode != kModeSingle)
        rows.push_back(ShownRow(str::kPointCount, str::kDataPointsHelp,
                                [&] { return QString::number(d.characteristicPoints); }));
    rows.push_back(ShownRow(str::kMeasureType, str::kDataTypeHelp, [&] {
        const unsigned name = MeasureTypeNameId(d.measureType);
        // A type with no name id (0) shows an empty value.
        return name ? Tr(name) : QString();
    }));
    // The range row appears only when the measure type and range type give a nonzero name id; the
    // id is captured by value.
    if (const unsigned range = RangeTypeNameId(d.measureType, d.rangeType))
        rows.push_back(ShownRow(str::kRangeType, 0, [range] { return Tr(range); }));
    rows.push_back(ShownRow(str::kUnits, str::kDataUnitsHelp, [&] {
        // A quantity outside the table shows an empty value; OptionText adds the square when the
        // id is the acceleration units.
        return d.quantity < kQuantityCount ? OptionText(kQuantityNames[d.quantity]) : QString();
    }));
    // The free-text units are shown for a quantity of "other" and for every manual measure.
    if (d.quantity == kQuantityOther || d.measureType == kMeasureManual)
        rows.push_back(ShownRow(str::kArbitraryUnits, str::kDataArbitraryUnitsHelp,
                                [&] { return FromUtf8(ReadText(data.units)); }));
    // The rules of a measure on a vibration point, as the recording knew them.
    const uint8_t pointKind =
        d.measureType == kMeasureManual ? uint8_t{kPointManual} : uint8_t{kPointVibration};
    // The rule picks at most one resolution row: a sample length, a line count, a sample count, or
    // none.
    const ResolutionRule resolution = Resolution(pointKind, d);
    switch (resolution.kind) {
        case ResolutionKind::SampleLength:
            rows.push_back(ShownRow(resolution.labelId, resolution.descriptionId, [&] {
                return FromUtf8(SampleLengthText(PeakFactorSampleLength(d)));
            }));
            break;
        case ResolutionKind::Lines:
            rows.push_back(ShownRow(str::kResolution, str::kSpectralResolution,
                                    [&] { return QString::number(SpectrumLines(d.resolution)); }));
            break;
        case ResolutionKind::Samples:
            rows.push_back(ShownRow(str::kResolution, str::kSpectralResolution, [&] {
                return QString::number(WaveformSamples(d.resolution));
            }));
            break;
        case ResolutionKind::None:
            break;
    }
    // Manual measures have no band parameters, so the whole parameters group is left out.
    if (d.measureType != kMeasureManual) {
        const BandParameterInfo band = BandParameters(d);
        const float values[] = {d.param1, d.param2, d.param3};
        bool grouped = false;
        // The parameters group heading is added once, before the first visible slot; if all three
        // are hidden, no heading appears.
        for (int i = 0; i < 3; ++i) {
            const BandParameter& b = band.params[i];
            if (b.entry == BandEntry::Hidden) continue;
            if (!grouped) rows.push_back(GroupRow(str::kParametersGroup));
            grouped = true;
            // The instrument's copy: orders and revolutions a hundredfold, a
            // harmonic band in ten-thousandths of an order.
            const float value = values[i] / RecordedUnitsPerShown(d, i);
            // The value is captured by copy because it changes on each pass of the loop.
            rows.push_back(
                ShownRow(b.labelId, b.descriptionId, [value] { return ValueText(value); }));
        }
    }

    rows.push_back(GroupRow(str::kResultsGroup));
    rows.push_back(ShownRow(str::kAlarming, str::kAlarmingHelp,
                            [&] { return FromUtf8(DataStatusText(data.hdr.status)); }));
    // A two-channel recording names the channel of each temperature.
    const bool both = data.channelA != 0 && data.channelB != 0;
    const struct {
        bool recorded;
        float celsius;
        unsigned letter;
    } temperatures[] = {{data.channelA != 0, data.temperatureA, str::kChannelLetterA},
                        {data.channelB != 0, data.temperatureB, str::kChannelLetterB}};
    for (const auto& t : temperatures) {
        // A channel gets a row only if it was recorded and its temperature is set; with only
        // channel B, there is one row with the plain label and help.
        if (!t.recorded || !IsSet(t.celsius)) continue;
        PropertyRow row =
            ShownRow(str::kTemperature, both ? str::kChannelTemperatureHelp : str::kTemperatureHelp,
                     [c = t.celsius] { return Degrees(c); });
        // With both channels present, the label becomes the temperature text, a space and the
        // channel letter.
        if (both) row.labelText = Tr(str::kTemperature) + u' ' + Tr(t.letter);
        rows.push_back(std::move(row));
    }

    rows.push_back(GroupRow(str::kDataLabelGroup));
    if (!m_hasLabels) {
        // Without a scalar record there is nowhere to keep a label: an edit
        // would be lost on Save, so the rows are only shown.
        rows.push_back(
            ShownRow(str::kIdentifier, str::kDataLabelIdentifierHelp, [] { return QString(); }));
        rows.push_back(
            ShownRow(str::kDataDescription, str::kLabelDescriptionHelp, [] { return QString(); }));
        // The early return leaves out the editable label rows and all tag rows.
        addRows(rows);
        return;
    }
    // From here on, the rows edit the label copy in m_labels, not the data record.
    rows.push_back(
        TextRow(str::kIdentifier, str::kDataLabelIdentifierHelp, m_labels.label, kNameSize));
    rows.push_back(TextRow(str::kDataDescription, str::kLabelDescriptionHelp,
                           m_labels.labelDescription, kDescriptionSize));
    // Free slots are skipped, but numbering follows the slot index: if only slots 0 and 2 are
    // used, the headings are the label text followed by 1 and 3.
    for (int t = 0; t < kTagSlots; ++t) {
        if (m_labels.tagPosition[t] == kFreeTagPosition) continue;
        rows.push_back(Labelled(GroupRow(str::kLabel), Tr(str::kLabel) + QString::number(t + 1)));
        rows.push_back(
            TextRow(str::kIdentifier, str::kLabelIdentifierHelp, m_labels.tagName[t], kNameSize));
        rows.push_back(TextRow(str::kDataDescription, str::kLabelDescriptionHelp,
                               m_labels.tagDescription[t], kDescriptionSize));
    }
    addRows(rows);
}

// Every scalar of the data set carries the same labels.
bool PropertyPane::saveDataSet() {
    // Without a record index nothing is written and the save reports failure.
    if (!m_doc || !m_recordIndex) return false;
    // The labels go out under the data set's key, so every scalar of it receives the same copy.
    SaveRecordingLabels(*m_doc, m_address.key, m_labels);
    return true;
}

void PropertyPane::loadComparisonPage() {
    if (m_doc) m_doc->Log("Load/Reload compare parameters", 2);
    m_grid->clearProperties();
    m_bindings.clear();
    // The count covers only slots flagged in use for this comparison; it stays 0 without a
    // document.
    int count = 0;
    if (m_doc)
        for (const ObjectKey& slot : m_doc->settings().compareSlots[m_comparison])
            if (slot.flags & kCompareInUse) ++count;
    // The name is the page's only editable row.
    addRows({
        GroupRow(str::kMainGroup),
        TextRow(str::kIdentifier, str::kComparisonNameHelp, m_comparisonName, kComparisonNameSize),
        ShownRow(str::kComparisonDataCount, str::kComparisonDataCountHelp,
                 [count] { return QString::number(count); }),
    });
}

bool PropertyPane::saveComparison() {
    if (!m_doc) return false;
    SaveComparisonName(*m_doc, m_comparison, m_comparisonName);
    return true;
}

// The job's settings are shown for information: the balancing dialogs own them.
void PropertyPane::loadBalancePage() {
    if (m_doc) m_doc->Log("Load/Reload balance parameters", 2);
    m_grid->clearProperties();
    m_bindings.clear();
    const BalanceRecord& b = m_balance;
    // Unset values show "-" instead of a number.
    auto number = [](float v) { return IsSet(v) ? QString::number(v) : QStringLiteral("-"); };
    auto option = [](uint8_t value, std::initializer_list<unsigned> names) {
        // The value indexes the name list; a value past its end, such as 5 with two names, is
        // shown as the bare number "5".
        return value < names.size() ? OptionText(names.begin()[value]) : QString::number(value);
    };
    const QString rpm = QStringLiteral(" (") + Tr(str::kRpm) + QStringLiteral(")");
    PropertyRow speed = ShownRow(770, 829, [&] { return number(b.rotationSpeed); });
    // The label gets the rpm unit in parentheses appended to its translated text.
    speed.labelText = Tr(770) + rpm;
    PropertyRow tolerance = ShownRow(830, 831, [&] {
        // The tolerance is rounded to a whole number with std::lround, which rounds halves away
        // from zero: 12.5 shows 13.
        return IsSet(b.speedTolerance) ? QString::number(std::lround(b.speedTolerance))
                                       : QStringLiteral("-");
    });
    tolerance.labelText = Tr(830) + rpm;
    addRows({
        GroupRow(str::kMainGroup),
        ShownRow(str::kCreated, str::kUnitCreatedHelp,
                 [&] { return FromUtf8(StampLabel(b.hdr.stamp)); }),
        TextRow(str::kIdentifier, str::kUnitIdentifierHelp, m_balance.name, kDescriptionSize),
        ShownRow(813, 814, [&] { return QString::number(b.pointCount); }),
        ShownRow(815, 816, [&] { return QString::number(b.planeCount); }),
        ShownRow(817, 818, [&] { return number(b.markerAngle); }),
        ShownRow(819, 820,
                 [&] {
                     return option(b.correctionMethod, {821, 822});
                 }),
        ShownRow(823, 824,
                 [&] {
                     return option(b.vibrationUnits, {145, 146, 147});
                 }),
        ShownRow(825, 826,
                 [&] {
                     return option(b.weightUnits, {827, 828});
                 }),
        speed,
        tolerance,
        ShownRow(str::kAverages, 832,
                 [&] {
                     return option(b.averagingType, {226, 227, 228, 229});
                 }),
        ShownRow(str::kAveragesCount, 833, [&] { return QString::number(b.averages); }),
        ShownRow(834, 835,
                 [&] {
                     return option(b.dataInput, {836, 837});
                 }),
        ShownRow(838, 839,
                 [&] {
                     return option(b.algorithm, {840, 841});
                 }),
    });
}

bool PropertyPane::saveBalance() {
    if (!m_doc) return false;
    const SaveOutcome out = SaveBalanceName(*m_doc, m_recordIndex, m_balance);
    if (out == SaveOutcome::NameTaken) ShowError(this, Tr(str::kBalanceNotUnique));
    // A taken name shows its error; every outcome other than Saved reports failure.
    return out == SaveOutcome::Saved;
}

// A group of a unit shows how many objects it holds, as the unit record counts them.
bool PropertyPane::loadGroupSummary(const ObjectAddress& address) {
    // Each entry ties a tree node kind to its log line, label, help and the unit field that counts
    // its objects.
    struct Summary {
        uint16_t kind;
        const char* logLine;
        unsigned label;
        unsigned help;
        uint16_t (*count)(const UnitRecord&);
    };
    static const Summary kSummaries[] = {
        {kNodePointGroup, "Load/Reload points parameters", str::kPointCount, str::kPointCountHelp,
         [](const UnitRecord& u) -> uint16_t { return u.pointCount; }},
        {kNodeSchemeGroup, "Load/Reload schems parameters", str::kSchemeCount,
         str::kSchemeCountHelp, [](const UnitRecord& u) -> uint16_t { return u.schemeCount; }},
        {kNodeRouteGroup, "Load/Reload ways parameters", str::kRouteCount, str::kRouteCountHelp,
         [](const UnitRecord& u) -> uint16_t { return u.routeCount; }},
    };
    const Summary* summary = nullptr;
    // The kinds in the table are distinct, so at most one entry matches.
    for (const Summary& s : kSummaries)
        if (s.kind == address.kind) summary = &s;
    // Every check runs before anything is cleared, so a false return leaves the current page and
    // m_kind as they were.
    if (!summary || !m_doc || !m_doc->IsLoaded()) return false;
    const ObjectKey& key = address.key;
    // The unit is found by the first id of the group's key; an index of 0 means no unit, and the
    // function returns false.
    const uint32_t index = m_doc->Find(Table::Unit, key.glid, {key.ids[0]});
    const auto* unit = index ? m_doc->table(Table::Unit).Get<UnitRecord>(index) : nullptr;
    if (!unit) return false;
    m_kind = LoadedKind::Summary;
    m_doc->Log(summary->logLine, 2);
    m_grid->clearProperties();
    m_bindings.clear();
    // The count is copied out of the record and captured by value in the row.
    const int count = summary->count(*unit);
    addRows({
        GroupRow(str::kMainGroup),
        ShownRow(summary->label, summary->help, [count] { return QString::number(count); }),
    });
    return true;
}

}  // namespace tandrel::gui
