#pragma once
// The shown data as text for other programs: the clipboard text (a header
// that describes the measurement, then a tab-separated table) and the same
// table as CSV for spreadsheets and scripts.
#include <string>

#include "analysis/AnalysisItem.h"

namespace tandrel {

class CTandrelDoc;

// The clipboard data text, UTF-8 with CR LF line ends. With a document the
// table is preceded by the header lines read from the records of the first
// item (unit, point, measure, date, mode and the measure's parameters); lines
// whose value is unknown are left out. The table: spectra and waveforms give
// one line per point; a single amplitude/phase recording one line per
// harmonic; trends, waterfalls and the scalar measures (manual entry,
// overall level, peak-factor, excess) one line per recording.
std::string DataText(const DrawState& s, CTandrelDoc* doc);

// The same content as RFC 4180 CSV (comma-separated, "." as decimal point,
// a field quoted when it holds a comma, a quote or a line break, quotes
// doubled, CR LF line ends). Layout:
//   - with a document, one row per header line first, two fields each:
//     label, value (for example `Train,PUMP-01`), then one empty row;
//   - then the table rows of the data text in the same order, each
//     tab-separated cell becoming one field; the empty cells that the text
//     ends its trend rows with are dropped, so no row ends with a comma;
//     X values, samples and amplitudes below 0.1 keep six significant
//     digits ("3.9e-06") where the text's six decimals would round them away.
// Without a document (or with no record to read) the file is the table alone.
std::string DataCsv(const DrawState& s, CTandrelDoc* doc);

}  // namespace tandrel
