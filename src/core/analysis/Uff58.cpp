/*
 * Writes spectrum and waveform items as text records of the format's dataset 58, each framed by "
 * -1" lines. Each present channel of an item gets one record: an item line, five ID lines, the
 * function line, the data characteristics line, four axis records, and then the values. NamesOf
 * reads the unit, point and measure names once per item from the document's data record and its
 * tables. Fit and Padded keep the fixed-width text fields aligned, because a reader takes each
 * field by its position.
 */
#include "analysis/Uff58.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "analysis/DataExport.h"
#include "analysis/SpectrumUnits.h"
#include "analysis/ThirdOctave.h"
#include "platform/Clock.h"
#include "storage/Database.h"
#include "storage/FloatValue.h"
#include "storage/RecordText.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {
namespace {

// Specific data types of records 8-11 (the format's own numbering).
constexpr int kTypeUnknown = 0;
constexpr int kTypeGeneral = 1;
constexpr int kTypeDisplacement = 8;
constexpr int kTypeVelocity = 11;
constexpr int kTypeAcceleration = 12;
constexpr int kTypeTime = 17;
constexpr int kTypeFrequency = 18;
constexpr int kTypeOrder = 20;

// Written as the ordinate data type of every record.
constexpr int kOrdinateRealSingle = 2;
constexpr size_t kIdLineWidth = 80;
constexpr size_t kLabelWidth = 20;
constexpr size_t kEntityWidth = 10;
// DataLines ends a line after every sixth value and after the last one, so 14 values make lines of
// 6, 6 and 2.
constexpr int kValuesPerLine = 6;
// Record divides a non-synchronous waveform's x0 and step by this, so that its axis is in seconds:
// a step of 0.5 is written as 5E-4.
constexpr double kMsPerSecond = 1000.0;

// found is set as soon as the data record is read, even when a later table lookup finds nothing
// and leaves a name empty.
struct Names {
    std::string unit, point, measure;
    uint16_t pointId = 0;
    uint8_t direction = 0;
    bool found = false;
};

struct Axis {
    int type = kTypeUnknown;
    int lengthExponent = 0;
    std::string label;
    std::string units;
};

// Cuts at a character boundary so that a multi-byte name never ends halfway.
// A reader takes the file line by line and each record by its position: a
// control character (a line break in a name above all) is written as a blank.
std::string Fit(std::string_view text, size_t width) {
    // The width is counted in bytes; stepping back over continuation bytes (10xxxxxx) stops the
    // cut on a lead byte. A two-byte character at bytes 19 and 20 with width 20 leaves 19 bytes.
    size_t n = text.size();
    if (n > width) {
        n = width;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::string fitted(text.substr(0, n));
    for (char& c : fitted)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return fitted;
}

std::string Padded(std::string_view text, size_t width) {
    std::string s = Fit(text, width);
    // Counts characters, not bytes, by skipping continuation bytes; Fit has already kept the bytes
    // to the width, so ten two-byte characters in a 20-wide field get 10 blanks.
    size_t chars = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++chars;
    if (chars < width) s.append(width - chars, ' ');
    return s;
}

// The output is cut at the 256-byte buffer; each result ends in a newline, which AxisRecord and
// Record pop when they continue the same line.
std::string Line(const char* format, auto... args) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return std::string(buffer) + '\n';
}

std::string IdLine(std::string_view text) {
    // Empty text is written as NONE, so no ID line is blank.
    return Fit(text.empty() ? std::string_view("NONE") : text, kIdLineWidth) + '\n';
}

std::string UffDate(double oleDate) {
    static const char* const kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                            "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const SystemTime t = FromOleDate(oleDate);
    // A month outside 1..12 is written as JAN; the year keeps only its last two digits, so a year
    // ending in 05 gives 05.
    const char* month = t.month >= 1 && t.month <= 12 ? kMonths[t.month - 1] : "JAN";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02u-%s-%02u %02u:%02u:%02u", unsigned{t.day}, month,
                  unsigned{t.year} % 100u, unsigned{t.hour}, unsigned{t.minute},
                  unsigned{t.second});
    return buffer;
}

