/*
 * Builds hand-made reports through ReportText, and runs command-line PDF tools on rendered bytes
 * for the render tests. The Unit, Point, Measure and Data helpers each open a new line with "\r\n"
 * and an indent of tabs, then append a label, a name, a picture and a note. StatusReport chains
 * one of each below a title line and a database line, and LongReport repeats unit and point lines.
 * RunOnPdf writes the bytes to a file before it starts the program. Its checks are non-fatal, so
 * output is returned even when a run fails.
 */
#include "render/report_fixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include "storage/RecordLabels.h"

namespace tandrel::testing {
namespace {

// The words that differ between the English and Russian reports.
struct Labels {
    const char* title;
    const char* from;
    const char* db;
    const char* unit;
    const char* point;
    const char* measure;
    const char* data;
};

const Labels kEnglish = {"Protocol STATUS", "from", "DB", "Train", "Point", "Measure", "Data"};
const Labels kRussian = {"Протокол СОСТОЯНИЕ", "от", "БД", "Агрегат", "Точка", "Замер", "Данные"};

void Unit(ReportText& out, const Labels& l, const char* name, const char* description, int status) {
    out.Append(ReportStyle::Label, "\r\n");
    // The indent before the label and the tabs after it add to three: here 0 + 3, for a point 1 +
    // 2, and for a measure 2 + 1. The names therefore line up in one column whatever the label's
    // length.
    out.Append(ReportStyle::Label, std::string(l.unit) + ":");
    out.Append(ReportStyle::Value, std::string("\t\t\t") + name + "\t");
    out.Picture(kPictureUnit, status);
    out.Append(ReportStyle::Note, std::string("\t") + description);
}

void Point(ReportText& out, const Labels& l, const char* name, const char* description,
           int status) {
    out.Append(ReportStyle::Label, "\r\n\t");
    out.Append(ReportStyle::Label, std::string(l.point) + ":");
    out.Append(ReportStyle::Value, std::string("\t\t") + name + "\t");
    out.Picture(kPicturePointFirst, status);
    out.Append(ReportStyle::Note, std::string("\t") + description);
}

void Measure(ReportText& out, const Labels& l, const char* name, const char* description,
             int status) {
    out.Append(ReportStyle::Label, "\r\n\t\t");
    out.Append(ReportStyle::Label, std::string(l.measure) + ":");
    out.Append(ReportStyle::Value, std::string("\t") + name + "\t");
    // Measure and data lines both use kPictureMeasureFirst + 1. StatusReport thus places four
    // pictures, one on each helper's line.
    out.Picture(kPictureMeasureFirst + 1, status);
    out.Append(ReportStyle::Note, std::string("\t") + description);
}

void Data(ReportText& out, const Labels& l, int status) {
    out.Append(ReportStyle::Label, "\r\n\t\t\t");
    out.Append(ReportStyle::Label, std::string(l.data) + ":\t");
    out.Picture(kPictureMeasureFirst + 1, status);
    // The date and time are fixed, so tests can look for "14.03.2026 10:15:00" in the output.
    out.Append(ReportStyle::Label, "\t14.03.2026 10:15:00");
    out.Append(ReportStyle::Note, "\t  4.52\t      \t      \t      ");
}

}  // namespace

ReportDocument StatusReport(bool russian) {
    const Labels& l = russian ? kRussian : kEnglish;
    ReportDocument report;
    report.title = l.title;
    ReportText out(report);
    out.Append(ReportStyle::Title, std::string(l.title) + "\r\n");
    out.Append(ReportStyle::Label, std::string(l.from) + " 14.03.2026 12:00:05\r\n\r\n");
    out.Append(ReportStyle::Label, std::string(l.db) + ": ");
    out.Append(ReportStyle::Value, "plant\r\n");
    Unit(out, l, "PUMP-01", russian ? "Насос питательный" : "Feed pump", 3);
    Point(out, l, "MNDE-V", russian ? "Двигатель, свободный конец" : "Motor, free end", 5);
    // The tests expect to read the trailing "^" back as "мм/с²" or "mm/s²".
    Measure(out, l, "SLS-V", russian ? "Общий уровень, мм/с^" : "Overall level, mm/s^", 5);
    Data(out, l, 5);
    // The channel A and B pieces continue the data line, after its note, each with its own style.
    out.Append(ReportStyle::ChannelAValue, "\t  1.25");
    out.Append(ReportStyle::ChannelBExtra, "\t 41.0\t°C");
    out.Append(ReportStyle::Label, "\r\n");
    return report;
}

ReportDocument LongReport(int units) {
    ReportDocument report;
    report.title = "Протокол СТРУКТУРА";
    ReportText out(report);
    out.Append(ReportStyle::Title, report.title + "\r\n");
    // Each unit gives one unit line and three point lines, all with status 0. For example, 60
    // units give 240 such lines after the title.
    for (int u = 0; u < units; ++u) {
        const std::string name = "U-" + std::to_string(u);
        Unit(out, kRussian, name.c_str(), "Агрегат для проверки страниц", 0);
        for (int p = 0; p < 3; ++p) Point(out, kRussian, "P", "Точка", 0);
    }
    out.Append(ReportStyle::Label, "\r\n");
    return report;
}

std::string PlainTextOf(const ReportDocument& report) {
    std::string text;
    for (size_t i = 0; i < report.lines.size(); ++i) {
        // Lines are joined by "\n" with none after the last, so an empty last line adds only the
        // separator.
        if (i > 0) text += "\n";
        for (const ReportPiece& piece : report.lines[i].pieces) text += piece.text;
    }
    return text;
}

std::string RunOnPdf(const QByteArray& pdf, const std::string& path, const QString& program,
                     QStringList args, int timeoutMs) {
    const QString file = QString::fromStdString(path);
    QFile out(file);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(pdf);
    out.close();
    QProcess process;
    // The file goes after the given options. pdftotext also gets "-", so it writes the text to
    // standard output instead of a file.
    args << file;
    if (program == QLatin1String("pdftotext")) args << QStringLiteral("-");
    process.start(program, args);
    // These checks are non-fatal. On a timeout or a non-zero exit the test is marked failed, and
    // whatever the program printed is still returned.
    EXPECT_TRUE(process.waitForFinished(timeoutMs)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput().toStdString();
}

}  // namespace tandrel::testing
