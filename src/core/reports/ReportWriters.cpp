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
    for (size_t l = 0; l < doc.lines.size(); ++l) {
        if (l) out += '\n';
        for (const ReportPiece& piece : doc.lines[l].pieces)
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
    std::string body;
    for (size_t l = 0; l < doc.lines.size(); ++l) {
        if (l) body += "\\par\n";
        for (const ReportPiece& piece : doc.lines[l].pieces) {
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
    out += "}\n\\pard\\plain\n";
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
