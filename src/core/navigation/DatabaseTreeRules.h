#pragma once
// The small rules of the database tree that other panes and reports share:
// the pictures and texts of records, and how a data set is labelled.
#include <string>

#include "storage/RecordLabels.h"

namespace tandrel {

class CTandrelDoc;
struct DataRecord;

// The label of a data set: its recording time, and with the description its
// one-line value text in brackets.
std::string DataLabel(CTandrelDoc& doc, const DataRecord& data, bool withDescription);

}  // namespace tandrel
