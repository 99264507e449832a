#pragma once
// A report as plain data: paragraphs of styled text pieces and small inline
// pictures. The builder fills it from the database; the writers turn it into
// plain text, RTF or (in the desktop program and the command-line tool, with
// Qt) a PDF page layout. Nothing here knows a display.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

// What a report covers and how it is addressed; the numbers are those of the
// log line and of the report commands.
enum class ReportKind : uint8_t {
    Structure = 0,
    Status = 1,
    Data = 2,
    FreeData = 3,
    Balancing = 4
};
enum class ReportScope : uint8_t { Database = 255, Unit = 0, Point = 1, Measure = 2 };

// The text styles of a report. Every piece is set in one monospaced face.
enum class ReportStyle : uint8_t {
    Title,          // 12 pt bold
    Heading,        // 12 pt
    Label,          // 10 pt
    Value,          // 10 pt bold
    Note,           // 8 pt italic
    ChannelAValue,  // 10 pt bold, channel A colour
    ChannelBValue,  // 10 pt bold, channel B colour
    ChannelAExtra,  // 10 pt italic, channel A colour
    ChannelBExtra,  // 10 pt italic, channel B colour
};

struct ReportStyleFormat {
    int pointSize = 10;
    bool bold = false;
    bool italic = false;
    uint32_t rgb = 0;  // 0xRRGGBB
};

// One piece of a line: a text in one style, or a picture (a node picture of the
// tree with a status frame under it; status < 0 for none). Texts are UTF-8 and
// hold no line breaks; tabs separate columns.
struct ReportPiece {
    ReportStyle style = ReportStyle::Label;
    std::string text;
    int picture = -1;  // >= 0: a picture piece; text is then empty
    int status = -1;
};

// How the rows of a table stand: a layout only lines cells up (the object
// walk, the set-up of a balancing job), while a grid is a table of numbers
// under column heads, whose cells the plain text pads to a common width so
// that every value stands under its head whatever the reader's tab width.
enum class ReportTableKind : uint8_t { Layout, Grid };

// A line of a table is one row of it, its cells split at the tabs of its
// texts; consecutive lines with the same table number form the table.
struct ReportLine {
    std::vector<ReportPiece> pieces;
    int table = -1;  // index into ReportDocument::tables; -1 for a line of its own
};

// The pieces of one cell of a table row.
using ReportCell = std::vector<ReportPiece>;

struct ReportDocument {
    std::string title;  // the report's title, as in its first line
    std::vector<ReportLine> lines;
    // The colours of the channel styles (from the program settings).
    uint32_t channelARgb = 0x0000FF;
    uint32_t channelBRgb = 0xFF0000;
    std::vector<ReportTableKind> tables;

    ReportStyleFormat Format(ReportStyle style) const;
};

// The cells of a line, split at the tabs of its texts; a line without tabs
// is one cell, an empty line one empty cell.
std::vector<ReportCell> ReportCells(const ReportLine& line);

// The characters of a cell's texts (pictures count none).
size_t ReportCellCharacters(const ReportCell& cell);

// The width in characters that each column of grid table `table` is padded
// to in plain text and on paper: the widest cell of the column, the last
// cell of a row left out (nothing stands right of it). Empty for a layout.
std::vector<size_t> ReportGridWidths(const ReportDocument& doc, int table);

// The cells of a table row as written out: in a grid every cell but the
// row's last is padded with blanks to its column's width.
std::vector<ReportCell> ReportRowCells(const ReportLine& line,
                                       const std::vector<size_t>& gridWidths);

inline constexpr const char* kReportFace = "Courier New";

// Appends to a document the way a rich-text control takes text: a style is set
// and text is appended at the end; "\r\n" ends the current line. Every "^"
// of an appended text is shown as a superscript two.
class ReportText {
  public:
    explicit ReportText(ReportDocument& doc);

    void SetStyle(ReportStyle style) { m_style = style; }
    void Append(std::string_view text);
    void Append(ReportStyle style, std::string_view text) {
        SetStyle(style);
        Append(text);
    }
    void Picture(int picture, int status);

    // The current line, when it is still empty, and every line begun until
    // EndTable are the rows of a new table.
    void BeginTable(ReportTableKind kind);
    // Ends the table; a last row that is still empty is no row of it.
    void EndTable();

  private:
    ReportLine& Current();

    ReportDocument& m_doc;
    ReportStyle m_style = ReportStyle::Label;
    int m_table = -1;
};

}  // namespace tandrel
