#include "reports/ReportDocument.h"

namespace tandrel {

ReportStyleFormat ReportDocument::Format(ReportStyle style) const {
    switch (style) {
        case ReportStyle::Title:
            return {12, true, false, 0};
        case ReportStyle::Heading:
            return {12, false, false, 0};
        case ReportStyle::Label:
            return {10, false, false, 0};
        case ReportStyle::Value:
            return {10, true, false, 0};
        case ReportStyle::Note:
            return {8, false, true, 0};
        case ReportStyle::ChannelAValue:
            return {10, true, false, channelARgb};
        case ReportStyle::ChannelBValue:
            return {10, true, false, channelBRgb};
        case ReportStyle::ChannelAExtra:
            return {10, false, true, channelARgb};
        case ReportStyle::ChannelBExtra:
            return {10, false, true, channelBRgb};
    }
    return {};
}

ReportText::ReportText(ReportDocument& doc) : m_doc(doc) {}

ReportLine& ReportText::Current() {
    if (m_doc.lines.empty()) m_doc.lines.emplace_back();
    return m_doc.lines.back();
}

void ReportText::Append(std::string_view text) {
    while (!text.empty()) {
        const size_t end = text.find("\r\n");
        std::string_view piece = text.substr(0, end);
        if (!piece.empty()) {
            std::string shown;
            shown.reserve(piece.size() + 4);
            for (char c : piece) {
                if (c == '^')
                    shown += "\xC2\xB2";
                else
                    shown += c;
            }
            ReportLine& line = Current();
            if (!line.pieces.empty() && line.pieces.back().picture < 0 &&
                line.pieces.back().style == m_style)
                line.pieces.back().text += shown;
            else
                line.pieces.push_back({m_style, std::move(shown), -1, -1});
        }
        if (end == std::string_view::npos) break;
        Current();
        m_doc.lines.emplace_back();
        text.remove_prefix(end + 2);
    }
}

void ReportText::Picture(int picture, int status) {
    Current().pieces.push_back({m_style, {}, picture, status});
}

}  // namespace tandrel
