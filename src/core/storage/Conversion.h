#pragma once
// Databases saved by older versions of the program are brought up to date
// when they are opened. Before 1.01 the levels of envelope and 1/3-octave
// recordings were stored in decibels; before 1.02 the labels of a data set
// lived in its data record, and the data and scalar tables had other record
// sizes.
//
// The tables are rewritten under temporary names and only put in place once
// both copies are complete, so a conversion that cannot finish leaves every
// file of the database as it was.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "storage/StructureRecords.h"

namespace tandrel {

class CTandrelDoc;

// Record sizes of the tables before 1.02.
inline constexpr uint32_t kOldDataRecordSize = 1448;
inline constexpr uint32_t kOldScalarRecordSize = 148;

// percent 0..100 with the text to show; 101 switches the progress display off.
using ConversionProgress = std::function<void(int percent, const std::string& text)>;

struct ConversionResult {
    bool ok = true;
    // Why the conversion failed, ready to be shown; empty on success.
    std::string message;
    // What the user should learn although the conversion succeeded (records
    // that could not be converted, an index file left behind).
    std::vector<std::string> warnings;
    // The data and scalar tables were rewritten in the current layout.
    bool tablesRewritten = false;
};

// Converts the database of `doc` (its path names the files) from the version
// value fromVersion (major + minor / 100) to the current layouts. The settings
// block is read from the document (the 0 dB levels); dbVersion is not touched.
//
// The data and scalar tables are closed first, whether the load has opened
// them or not; on success they are open again with the current record sizes.
// On failure they stay closed: opened with the new sizes they would misread
// every old record. The array table is read through the document when it is
// open and read straight from its file otherwise, without changing it.
ConversionResult ConvertDatabase(CTandrelDoc& doc, float fromVersion,
                                 ConversionProgress progress = {});

// The peak sum of an envelope spectrum: the root of the summed squares of the
// peaks that stand out of the background (amplitude plus background of each
// fitted peak). amplitudes holds lines 0..n, n = 100 * 2^e by the descriptor.
float PeakSum(std::span<const float> amplitudes, const AcquisitionDescriptor& d);

}  // namespace tandrel
