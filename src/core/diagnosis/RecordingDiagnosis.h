#pragma once
// The diagnosis of a stored recording: the recording loaded as the analysis
// loads it, the point's direction, speed and bearing, and the newest
// recordings of the point's other measures beside it. The command line and
// the desktop's pane read the same verdict from the same data.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/BearingFaults.h"
#include "diagnosis/Diagnosis.h"

namespace tandrel {

class CTandrelDoc;

struct DataSetRef {
    uint16_t unit = 0, point = 0, measure = 0, dataSet = 0;
    uint32_t index = 0;  // the data record
    double date = 0;
};

// The newest data set of every measure below the objects `ids` name (unit,
// point, measure, data set; fewer name more), in the order of their IDs.
std::vector<DataSetRef> NewestDataSets(CTandrelDoc& doc, const std::vector<uint16_t>& ids);

struct RecordingDiagnosis {
    std::string name;     // unit, point and measure as the tree names them
    bool loaded = false;  // false: the record could not be read
    Diagnosis diagnosis;  // diagnosable stays false for what the rules cannot read
};

// `path` is the database's (the bearing geometries are kept beside it);
// `bearing` and `rpm` are used where the point and the recording know none.
RecordingDiagnosis DiagnoseDataSet(CTandrelDoc& doc, const std::string& path,
                                   const DataSetRef& target,
                                   const std::optional<BearingGeometry>& bearing = std::nullopt,
                                   double rpm = 0);

// The data set a data record belongs to, for DiagnoseDataSet; nothing for a
// record that is not a valid one of this database.
std::optional<DataSetRef> DataSetOfRecord(CTandrelDoc& doc, uint32_t dataIndex);

}  // namespace tandrel