Names NamesOf(const AnalysisItem& item, CTandrelDoc* doc) {
    Names names;
    if (doc == nullptr || !doc->IsLoaded()) return names;
    // Channel A's data record is used when it is set, otherwise channel B's; 0 means none.
    const uint32_t index = item.dataIndex[0] != 0 ? item.dataIndex[0] : item.dataIndex[1];
    CTableFile& data = doc->table(Table::Data);
    // Index 0, or an index past the table's count, gives empty names with found false.
    if (index == 0 || index >= data.count()) return names;
    const DataRecord* d = data.Get<DataRecord>(index);
    if (d == nullptr || d->hdr.valid == 0) return names;
    const Glid glid = d->hdr.glid;
    // The three slots key the tables, and each lookup uses one key more than the last: unit, then
    // unit and point, then unit, point and measure.
    const uint16_t u = d->hdr.slot[0], p = d->hdr.slot[1], m = d->hdr.slot[2];
    names.found = true;
    names.pointId = p;
    if (const uint32_t i = doc->Find(Table::Unit, glid, {u}); i != 0)
        names.unit = ReadText(doc->table(Table::Unit).Get<UnitRecord>(i)->name);
    if (const uint32_t i = doc->Find(Table::Point, glid, {u, p}); i != 0) {
        const PointRecord* pr = doc->table(Table::Point).Get<PointRecord>(i);
        names.point = ReadText(pr->name);
        names.direction = pr->direction;
    }
    if (const uint32_t i = doc->Find(Table::Measure, glid, {u, p, m}); i != 0)
        names.measure = ReadText(doc->table(Table::Measure).Get<MeasureRecord>(i)->name);
    return names;
}

// Vertical is the format's +Z, horizontal +X, axial +Y; arbitrary is a scalar.
int DirectionCode(uint8_t direction) {
    switch (direction) {
        case 1:
            return 3;
        case 2:
            return 1;
        case 3:
            return 2;
        // Direction 0 and any unknown code become 0, the scalar code.
        default:
            return 0;
    }
}

// Synchronous waveforms are in revolutions with type 0, other waveforms are in seconds, harmonic
// spectra are in orders, and all other spectra are in Hz.
Axis Abscissa(const AnalysisItem& item) {
    if (item.isWaveform()) {
        if (item.descriptor.rangeType == kRangeSynchronous)
            return {kTypeUnknown, 0, "Revolutions", "rev"};
        return {kTypeTime, 0, "Time", "s"};
    }
    if (item.descriptor.rangeType == kRangeHarmonic) return {kTypeOrder, 0, "Order", "order"};
    return {kTypeFrequency, 0, "Frequency", "Hz"};
}

// The ordinate's name, with the amplitude form where the item has one; short
// forms, so that "Displacement Pk-Pk" fits the label's 20 characters.
std::string Named(const char* quantity, const AnalysisItem& item) {
    static const char* const kForms[] = {"RMS", "Pk", "Pk-Pk"};
    const int form = item.amplitudeForm;
    // A form outside kAmplitudeRms..kAmplitudePeakPeak leaves the quantity without a suffix.
    if (form < kAmplitudeRms || form > kAmplitudePeakPeak) return quantity;
    return std::string(quantity) + ' ' + kForms[form];
}

Axis Ordinate(const AnalysisItem& item) {
    const AcquisitionDescriptor& d = item.descriptor;
    if (item.isOctave()) return {kTypeUnknown, 0, "Level", "dB"};
    // The demodulated acceleration, as recorded, whatever the plot's title
    // says ("%" beside a spectrum, "dB" beside a waveform).
    if (d.rangeType == kRangeEnvelope) return {kTypeAcceleration, 1, "Envelope", "m/s^2"};
    // A spectrum shown converted carries its recorded samples aside: the
    // exported curve is the one shown.
    if (ShownConverted(item)) {
        // For a converted spectrum, the shown Y title decides: velocity units give velocity in
        // mm/s, and anything else gives displacement in um.
        return item.yTitle == LoadString(str::kVelocityUnits)
                   ? Axis{kTypeVelocity, 1, Named("Velocity", item), "mm/s"}
                   : Axis{kTypeDisplacement, 1, Named("Displacement", item), "um"};
    }
    switch (d.quantity) {
        case kQuantityAcceleration:
            return {kTypeAcceleration, 1, Named("Acceleration", item), "m/s^2"};
        case kQuantityVelocity:
            return {kTypeVelocity, 1, Named("Velocity", item), "mm/s"};
        case kQuantityDisplacement:
            return {kTypeDisplacement, 1, Named("Displacement", item), "um"};
        default:
            // Other quantities keep the item's own Y title as units, with the general type and
            // exponent 0.
            return {kTypeGeneral, 0, "Amplitude", item.yTitle};
    }
}

