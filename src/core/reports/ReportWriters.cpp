#include "reports/ReportWriters.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <vector>

#include "platform/FileIo.h"
#include "platform/Utf8.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {
namespace {

// The size of a picture on the page: 25 pixels at 96 per inch, in twips.
constexpr int kPicturePixels = 25;
constexpr int kPictureTwips = 375;

// An A4 page with margins of 20 mm at the left and 15 mm elsewhere, in twips,
// as the PDF has it; a report whose tables are wider than the portrait page
// turns it.
constexpr int kA4ShortTwips = 11906, kA4LongTwips = 16838;
constexpr int kMarginLeftTwips = 1134, kMarginTwips = 850;
constexpr int kPortraitTextTwips = kA4ShortTwips - kMarginLeftTwips - kMarginTwips;

// The advance of a character of the monospaced face: three fifths of its size.
int CharacterTwips(int pointSize) {
    return pointSize * 12;
}

// The tab stops that put the cells of a table's rows in columns: each column
// as wide as its widest cell (the last cell of a row left out, it may run on)
// and a blank apart, in twips from the left margin.
std::vector<int> TableStops(const ReportDocument& doc, int table) {
    const std::vector<size_t> grid = ReportGridWidths(doc, table);
    const int gap = grid.empty() ? CharacterTwips(10) : 0;
    std::vector<int> widths;
    for (const ReportLine& line : doc.lines) {
        if (line.table != table) continue;
        const std::vector<ReportCell> cells = ReportRowCells(line, grid);
        if (widths.size() < cells.size() - 1) widths.resize(cells.size() - 1, 0);
        for (size_t c = 0; c + 1 < cells.size(); ++c) {
            int twips = 0;
            for (const ReportPiece& piece : cells[c])
                twips += piece.picture >= 0 ? kPictureTwips
                                            : CharacterTwips(doc.Format(piece.style).pointSize) *
                                                  static_cast<int>(ReportCellCharacters({piece}));
            widths[c] = std::max(widths[c], twips);
        }
    }
    std::vector<int> stops;
    int at = 0;
    for (int w : widths) {
        at += w + gap;
        stops.push_back(at);
    }
    return stops;
}

void AppendUnicodeEscape(std::string& out, unsigned unit) {
    // RTF takes the code unit as a signed 16-bit number, followed by the one
    // character that a reader without Unicode shows instead: a "?", written
    // as a hex escape so that no reader can take it for the control word's
    // delimiter and drop the character after it.
    const int n = unit > 0x7FFF ? static_cast<int>(unit) - 0x10000 : static_cast<int>(unit);
    out += "\\u" + std::to_string(n) + "\\'3f";
}

void AppendRtfText(std::string& out, std::string_view utf8) {
    for (size_t i = 0; i < utf8.size();) {
        const char32_t c = utf8::Next(utf8, i);
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\t') {
            out += "\\tab ";
        } else if (c < 0x20 || c == 0x7F) {
            // Line ends are the document's lines; other control characters have no place.
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c > 0xFFFF) {
            const unsigned v = static_cast<unsigned>(c) - 0x10000;
            AppendUnicodeEscape(out, 0xD800 + (v >> 10));
            AppendUnicodeEscape(out, 0xDC00 + (v & 0x3FF));
        } else {
            AppendUnicodeEscape(out, static_cast<unsigned>(c));
        }
    }
}

void AppendHex(std::string& out, const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    out.reserve(out.size() + bytes.size() * 2 + bytes.size() / 64 + 1);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i && i % 64 == 0) out += '\n';
        const auto b = static_cast<unsigned char>(bytes[i]);
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
}

}  // namespace

std::string ReportPlainText(const ReportDocument& doc) {
    std::string out;
    std::vector<std::vector<size_t>> widths(doc.tables.size());
    for (size_t t = 0; t < doc.tables.size(); ++t)
        widths[t] = ReportGridWidths(doc, static_cast<int>(t));
    for (size_t l = 0; l < doc.lines.size(); ++l) {
        if (l) out += '\n';
        const ReportLine& line = doc.lines[l];
        if (line.table >= 0 && static_cast<size_t>(line.table) < widths.size() &&
            !widths[line.table].empty()) {
            const std::vector<ReportCell> cells = ReportRowCells(line, widths[line.table]);
            for (size_t c = 0; c < cells.size(); ++c) {
                if (c) out += '\t';
                for (const ReportPiece& piece : cells[c]) out += piece.text;
            }
            continue;
        }
        for (const ReportPiece& piece : line.pieces)
            if (piece.picture < 0) out += piece.text;
    }
    return out;
}

