/*
 * Builds the plain-text and CSV exports of what the analysis view shows: header lines describing
 * the recording, then a table of the data. Both exports take the header from the unit, point and
 * measure records behind the first item's recording, and take the table as tab-separated rows. The
 * table's form depends on the view state: a trend table for trend, waterfall or scalar measures,
 * two rows for amplitude/phase, or otherwise a curve of X against the channel samples. DataText
 * writes the rows as they are, with six-decimal numbers. DataCsv splits each row at its tabs into
 * quoted comma-separated fields and writes small numbers with significant digits, so they do not
 * round to zeros.
 */
#include "analysis/DataExport.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

#include "analysis/AnalysisLoading.h"
#include "analysis/SpectrumUnits.h"
#include "analysis/ThirdOctave.h"
#include "analysis/ValueFormat.h"
#include "editing/MeasureRules.h"
#include "platform/Clock.h"
#include "storage/Database.h"
#include "storage/FloatValue.h"
#include "storage/RecordText.h"
#include "strings/DateText.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {
namespace {

// Both exports end lines with CR LF, whatever the platform.
constexpr std::string_view kLineEnd = "\r\n";
// Appended after phase values and used in the phase column titles of the amplitude/phase tables.
constexpr std::string_view kDegree = "\xC2\xB0";
// Phases are written with one decimal in both the amplitude/phase table and the trend cells.
constexpr int kPhaseDigits = 1;
// Passed to FormatValue for the first amplitude cell of an amplitude/phase trend row.
constexpr int kAmplitudeDigits = 5;

// The text export writes it as "label: value"; the CSV writes it as two fields.
struct HeaderLine {
    std::string label;
    std::string value;
};

// Fixed-point text with the given decimals, as "%f" writes it in the C locale;
// the desktop program may run with a locale whose decimal mark is a comma.
std::string Fixed(double v, int decimals = 6) {
    // A non-finite value gives an empty cell rather than "inf" or "nan".
    if (!std::isfinite(v)) return {};
    // The largest double in fixed form needs about 309 integer digits, plus the point and six
    // decimals, so 400 bytes always hold the result.
    char buffer[400];
    const auto r =
        std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
    // to_chars writes no terminator; r.ptr marks the end of the written text.
    return std::string(buffer, r.ptr);
}

// The CSV's numbers: the fixed six decimals of the data text where they hold
// six significant digits, so that ordinary values read as they always have;
// smaller ones in the significant-digit form, which "%f" would round to
// zeros (a noise floor, a quiet waveform).
std::string CsvNumber(double v) {
    if (!std::isfinite(v)) return {};
    // Zero and magnitudes of 0.1 or more keep the fixed form, e.g. 0.25 gives "0.250000". For
    // 0.0000123, Fixed would give "0.000012", whereas the general form below gives "1.23e-05".
    if (v == 0.0 || std::fabs(v) >= 0.1) return Fixed(v);
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 6);
    return std::string(buffer, r.ptr);
}

// How the table writes its X values, samples and amplitudes.
using NumberText = std::string (*)(double);
// Kept as a plain function so that it fits NumberText: a default argument of Fixed would not carry
// through a function pointer.
std::string TextNumber(double v) {
    return Fixed(v);
}

// FormatValue, leaving the cell empty for a value that is not set.
std::string Value(float v, int digits = -1) {
    // A value failing IsSet or isfinite leaves an empty cell, so a gap in the data stays visible
    // as a gap.
    return IsSet(v) && std::isfinite(v) ? FormatValue(v, digits) : std::string();
}

std::string DateText(const SystemTime& t) {
    return DateTimeText(t);
}

// Channel 0 is A; any other index is named B.
std::string ChannelName(int c) {
    return LoadString(c == 0 ? str::kChannelA : str::kChannelB);
}

template <typename Record>
const Record* LiveRecord(CTandrelDoc& doc, Table t, uint32_t index) {
    CTableFile& table = doc.table(t);
    if (index == 0 || index >= table.count()) return nullptr;
    const Record* r = table.Get<Record>(index);
    return r != nullptr && r->hdr.valid != 0 ? r : nullptr;
}

// Prefers the main channel's recording, then channel 0, then channel 1. The result may still be 0,
// which LiveRecord turns into null.
uint32_t FirstDataIndex(const AnalysisItem& item) {
    if (item.mainChannel >= 0 && item.mainChannel < 2 &&
        item.dataIndex[static_cast<size_t>(item.mainChannel)] != 0)
        return item.dataIndex[static_cast<size_t>(item.mainChannel)];
    return item.dataIndex[0] != 0 ? item.dataIndex[0] : item.dataIndex[1];
}

