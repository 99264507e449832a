/*
 * Front doors to the screening: one reusable Screening for many data sets, or a one-off Screening
 * built inside each single call, both quiet and with names off; plus a test of which records the
 * diagnosis reads and a short fault summary.
 */
#include "diagnosis/NewestFinding.h"

#include "diagnosis/RecordingDiagnosis.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/StructureRecords.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {

bool DiagnosisReads(const DataRecord& d) {
    return d.descriptor.measureType == kMeasureWaveform ||
           d.descriptor.measureType == kMeasureSpectrum;
}

namespace {

// Only the many flag differs between the reusable and one-off screenings.
ScreeningOptions ScreeningSettings(bool many) {
    ScreeningOptions o;
    o.many = many;
    o.names = false;
    o.quiet = true;
    return o;
}

}  // namespace

std::unique_ptr<Screening> ScreeningOf(CTandrelDoc& doc) {
    return std::make_unique<Screening>(doc, ScreeningSettings(true));
}

RecordingDiagnosis ScreenDataSet(Screening& screening, const DataSetRef& target) {
    return screening.Diagnose(target);
}

RecordingDiagnosis ScreenDataSet(CTandrelDoc& doc, const DataSetRef& target) {
    Screening screening(doc, ScreeningSettings(false));
    return screening.Diagnose(target);
}

std::optional<Finding> MostLikelyFinding(Screening& screening, uint32_t dataIndex) {
    return screening.MostLikely(dataIndex);
}

std::optional<Finding> MostLikelyFinding(CTandrelDoc& doc, uint32_t dataIndex) {
    Screening screening(doc, ScreeningSettings(false));
    return screening.MostLikely(dataIndex);
}

// Both names are found by offset from their first id, so the string ids must follow the enum
// order. Severity subtracts 1 because Slight is 1. For example, Misalignment at Moderate gives
// kDiagUnbalance+1 and kDiagSlight+1.
std::string FindingSummary(const Finding& f) {
    return LoadString(str::kDiagUnbalance + static_cast<unsigned>(f.fault)) + ", " +
           LoadString(str::kDiagSlight + static_cast<unsigned>(f.severity) - 1);
}

}  // namespace tandrel
