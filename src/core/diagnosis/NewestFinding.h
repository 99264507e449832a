#pragma once
// The one finding that the places which list recordings show beside them
// (the reports, the tree, the fleet server): the most likely fault of a
// recording's diagnosis, kept beside the database (diagnosis/Screening.h)
// and read like every other view's.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "diagnosis/Diagnosis.h"
#include "diagnosis/RecordingDiagnosis.h"
#include "diagnosis/Screening.h"

namespace tandrel {

class CTandrelDoc;
struct DataRecord;

// Whether the diagnosis reads recordings of this kind (waveforms and
// spectra): the others are never loaded for it, which keeps lists of many
// overall levels as fast as they were.
bool DiagnosisReads(const DataRecord& d);

// The diagnosis of a data set the user did not open: a screening (reports,
// the tree's marks, the fleet server) reads many recordings, and the log
// keeps what the user loaded, not what was screened. The name is left out
// where the verdict was kept.
RecordingDiagnosis ScreenDataSet(CTandrelDoc& doc, const DataSetRef& target);
// The same within a screening of many recordings (ScreeningOf).
RecordingDiagnosis ScreenDataSet(Screening& screening, const DataSetRef& target);

// The most likely finding of the data set that data record `dataIndex`
// belongs to; nothing when the diagnosis names none or cannot read it.
std::optional<Finding> MostLikelyFinding(CTandrelDoc& doc, uint32_t dataIndex);
std::optional<Finding> MostLikelyFinding(Screening& screening, uint32_t dataIndex);

// A screening of many recordings of the database: the kept verdicts read in
// one query, the log quiet, names left out.
std::unique_ptr<Screening> ScreeningOf(CTandrelDoc& doc);

// "bearing inner race, severe" in the program's language.
std::string FindingSummary(const Finding& finding);

}  // namespace tandrel