std::string AxisRecord(const Axis& a) {
    std::string r = Line("%10d%5d%5d%5d", a.type, a.lengthExponent, 0, 0);
    // The four integers and the two padded texts share one line, so the newline that Line adds is
    // dropped.
    r.pop_back();
    return r + ' ' + Padded(a.label, kLabelWidth) + ' ' + Padded(a.units, kLabelWidth) + '\n';
}

std::string E13(double v) {
    char buffer[32];
    // Non-finite values are written as 0, so each field stays 13 characters wide.
    std::snprintf(buffer, sizeof buffer, "%13.5E", std::isfinite(v) ? v : 0.0);
    return buffer;
}

std::string DataLines(const std::vector<double>& values) {
    std::string out;
    for (size_t i = 0; i < values.size(); ++i) {
        out += E13(values[i]);
        if ((i + 1) % kValuesPerLine == 0 || i + 1 == values.size()) out += '\n';
    }
    return out;
}

std::string Record(const AnalysisItem& item, int channel, int sequence, const Names& names) {
    const std::vector<float>& samples = item.samplesOf(channel);
    // Only the first count samples are exported, and never more than are held; a negative count or
    // no samples gives an empty record, which Uff58 skips.
    const size_t n = std::min(samples.size(), static_cast<size_t>(std::max(item.count, 0)));
    if (n == 0) return {};
    // Octave bands are uneven: x0 and step are written as 0, the even flag as 0, and each value
    // follows its band centre, so n bands give 2n values.
    const bool uneven = item.isOctave();
    const bool inSeconds = item.isWaveform() && item.descriptor.rangeType != kRangeSynchronous;
    const double xScale = inSeconds ? 1.0 / kMsPerSecond : 1.0;
    const int function = item.isWaveform() ? kUffTimeResponse : kUffSpectrum;
    const char* channelName = channel == 0 ? "Channel A" : "Channel B";

    std::string r = "    -1\n    58\n";
    const std::string what = std::string(item.isWaveform() ? "Waveform" : "Spectrum") + ' ' +
                             channelName + (names.measure.empty() ? "" : " " + names.measure);
    r += IdLine(what);
    r += IdLine(names.unit);
    r += IdLine(UffDate(item.date));
    r += IdLine(names.point);
    r += IdLine(names.measure);
    // The node is the point id when names were found, and the record's sequence number otherwise.
    const int node = names.found ? names.pointId : sequence;
    r += Line("%5d%10d%5d%10d %s%10d%4d %s%10d%4d", function, sequence, 0, 0,
              Padded("NONE", kEntityWidth).c_str(), node, DirectionCode(names.direction),
              Padded("NONE", kEntityWidth).c_str(), 0, 0);
    const double x0 = uneven ? 0.0 : item.x0 * xScale;
    const double dx = uneven ? 0.0 : item.step() * xScale;
    r += Line("%10d%10zu%10d", kOrdinateRealSingle, n, uneven ? 0 : 1);
    // The three E13 fields of x0, step and z continue the same line.
    r.pop_back();
    r += E13(x0) + E13(dx) + E13(0.0) + '\n';
    r += AxisRecord(Abscissa(item));
    r += AxisRecord(Ordinate(item));
    r += AxisRecord({kTypeUnknown, 0, "NONE", "NONE"});
    r += AxisRecord({kTypeUnknown, 0, "NONE", "NONE"});

    std::vector<double> values;
    values.reserve(uneven ? 2 * n : n);
    for (size_t k = 0; k < n; ++k) {
        if (uneven) values.push_back(BandCentre(item.descriptor.quantity, static_cast<int>(k)));
        // Unset samples are written as 0.
        values.push_back(IsSet(samples[k]) ? samples[k] : 0.0);
    }
    r += DataLines(values);
    r += "    -1\n";
    return r;
}

}  // namespace

// The sequence counts only written records, so a skipped channel takes no number and the numbers
// run 1, 2, 3 without gaps.
std::string Uff58(const DrawState& s, CTandrelDoc* doc) {
    std::string out;
    int sequence = 0;
    for (const AnalysisItem& item : s.items) {
        const uint8_t type = item.descriptor.measureType;
        if (type != kMeasureSpectrum && type != kMeasureWaveform) continue;
        const Names names = NamesOf(item, doc);
        // Channel 0 comes before channel 1; both share the names read once for the item.
        for (int c = 0; c < 2; ++c) {
            if (!item.hasChannel(c)) continue;
            const std::string r = Record(item, c, sequence + 1, names);
            if (r.empty()) continue;
            ++sequence;
            out += r;
        }
    }
    return out;
}

}  // namespace tandrel
