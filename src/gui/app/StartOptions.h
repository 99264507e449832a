#pragma once
// The command line of the desktop program:
//   tandrel [--lang ru|en] [--screenshot FILE.png] [--size WxH]
//           [--select PATH] [--report KIND] [DB.tdf]
// PATH names a node as unit:U[/point:P[/measure:M[/data:D]]], or a unit's
// scheme, route or balancing job as unit:U/scheme:S, unit:U/route:R or
// unit:U/balancing:B, each by its identifier or its numeric ID, or the free
// data as "free". KIND is a report (structure, status, data, free, balancing)
// of the selection, or of the whole database when nothing is selected; with
// --screenshot the picture is of the report window. --size gives the
// window's width and height in pixels (the picture's, with --screenshot).
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

#include "reports/ReportDocument.h"
#include "strings/StringTable.h"

namespace tandrel::gui {

struct StartOptions {
    QString database;                  // "" when none was named
    std::optional<Language> language;  // --lang
    QString screenshot;                // --screenshot: write this picture and end
    QString select;                    // --select
    QString report;                    // --report
    QSize size;                        // --size; invalid when not given
    bool singleInstance = true;        // --no-single-instance (tests and screenshots)
};

// Parses the arguments after the program name; on a mistake returns nothing
// and sets `error` to a text for the user.
std::optional<StartOptions> ParseStartOptions(const QStringList& args, QString& error);

// "WIDTHxHEIGHT" within the sizes a window can take; invalid otherwise.
inline constexpr int kMinWindowWidth = 640;
inline constexpr int kMinWindowHeight = 480;
inline constexpr int kMaxWindowSide = 8192;
QSize ParseWindowSize(const QString& text);

// The report kind of a --report value; nothing for an unknown name.
std::optional<ReportKind> ReportKindNamed(const QString& name);

// One step of a --select path.
struct SelectStep {
    // "unit", "point", "measure", "data", "scheme", "route" or "balancing"; "free" alone
    QString kind;
    QString name;  // identifier or numeric ID
};
// Empty on a malformed path.
QList<SelectStep> ParseSelectPath(const QString& path);

}  // namespace tandrel::gui
