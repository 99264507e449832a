#pragma once
// The command line of the desktop program:
//   tandrel [--lang ru|en] [--screenshot FILE.png] [--select PATH] [DB.tdf]
// PATH names a node as unit:U[/point:P[/measure:M[/data:D]]], or a unit's
// scheme, route or balancing job as unit:U/scheme:S, unit:U/route:R or
// unit:U/balancing:B, each by its identifier or its numeric ID.
#include <QString>
#include <QStringList>
#include <optional>

#include "strings/StringTable.h"

namespace tandrel::gui {

struct StartOptions {
    QString database;                  // "" when none was named
    std::optional<Language> language;  // --lang
    QString screenshot;                // --screenshot: write this picture and end
    QString select;                    // --select
    bool singleInstance = true;        // --no-single-instance (tests and screenshots)
};

// Parses the arguments after the program name; on a mistake returns nothing
// and sets `error` to a text for the user.
std::optional<StartOptions> ParseStartOptions(const QStringList& args, QString& error);

// One step of a --select path.
struct SelectStep {
    QString kind;  // "unit", "point", "measure", "data", "scheme", "route" or "balancing"
    QString name;  // identifier or numeric ID
};
// Empty on a malformed path.
QList<SelectStep> ParseSelectPath(const QString& path);

}  // namespace tandrel::gui
