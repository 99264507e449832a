#pragma once
// A finished report written out: as plain text (the clipboard's plain form
// and the command-line tool's output) or as RTF (the saved report file and
// the clipboard's rich form), and saved to a file without ever leaving half
// of one behind.
#include <functional>
#include <string>
#include <string_view>

#include "reports/ReportDocument.h"

namespace tandrel {

// The lines of the report joined by "\n" (no line end after the last one);
// pictures are left out, tabs are kept.
std::string ReportPlainText(const ReportDocument& doc);

// The PNG bytes of a report picture (a node picture over a status frame;
// status < 0 for none); empty when there is no image, and then nothing is
// embedded in its place.
using ReportPictureSource = std::function<std::string(int picture, int status)>;

// The report as an RTF document in 7-bit ASCII: every character outside
// ASCII is written as a Unicode escape, so that any reader shows it the same
// whatever its own code page.
std::string ReportRtf(const ReportDocument& doc, const ReportPictureSource& pictures = {});

// Writes the bytes to `path` through a new file in the same folder that
// replaces the old one only once it is whole: a save that cannot be completed
// (disk full, folder read-only) leaves any old file as it was and no new file
// behind. Returns "" when saved, else a text that names the file and why.
std::string SaveReportFile(const std::string& path, std::string_view bytes);

}  // namespace tandrel
