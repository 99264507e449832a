/*
 * Builds a data set's tree label from its stamp text, and when asked appends the record's value
 * text in brackets.
 */
#include "navigation/DatabaseTreeRules.h"

#include "analysis/DataValueText.h"
#include "storage/DataRecords.h"

namespace tandrel {

std::string DataLabel(CTandrelDoc& doc, const DataRecord& data, bool withDescription) {
    std::string label = StampLabel(data.hdr.stamp);
    if (withDescription) label += " [" + DataValueText(doc, data, 0) + "]";
    return label;
}

}  // namespace tandrel