void AddMeasureParameters(std::vector<HeaderLine>& lines, CTandrelDoc& doc, const DataRecord& data,
                          const PointRecord* point, const MeasureRecord* measure,
                          const AnalysisItem& shown) {
    // As the measure's page shows them; a recording whose measure is gone
    // still has the copy it was recorded with.
    const AcquisitionDescriptor& d = measure != nullptr ? measure->descriptor : data.descriptor;
    // Empty values are dropped, so no header line ever has a blank value.
    auto add = [&lines](unsigned label, std::string value) {
        if (!value.empty()) lines.push_back({LoadString(label), std::move(value)});
    };
    if (const unsigned id = MeasureTypeNameId(d.measureType); id != 0)
        add(str::kMeasureType, LoadString(id));
    if (const unsigned id = RangeTypeNameId(d.measureType, d.rangeType); id != 0)
        add(str::kRangeType, LoadString(id));

    // With no point record, the resolution rule is chosen as for a vibration point.
    const uint8_t pointKind =
        point != nullptr ? point->kind : static_cast<uint8_t>(kPointVibration);
    const ResolutionRule resolution = Resolution(pointKind, d);
    switch (resolution.kind) {
        case ResolutionKind::Lines:
            add(str::kSpectralResolution, std::to_string(SpectrumLines(d.resolution)));
            break;
        case ResolutionKind::Samples:
            add(str::kSample, SampleLengthText(WaveformSamples(d.resolution)));
            break;
        case ResolutionKind::SampleLength:
            add(str::kSample, SampleLengthText(PeakFactorSampleLength(d)));
            break;
        case ResolutionKind::None:
            break;
    }

    const std::string own = measure != nullptr ? ReadText(measure->units) : ReadText(data.units);
    // A converted spectrum reports the shown unit and amplitude form. The recorded quantity's unit
    // and the unitsCalibration convention from the settings are then left out, so the header
    // matches the numbers in the table.
    if (ShownConverted(shown)) {
        // The table holds the spectrum as velocity or displacement: its unit
        // and form, not the recorded quantity's.
        add(str::kUnits, ShowSquared(shown.yTitle));
        add(str::kUnitsCalibration, AmplitudeFormText(shown.amplitudeForm));
    } else {
        add(str::kUnits, QuantityUnitText(d.quantity, own));
    }
    // Settings conventions 0..2 map to consecutive string ids starting at kRms; any larger value
    // writes no line.
    if (!ShownConverted(shown) && d.quantity <= kQuantityDisplacement) {
        const uint8_t convention = doc.settings().unitsCalibration[d.quantity];
        if (convention <= 2) add(str::kUnitsCalibration, LoadString(str::kRms + convention));
    }
    // Averaging types 0..3 map to consecutive string ids. The count is added only for types other
    // than 0, whose name is the "no averages" string.
    if (measure != nullptr && measure->averagingType <= 3) {
        add(str::kAverages, LoadString(str::kNoAverages + measure->averagingType));
        if (measure->averagingType != 0)
            add(str::kAveragesCount, FormatText("%u", unsigned{measure->averages}));
    }

    // Parameter i pairs with param1..param3. Each is divided by the measure's units-per-shown
    // factor when the measure exists, or else by the recording's own factor, so it reads in the
    // units the page shows.
    const BandParameterInfo band = BandParameters(d);
    const float values[3] = {d.param1, d.param2, d.param3};
    for (size_t i = 0; i < band.params.size(); ++i) {
        const BandParameter& p = band.params[i];
        if (p.entry == BandEntry::Hidden || p.labelId == 0) continue;
        const int n = static_cast<int>(i);
        const float per =
            measure != nullptr ? MeasureUnitsPerShown(d, n) : RecordedUnitsPerShown(d, n);
        add(p.labelId, Value(values[i] / per));
    }
}

