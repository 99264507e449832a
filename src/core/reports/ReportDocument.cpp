/*
 * Holds the report model in operation. ReportText appends styled pieces and pictures line by line,
 * and tags each new line with the table open at the time. The free functions read those lines back
 * as table rows: ReportCells splits a row at its tabs, ReportGridWidths measures a grid's columns
 * across all its rows, and ReportRowCells pads one row to those widths. Writers therefore take a
 * table's widths once before padding each of its lines.
 */
#include "reports/ReportDocument.h"

#include <algorithm>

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
    // Reached only for a value outside the enumeration; the default format is 10 pt, upright, not
    // bold and black.
    return {};
}

ReportText::ReportText(ReportDocument& doc) : m_doc(doc) {}

ReportLine& ReportText::Current() {
    // The first line is made on demand and is already tagged with the open table, so appending to
    // an empty document needs no set-up.
    if (m_doc.lines.empty()) m_doc.lines.push_back({{}, m_table});
    return m_doc.lines.back();
}

void ReportText::BeginTable(ReportTableKind kind) {
    m_doc.tables.push_back(kind);
    m_table = static_cast<int>(m_doc.tables.size()) - 1;
    ReportLine& line = Current();
    // A line that already holds pieces stays outside the table; only the line begun at the next
    // "\r\n" joins it.
    if (line.pieces.empty()) line.table = m_table;
}

void ReportText::EndTable() {
    if (!m_doc.lines.empty()) {
        ReportLine& last = m_doc.lines.back();
        // Append leaves an empty line after a closing "\r\n"; untagging it keeps that line from
        // counting as a row, for example in ReportGridWidths.
        if (last.pieces.empty() && last.table == m_table) last.table = -1;
    }
    m_table = -1;
}

std::vector<ReportCell> ReportCells(const ReportLine& line) {
    // Starting with one cell means the result is never empty, so callers may take size() - 1.
    std::vector<ReportCell> cells(1);
    for (const ReportPiece& piece : line.pieces) {
        if (piece.picture >= 0) {
            cells.back().push_back(piece);
            continue;
        }
        std::string_view text = piece.text;
        for (;;) {
            const size_t tab = text.find('\t');
            const std::string_view part = text.substr(0, tab);
            // Empty parts add no piece, but each tab still opens a cell: "a\t\tb" gives cells [a],
            // [], [b], and a trailing tab leaves an empty last cell.
            if (!part.empty()) cells.back().push_back({piece.style, std::string(part), -1, -1});
            if (tab == std::string_view::npos) break;
            cells.emplace_back();
            text.remove_prefix(tab + 1);
        }
    }
    return cells;
}

size_t ReportCellCharacters(const ReportCell& cell) {
    size_t chars = 0;
    for (const ReportPiece& piece : cell)
        for (unsigned char c : piece.text) chars += (c & 0xC0) != 0x80 ? 1 : 0;
    return chars;
}

std::vector<size_t> ReportGridWidths(const ReportDocument& doc, int table) {
    std::vector<size_t> widths;
    if (table < 0 || static_cast<size_t>(table) >= doc.tables.size() ||
        doc.tables[table] != ReportTableKind::Grid)
        return widths;
    for (const ReportLine& line : doc.lines) {
        if (line.table != table) continue;
        const std::vector<ReportCell> cells = ReportCells(line);
        // Example: rows "ab\tc" and "abcd\te\tf" give widths [4, 1]; the last cell of each row is
        // never measured.
        if (widths.size() < cells.size() - 1) widths.resize(cells.size() - 1, 0);
        for (size_t c = 0; c + 1 < cells.size(); ++c)
            widths[c] = std::max(widths[c], ReportCellCharacters(cells[c]));
    }
    return widths;
}

std::vector<ReportCell> ReportRowCells(const ReportLine& line,
                                       const std::vector<size_t>& gridWidths) {
    std::vector<ReportCell> cells = ReportCells(line);
    for (size_t c = 0; c + 1 < cells.size() && c < gridWidths.size(); ++c) {
        const size_t chars = ReportCellCharacters(cells[c]);
        // Cells already as wide as their column, the row's last cell and cells beyond gridWidths
        // stay as they are; a width-4 column turns "ab" into "ab  ".
        if (chars >= gridWidths[c]) continue;
        const std::string blanks(gridWidths[c] - chars, ' ');
        // Blanks join the last text piece so that its style carries on; after a picture, or in an
        // empty cell, they form a Label piece.
        if (!cells[c].empty() && cells[c].back().picture < 0)
            cells[c].back().text += blanks;
        else
            cells[c].push_back({ReportStyle::Label, blanks, -1, -1});
    }
    return cells;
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
            // Consecutive appends in the same style merge into one piece, so a line holds one
            // piece per run of a style.
            if (!line.pieces.empty() && line.pieces.back().picture < 0 &&
                line.pieces.back().style == m_style)
                line.pieces.back().text += shown;
            else
                line.pieces.push_back({m_style, std::move(shown), -1, -1});
        }
        if (end == std::string_view::npos) break;
        // Current() makes sure a line exists before the break, so a text that starts with "\r\n"
        // leaves an empty first line; the new line takes the open table's number.
        Current();
        m_doc.lines.push_back({{}, m_table});
        text.remove_prefix(end + 2);
    }
}

void ReportText::Picture(int picture, int status) {
    // The picture piece takes the current style and empty text; the writers use only its picture
    // and status.
    Current().pieces.push_back({m_style, {}, picture, status});
}

}  // namespace tandrel
