#pragma once
// The one-byte alarm status that results carry, how a result is judged
// against its measure's alarm settings, and the worst status that units,
// points and measures keep of their children (record byte 1).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "storage/DataRecords.h"
#include "storage/DbSettings.h"
#include "storage/StructureRecords.h"

namespace tandrel {

class CTandrelDoc;

enum DataStatus : uint8_t {
    kStatusNoData = 0,
    kStatusNotDefined = 1,
    kStatusOk = 2,
    kStatusAttention = 3,
    kStatusProjectedWarning = 4,
    kStatusRelativeWarning = 5,
    kStatusSpectralMaskWarning = 6,
    kStatusWarning = 7,
    kStatusProjectedAlarm = 8,
    kStatusRelativeAlarm = 9,
    kStatusSpectralMaskAlarm = 10,
    kStatusAlarm = 11,
    kStatusIncorrectData = 12,
    kStatusWrong = 13,
    kStatusUndefinedStored = 255,  // stored by older data; shown as kStatusNotDefined
};

// String id of the status text. 255 reads as "not defined" and any other
// code beyond the known ones as "no data", so stored garbage never shows
// as an alarm.
unsigned DataStatusStringId(uint8_t code);

// The status text in the current language.
std::string DataStatusText(uint8_t code);

// ---- Amplitude scale ----------------------------------------------------------

// The units calibration that judges a measure of this quantity: the database's
// choice for acceleration, velocity and displacement, PEAK for the others.
// A stored choice that is not a known convention also reads as PEAK.
AmplitudeConvention UnitsCalibrationFor(uint8_t quantity, const DbSettings& settings);

// Factor that turns a stored peak amplitude into the convention: RMS sqrt(2)/2,
// PEAK 1, PEAK-PEAK 2 (an unknown convention 1).
float AmplitudeScale(uint8_t calibration);

// The same change in decibels: RMS -3.0103, PEAK 0, PEAK-PEAK +6.0206.
float DecibelOffset(uint8_t calibration);

// 20 log10(amplitude / the quantity's 0 dB level). A quantity beyond the known
// ones takes the acceleration level. Not set (NaN) when the amplitude or the
// level is not a positive number, so that plots and reports skip it instead of
// showing an infinite level.
float ToDecibel(float amplitude, uint8_t quantity, const DbSettings& settings);

// ---- Judging one result -------------------------------------------------------

// The level that the alarm levels are compared with: the stored amplitude in
// the units calibration of the measure where its kind is read that way.
float JudgedLevel(float amplitude, const MeasureRecord& measure, const DbSettings& settings);

// The status of a result (amplitude in peak terms, phase in degrees) against
// the measure's reliability range and alarm levels. Levels that are not set
// take part in no comparison; every comparison is strict. A reference
// amplitude that is zero or not set gives no relative status.
DataStatus EvaluateDataStatus(float amplitude, float phase, const MeasureRecord& measure,
                              const DbSettings& settings);
// The same for a level already judged (JudgedLevel).
DataStatus EvaluateJudgedLevel(float level, float phase, const MeasureRecord& measure);
inline DataStatus EvaluateDataStatus(const ScalarValues& value, const MeasureRecord& measure,
                                     const DbSettings& settings) {
    return EvaluateDataStatus(value.value[0], value.value[1], measure, settings);
}

// ---- Worst status ---------------------------------------------------------------

// The code as it takes part in a worst-status choice: 255 counts as "not
// defined", codes beyond the known ones count as nothing (0).
uint8_t StatusRank(uint8_t code);
// The worse of two codes, as its rank.
inline uint8_t WorseStatus(uint8_t a, uint8_t b) {
    const uint8_t ra = StatusRank(a), rb = StatusRank(b);
    return ra > rb ? ra : rb;
}

// The status of a data set: the worst status of its live scalar records (its
// channels), found by the data set's key and recording stamp. A data set
// without live scalars keeps its own stored status. 0 for a bad index.
uint8_t DataSetStatus(CTandrelDoc& doc, uint32_t dataIndex);

// Judges again every live scalar result of the measure at measureIndex with
// the measure's current alarm settings (the newest recording of each channel
// also with the projection of its trend, ProjectedStatus.h; a spectrum also
// with its spectral mask, SpectralMaskStatus.h), gives each of
// its data sets the worst status of its channels, and rolls the statuses up
// to the measure, its point and its unit. Called after a measure record has been written back.
// Returns how many stored statuses of results and data sets changed (and marks the document
// modified when any did); nothing happens for an index outside 1..count-1.
size_t ReevaluateMeasureStatuses(CTandrelDoc& doc, uint32_t measureIndex);

// How the status of a measure follows from its data sets.
enum class MeasureStatusRule {
    Worst,          // the worst status of its data sets
    NewestDataSet,  // the status of its newest data set by recording time
};

struct StatusRollUp {
    MeasureStatusRule measureRule = MeasureStatusRule::Worst;
    // Which live data sets take part (the data filter of the tree); empty: all.
    std::function<bool(const DataRecord&)> shown;
};

// Writes into byte 1 of every live measure, point and unit the worst status of
// its children (a measure per the rule); deleted records take no part, and a
// parent without children gets 0.
void RollUpStatuses(CTandrelDoc& doc, const StatusRollUp& how = {});

// The same for one measure, then its point and its unit only.
void RollUpMeasure(CTandrelDoc& doc, uint32_t measureIndex, const StatusRollUp& how = {});

}  // namespace tandrel