std::vector<HeaderLine> HeaderLines(const DrawState& s, CTandrelDoc& doc) {
    std::vector<HeaderLine> lines;
    if (s.items.empty()) return lines;
    const DataRecord* data =
        LiveRecord<DataRecord>(doc, Table::Data, FirstDataIndex(s.items.front()));
    if (data == nullptr) return lines;
    // Slots 0..2 hold the unit, point and measure ids. Each Find below searches with a longer key
    // prefix under the recording's glid, and any of the three may come back missing.
    const Glid glid = data->hdr.glid;
    const uint16_t unitId = data->hdr.slot[0], pointId = data->hdr.slot[1],
                   measureId = data->hdr.slot[2];
    const auto* unit =
        LiveRecord<UnitRecord>(doc, Table::Unit, doc.Find(Table::Unit, glid, {unitId}));
    const auto* point =
        LiveRecord<PointRecord>(doc, Table::Point, doc.Find(Table::Point, glid, {unitId, pointId}));
    const auto* measure = LiveRecord<MeasureRecord>(
        doc, Table::Measure, doc.Find(Table::Measure, glid, {unitId, pointId, measureId}));

    auto add = [&lines](unsigned label, std::string value) {
        if (!value.empty()) lines.push_back({LoadString(label), std::move(value)});
    };
    if (unit != nullptr) add(str::kTrain, ReadText(unit->name));
    if (point != nullptr) {
        add(str::kPoint, ReadText(point->name));
        if (point->direction <= 3)
            add(str::kDirection, LoadString(str::kDirectionArbitrary + point->direction));
    }
    if (measure != nullptr) add(str::kMeasure, ReadText(measure->name));
    add(str::kDateTimeHeading, DateText(TimeFromStamp(data->hdr.stamp)));
    // Modes above 2 read as mode 2.
    const unsigned mode = data->descriptor.mode > 2 ? 2u : data->descriptor.mode;
    add(str::kMode, LoadString(str::kModeSingle + mode));
    AddMeasureParameters(lines, doc, *data, point, measure, s.items.front());
    return lines;
}

// ---- The table, as rows of tab-separated text --------------------------

bool IsEnvelopeSpectrum(const AcquisitionDescriptor& d) {
    return d.measureType == kMeasureSpectrum && d.rangeType == kRangeEnvelope;
}

bool IsScalarMeasure(uint8_t type) {
    return type == kMeasureManual || type == kMeasureOverall || type == kMeasurePeakFactor ||
           type == kMeasureExcess;
}

// Column headings and the X values come from the first item only.
void CurveTable(const DrawState& s, NumberText number, std::vector<std::string>& rows) {
    const AnalysisItem& first = s.items.front();
    // Samples of no amplitude form (waveforms) keep the unit alone.
    const std::string unit = AmplitudeUnitText(first);
    std::string heading = first.xTitle;
    for (int c = 0; c < 2; ++c) {
        if (!first.hasChannel(c)) continue;
        heading += '\t' + ChannelName(c);
        if (!unit.empty()) heading += ", " + unit;
    }
    rows.push_back(std::move(heading));

    // Octave band centres depend on the quantity of the current item, falling back to the first
    // item when none is current.
    const AnalysisItem* current = s.current() != nullptr ? s.current() : &first;
    const uint8_t quantity = current->descriptor.quantity;
    for (int k = 0; k < first.count; ++k) {
        // Linear X spacing: with x0=0, x1=100 and count=5, the rows read 0, 25, 50, 75, 100. With
        // count 1 the divisor is 1, so the single row is x0.
        std::string row = first.isOctave()
                              ? number(BandCentre(quantity, k))
                              : number(first.x0 + k * (first.x1 - first.x0) /
                                                      (first.count > 1 ? first.count - 1 : 1));
        for (int c = 0; c < 2; ++c) {
            if (!first.hasChannel(c)) continue;
            const std::vector<float>& v = first.samplesOf(c);
            // The tab is added even when the sample is missing or unset, so later columns stay
            // aligned.
            row += '\t';
            const size_t i = static_cast<size_t>(k);
            if (i < v.size() && IsSet(v[i])) row += number(v[i]);
        }
        rows.push_back(std::move(row));
    }
}