std::string ReportRtf(const ReportDocument& doc, const ReportPictureSource& pictures) {
    // Colour 1 is black; the others in the order of first use.
    std::vector<uint32_t> colours = {0};
    auto colourIndex = [&](uint32_t rgb) {
        auto it = std::find(colours.begin(), colours.end(), rgb);
        if (it == colours.end()) it = colours.insert(colours.end(), rgb);
        return static_cast<int>(it - colours.begin()) + 1;
    };
    std::vector<std::vector<int>> stops(doc.tables.size());
    std::vector<std::vector<size_t>> grids(doc.tables.size());
    int widest = 0;
    for (size_t t = 0; t < doc.tables.size(); ++t) {
        stops[t] = TableStops(doc, static_cast<int>(t));
        grids[t] = ReportGridWidths(doc, static_cast<int>(t));
        if (!stops[t].empty()) widest = std::max(widest, stops[t].back());
    }
    std::string body;
    int paragraphTable = -1;
    for (size_t l = 0; l < doc.lines.size(); ++l) {
        if (l) body += "\\par\n";
        const ReportLine& line = doc.lines[l];
        const bool inTable = line.table >= 0 && static_cast<size_t>(line.table) < stops.size();
        // A row of a table is a paragraph with the table's tab stops; what
        // runs past the page's edge goes on under the last column.
        if ((inTable ? line.table : -1) != paragraphTable) {
            paragraphTable = inTable ? line.table : -1;
            body += "\\pard\\plain";
            if (inTable) {
                for (int stop : stops[line.table]) body += "\\tx" + std::to_string(stop);
                if (!stops[line.table].empty())
                    body += "\\li" + std::to_string(stops[line.table].back()) + "\\fi-" +
                            std::to_string(stops[line.table].back());
            }
            body += "\n";
        }
        std::vector<ReportPiece> pieces;
        if (inTable && !grids[line.table].empty()) {
            const std::vector<ReportCell> cells = ReportRowCells(line, grids[line.table]);
            for (size_t c = 0; c < cells.size(); ++c) {
                if (c) pieces.push_back({ReportStyle::Label, "\t", -1, -1});
                pieces.insert(pieces.end(), cells[c].begin(), cells[c].end());
            }
        } else {
            pieces = line.pieces;
        }
        for (const ReportPiece& piece : pieces) {
            if (piece.picture >= 0) {
                const std::string png = pictures ? pictures(piece.picture, piece.status) : "";
                if (png.empty()) continue;
                body += "{\\pict\\pngblip\\picw" + std::to_string(kPicturePixels) + "\\pich" +
                        std::to_string(kPicturePixels) + "\\picwgoal" +
                        std::to_string(kPictureTwips) + "\\pichgoal" +
                        std::to_string(kPictureTwips) + "\n";
                AppendHex(body, png);
                body += "}";
                continue;
            }
            if (piece.text.empty()) continue;
            const ReportStyleFormat f = doc.Format(piece.style);
            body += "{\\f0\\fs" + std::to_string(2 * f.pointSize);
            body += f.bold ? "\\b" : "\\b0";
            body += f.italic ? "\\i" : "\\i0";
            body += "\\cf" + std::to_string(colourIndex(f.rgb)) + " ";
            AppendRtfText(body, piece.text);
            body += "}";
        }
    }

    std::string out =
        "{\\rtf1\\ansi\\ansicpg1251\\deff0\\uc1\n"
        "{\\fonttbl{\\f0\\fmodern\\fcharset204 ";
    out += kReportFace;
    out += ";}}\n{\\colortbl;";
    for (uint32_t rgb : colours)
        out += "\\red" + std::to_string((rgb >> 16) & 0xFF) + "\\green" +
               std::to_string((rgb >> 8) & 0xFF) + "\\blue" + std::to_string(rgb & 0xFF) + ";";
    // Every piece of text names its font; the paragraph itself does not, so
    // that a reader does not take the pictures for text in a monospaced face.
    out += "}\n";
    const bool landscape = widest > kPortraitTextTwips;
    out += landscape ? "\\paperw" + std::to_string(kA4LongTwips) + "\\paperh" +
                           std::to_string(kA4ShortTwips) + "\\landscape"
                     : "\\paperw" + std::to_string(kA4ShortTwips) + "\\paperh" +
                           std::to_string(kA4LongTwips);
    out += "\\margl" + std::to_string(kMarginLeftTwips) + "\\margr" + std::to_string(kMarginTwips) +
           "\\margt" + std::to_string(kMarginTwips) + "\\margb" + std::to_string(kMarginTwips) +
           "\n";
    if (doc.lines.empty() || doc.lines.front().table < 0) out += "\\pard\\plain\n";
    out += body;
    out += "\\par\n}\n";
    return out;
}

std::string SaveReportFile(const std::string& path, std::string_view bytes) {
    int code = 0;
    if (ReplaceFileContents(path, bytes.data(), bytes.size(), &code)) return {};
    return FormatText(LoadString(str::kCannotWriteFile).c_str(), path.c_str(),
                      std::generic_category().message(code).c_str());
}

}  // namespace tandrel
