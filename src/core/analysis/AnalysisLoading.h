#pragma once
// Turns stored recordings into analysis items: the data record, its scalar
// records and sample blocks, with the database's units calibration and
// decibel conventions, the X axis of the acquisition kind, 1/3-octave band
// levels, and finally the display mode the selection calls for.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "analysis/AnalysisItem.h"
#include "storage/DbSettings.h"
#include "storage/StructureRecords.h"
#include "strings/StringTable.h"

namespace tandrel {

class CTandrelDoc;

// Clears the items and the per-load state before a new selection is loaded.
void BeginLoading(DrawState& s);

// Loads the recording at data record `dataIndex` into the state: a recording
// whose other channel (the linked recording of the same measurement) is
// already loaded joins that item. Writes the log line. Returns the item
// index, or -1 when the record cannot be read (message in `error`).
int LoadForAnalysis(CTandrelDoc& doc, uint32_t dataIndex, DrawState& s,
                    std::string* error = nullptr);

// The display of loaded recordings whose first is `first`: each as itself
// (by its measure type), or, shown together, spectra and waveforms as a
// waterfall and other measures as a trend over time.
int RecordingsDisplayMode(const AnalysisItem& first, bool together);
// Whether that display is a waterfall (spectra, waveforms, 1/3-octave spectra).
bool ShownAsWaterfall(int displayMode);

// After the last recording of a selection: display mode, cursor, switches,
// full-scale window and channel mask.
void FinishLoading(DrawState& s);

// After a selection's recordings are loaded: two or more items are shown
// together (spectra and waveforms as a waterfall, other measures as a trend,
// with no current item until one is picked); one item keeps the display the
// loader chose for it.
void ApplySelectionDisplayMode(DrawState& s);

// All three for a list of recordings, reporting progress (0..100) as it goes.
void LoadRecordings(CTandrelDoc& doc, std::span<const uint32_t> dataIndexes, DrawState& s,
                    const std::function<void(int percent)>& progress = {});

// The unit text of a quantity (the measure's own units for "other"), UTF-8,
// with a "^" of the own units shown as a superscript two; in the current
// language, or in the one given.
std::string QuantityUnitText(uint8_t quantity, const std::string& ownUnits);
std::string QuantityUnitText(uint8_t quantity, const std::string& ownUnits, Language language);

// The unit of a recording's level (value 0 of a channel as ChannelValues
// gives it) as the data values show it: the own units of manual entries and
// of "other" quantities, "dB" for envelope and 1/3-octave spectra and
// envelope waveforms, nothing for the ratios (peak-factor, excess), else the
// quantity's unit.
std::string LevelUnitText(const AcquisitionDescriptor& d, const std::string& ownUnits,
                          Language language);

// The name of an amplitude form: "RMS", "PEAK" or "PEAK-PEAK" in the current
// language; "" for kNoAmplitudeForm or a byte of no known form.
std::string AmplitudeFormText(int form);

// What an item's amplitudes are in, for axis titles and values: its Y title
// ("^" shown as a superscript two) followed by ", " and the amplitude form
// where the item has one ("mm/sec, RMS"); the Y title alone otherwise.
std::string AmplitudeUnitText(const AnalysisItem& item);
std::string AmplitudeUnitText(const std::string& yTitle, int form);

// ---- The rules the loader is made of -------------------------------------------

// The X extent and the string id of the X title of an acquisition kind whose
// recording has `count` points (x0 is always 0).
struct XAxis {
    double x1 = 0;
    unsigned titleId = 389;  // "Hz"
};
XAxis XAxisOf(const AcquisitionDescriptor& d, uint32_t count);

// The Y title before any 1/3-octave conversion: the unit text, "%" appended
// for envelope spectra, "dB" for envelope waveforms.
std::string YTitleOf(const AcquisitionDescriptor& d, const std::string& ownUnits);

// 0 for spectra, 1 for waveforms, peak-factors and excess, 2 for the rest.
int YModeOf(const AcquisitionDescriptor& d);

// What the database's units calibration does to a recording: the amplitude
// factor (1 for the kinds that are not amplitudes or are decibels already)
// and the decibel offset of the calibration.
struct UnitsScale {
    float factor = 1;
    float decibelOffset = 0;
    // The form the factor puts amplitudes of a vibration quantity in;
    // kNoAmplitudeForm for the kinds it leaves alone and other quantities.
    int form = kNoAmplitudeForm;
};
UnitsScale UnitsScaleOf(const AcquisitionDescriptor& d, const DbSettings& settings);

// The 0 dB level against which value 0 of decibel kinds is expressed:
// velocity for quantity 1, displacement for 2, acceleration otherwise.
double ValueZeroLevel(uint8_t quantity, const DbSettings& settings);
// The 0 dB level of 1/3-octave bands: acceleration for quantity 0, velocity otherwise.
double OctaveZeroLevel(uint8_t quantity, const DbSettings& settings);

// The seven values of a channel (0 .. 5 from the scalar record, 6 the
// temperature) as the analysis shows them.
std::array<float, kItemValues> ChannelValues(const ScalarValues& stored, float temperature,
                                             const AcquisitionDescriptor& d,
                                             const DbSettings& settings);

}  // namespace tandrel