void AmplitudePhaseTable(const AnalysisItem& item, NumberText number,
                         std::vector<std::string>& rows) {
    const std::string unit = AmplitudeUnitText(item);
    std::string heading = item.xTitle;
    for (int c = 0; c < 2; ++c) {
        if ((item.channels >> c & 1) == 0) continue;
        heading += '\t' + ChannelName(c);
        if (!unit.empty()) heading += ", " + unit;
    }
    rows.push_back(std::move(heading));
    const AcquisitionDescriptor& d = item.descriptor;
    // The two rows are labelled by param1 and param2, converted to the shown units.
    const float harmonics[2] = {d.param1 / RecordedUnitsPerShown(d, 0),
                                d.param2 / RecordedUnitsPerShown(d, 1)};
    for (int pair = 0; pair < 2; ++pair) {
        std::string row = ' ' + number(harmonics[pair]) + ":\t";
        bool firstCell = true;
        for (int c = 0; c < 2; ++c) {
            if ((item.channels >> c & 1) == 0) continue;
            const auto& v = item.values[static_cast<size_t>(c)];
            if (!firstCell) row += '\t';
            firstCell = false;
            // Per channel, values v[0..3] hold amplitude and phase for the first row, then for the
            // second. Each cell reads "amplitude / phase°".
            row += number(v[static_cast<size_t>(2 * pair)]) + " / " +
                   Fixed(v[static_cast<size_t>(2 * pair + 1)], kPhaseDigits) + std::string(kDegree);
        }
        rows.push_back(std::move(row));
    }
}

// The column count per channel must match the titles from ColumnTitles and the cells from
// ValueCells, or the trend rows shift under their headings.
int ColumnsPerChannel(const AcquisitionDescriptor& d) {
    if (d.measureType == kMeasurePeakFactor) return 2;
    if (d.measureType == kMeasureAmplitudePhase) return 4;
    if (IsEnvelopeSpectrum(d)) return 2;
    return 1;
}

std::vector<std::string> ColumnTitles(const AnalysisItem& first) {
    const AcquisitionDescriptor& d = first.descriptor;
    const std::string unit = '(' + AmplitudeUnitText(first) + ')';
    const std::string db = '(' + LoadString(str::kDecibel) + ')';
    if (d.measureType == kMeasurePeakFactor)
        return {LoadString(str::kPeakFactor), LoadString(str::kRmsValue) + unit};
    if (d.measureType == kMeasureExcess) return {LoadString(str::kExcess)};
    if (d.measureType == kMeasureAmplitudePhase) {
        const std::string a = LoadString(str::kAmplitude), p = LoadString(str::kPhase);
        const std::string u = AmplitudeUnitText(first), deg(kDegree);
        return {FormatText("%s 1x(%s)", a.c_str(), u.c_str()),
                FormatText("%s 1x(%s)", p.c_str(), deg.c_str()),
                FormatText("%s 2x(%s)", a.c_str(), u.c_str()),
                FormatText("%s 2x(%s)", p.c_str(), deg.c_str())};
    }
    if (IsEnvelopeSpectrum(d))
        return {LoadString(str::kModulation) + db, LoadString(str::kDensity) + db};
    if (d.measureType == kMeasureSpectrum && d.rangeType == kRangeThirdOctave)
        return {LoadString(str::kOctavePower) + db};
    return {LoadString(str::kOverallLevel) + unit};
}

std::string ValueCells(const AnalysisItem& first, const AnalysisItem& item, int c) {
    const int columns = ColumnsPerChannel(first.descriptor);
    // A channel the item lacks gets as many empty tab-ended cells as a present one would, keeping
    // rows aligned.
    if ((item.channels >> c & 1) == 0) return std::string(static_cast<size_t>(columns), '\t');
    const auto& v = item.values[static_cast<size_t>(c)];
    const AcquisitionDescriptor& d = first.descriptor;
    if (d.measureType == kMeasureAmplitudePhase) {
        auto phase = [](float p) { return IsSet(p) ? Fixed(p, kPhaseDigits) : std::string(); };
        return Value(v[0], kAmplitudeDigits) + '\t' + phase(v[1]) + '\t' + Value(v[2]) + '\t' +
               phase(v[3]) + '\t';
    }
    // Every cell ends with a tab; CsvRow drops the trailing empty field this leaves.
    if (columns == 2) return Value(v[0]) + '\t' + Value(v[1]) + '\t';
    return Value(v[0]) + '\t';
}

void TrendTable(const DrawState& s, std::vector<std::string>& rows) {
    const AnalysisItem& first = s.items.front();
    // Columns follow the view's channel mask, not the channels each item recorded.
    std::vector<int> written;
    for (int c = 0; c < 2; ++c)
        if ((s.channelMask >> c & 1) != 0) written.push_back(c);
    const int columns = ColumnsPerChannel(first.descriptor);
    const int n = 1 + columns * static_cast<int>(written.size());

    std::string line1 = "\t";
    for (int c : written)
        line1 += ChannelName(c) + std::string(static_cast<size_t>((n - 1) / 2), '\t');
    rows.push_back(std::move(line1));

    const uint8_t mode = first.descriptor.mode > 2 ? 2 : first.descriptor.mode;
    std::string line2 = mode == kModeStartStop
                            ? LoadString(str::kRpm) + '\t'
                            : LoadString(str::kTime) + '(' + LoadString(str::kSeconds) + ")\t";
    const std::vector<std::string> titles = ColumnTitles(first);
    for (size_t w = 0; w < written.size(); ++w)
        for (const std::string& t : titles) line2 += t + '\t';
    rows.push_back(std::move(line2));

    // In characteristic mode, recordings placed at 0 write a single row between them.
    bool zeroSeen = false;
    for (const AnalysisItem& item : s.items) {
        std::string x;
        if (mode == kModeSingle) {
            x = DateText(FromOleDate(item.date));
        } else if (mode == kModeCharacteristic) {
            const double p = item.trendX;
            // Recordings with a negative place, or a place outside timeStart..timeStart+timeSpan,
            // are left out of the table.
            if (p < 0 || p < s.timeStart || p > s.timeStart + s.timeSpan) continue;
            if (p == 0) {
                // Recordings that never got a place pile up at 0; one of them stands for all.
                if (zeroSeen) continue;
                zeroSeen = true;
            }
            x = Value(static_cast<float>(p));
        } else {
            x = Value(static_cast<float>(item.speed));
        }
        std::string row = x + '\t';
        for (int c : written) row += ValueCells(first, item, c);
        rows.push_back(std::move(row));
    }
}

std::vector<std::string> TableRows(const DrawState& s, NumberText number) {
    std::vector<std::string> rows;
    if (s.items.empty()) return rows;
    const AnalysisItem& first = s.items.front();
    const uint8_t type = first.descriptor.measureType;
    // Trend, waterfall and scalar measures produce one row per item; otherwise only the first item
    // is tabulated.
    if (s.trendOn || s.waterfallOn || IsScalarMeasure(type))
        TrendTable(s, rows);
    else if (type == kMeasureAmplitudePhase)
        AmplitudePhaseTable(first, number, rows);
    else
        CurveTable(s, number, rows);
    return rows;
}

std::vector<HeaderLine> Header(const DrawState& s, CTandrelDoc* doc) {
    // With no document, or none loaded, the export has no header.
    return doc != nullptr && doc->IsLoaded() ? HeaderLines(s, *doc) : std::vector<HeaderLine>{};
}

// RFC 4180: a field holding a comma, a quote or a line break is quoted, with
// its quotes doubled.
std::string CsvField(std::string_view f) {
    // Tabs need no quoting because rows are already split at them.
    if (f.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(f);
    std::string out = "\"";
    for (char ch : f) {
        if (ch == '"') out += '"';
        out += ch;
    }
    return out + '"';
}

std::string CsvRow(std::string_view tabbed) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = tabbed.find('\t', start);
        // With no tab left, the npos length takes the rest of the row as the last field.
        fields.push_back(tabbed.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    while (fields.size() > 1 && fields.back().empty()) fields.pop_back();
    std::string row;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) row += ',';
        row += CsvField(fields[i]);
    }
    return row;
}

}  // namespace

std::string DataText(const DrawState& s, CTandrelDoc* doc) {
    std::string text;
    for (const HeaderLine& h : Header(s, doc))
        text += h.label + ": " + h.value + std::string(kLineEnd);
    const std::vector<std::string> rows = TableRows(s, TextNumber);
    // Rows are empty only when there are no items, in which case the header is empty too, and the
    // text is a lone line end.
    if (rows.empty()) return std::string(kLineEnd);
    for (const std::string& r : rows) text += r + std::string(kLineEnd);
    return text;
}

std::string DataCsv(const DrawState& s, CTandrelDoc* doc) {
    std::string csv;
    const std::vector<HeaderLine> header = Header(s, doc);
    for (const HeaderLine& h : header)
        csv += CsvField(h.label) + ',' + CsvField(h.value) + std::string(kLineEnd);
    // A blank line separates the header from the table, and appears only when there is a header.
    if (!header.empty()) csv += kLineEnd;
    for (const std::string& r : TableRows(s, CsvNumber)) csv += CsvRow(r) + std::string(kLineEnd);
    return csv;
}

}  // namespace tandrel
