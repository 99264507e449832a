/*
 * Turns the desktop program's arguments into StartOptions. ParseStartOptions walks the list once
 * and takes the value after each option that needs one. It checks --size, --select and --report
 * values with ParseWindowSize, ParseSelectPath and ReportKindNamed, and stops at the first mistake
 * with a text in `error`. A repeated option overwrites its earlier value, and only one bare
 * argument, the database, is accepted.
 */
#include "app/StartOptions.h"

#include "common/GuiText.h"
#include "strings/StringIds.h"

namespace tandrel::gui {

std::optional<StartOptions> ParseStartOptions(const QStringList& args, QString& error) {
    StartOptions options;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Copies the next argument into `out` and moves `i` past it, so the loop never reads a
        // value as an option, even one starting with '-'. When the option is last, e.g. a trailing
        // "--lang", it sets the needs-value error.
        auto value = [&](QString& out) {
            if (i + 1 >= args.size()) {
                error = TrF(str::kOptionNeedsValue, a.toUtf8().constData());
                return false;
            }
            out = args[++i];
            return true;
        };
        if (a == QLatin1String("--lang")) {
            QString lang;
            if (!value(lang)) return std::nullopt;
            if (lang == QLatin1String("ru")) {
                options.language = Language::Russian;
            } else if (lang == QLatin1String("en")) {
                options.language = Language::English;
            } else {
                error = TrF(str::kBadLanguage, lang.toUtf8().constData());
                return std::nullopt;
            }
        } else if (a == QLatin1String("--screenshot")) {
            if (!value(options.screenshot)) return std::nullopt;
        } else if (a == QLatin1String("--select")) {
            if (!value(options.select)) return std::nullopt;
            if (ParseSelectPath(options.select).isEmpty()) {
                error = TrF(str::kNothingToSelect, options.select.toUtf8().constData());
                return std::nullopt;
            }
        } else if (a == QLatin1String("--report")) {
            if (!value(options.report)) return std::nullopt;
            if (!ReportKindNamed(options.report)) {
                error = TrF(str::kBadReportKind, options.report.toUtf8().constData());
                return std::nullopt;
            }
        } else if (a == QLatin1String("--size")) {
            QString text;
            if (!value(text)) return std::nullopt;
            options.size = ParseWindowSize(text);
            if (!options.size.isValid()) {
                error = TrF(str::kBadWindowSize, text.toUtf8().constData());
                return std::nullopt;
            }
        } else if (a == QLatin1String("--no-single-instance")) {
            options.singleInstance = false;
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            error = TrF(str::kUnknownOption, a.toUtf8().constData());
            return std::nullopt;
        } else if (options.database.isEmpty()) {
            options.database = a;
        } else {
            error = Tr(str::kOneDatabaseOnly);
            return std::nullopt;
        }
    }
    return options;
}

QSize ParseWindowSize(const QString& text) {
    // "1024x768" splits into two parts, while "1024", "1024x768x2" or "x" do not and are refused.
    const QStringList parts = text.split(u'x');
    if (parts.size() != 2) return {};
    bool wide = false;
    bool high = false;
    const int width = parts[0].toInt(&wide);
    const int height = parts[1].toInt(&high);
    // Both sides must be whole numbers within the bounds, so "600x480" is refused for being
    // narrower than 640.
    if (!wide || !high || width < kMinWindowWidth || height < kMinWindowHeight ||
        width > kMaxWindowSide || height > kMaxWindowSide)
        return {};
    return {width, height};
}

QList<SelectStep> ParseSelectPath(const QString& path) {
    static const char* const kOrder[] = {"unit", "point", "measure", "data"};
    if (path == QLatin1String("free")) return {SelectStep{path, {}}};
    QList<SelectStep> steps;
    const QStringList parts = path.split(u'/');
    // More than four parts could not match kOrder, and this check also keeps kOrder[i] within its
    // four entries.
    if (parts.size() > 4) return {};
    for (int i = 0; i < parts.size(); ++i) {
        const qsizetype colon = parts[i].indexOf(u':');
        // The kind and the name must both be non-empty, so ":U" and "unit:" are refused; a name
        // may hold further colons after the first one.
        if (colon <= 0 || colon + 1 >= parts[i].size()) return {};
        SelectStep step{parts[i].left(colon), parts[i].mid(colon + 1)};
        // A unit's scheme, route or balancing job ends the path.
        const bool unitPart =
            i == 1 && parts.size() == 2 &&
            (step.kind == QLatin1String("scheme") || step.kind == QLatin1String("route") ||
             step.kind == QLatin1String("balancing"));
        // Each part must be the kind for its position, e.g. "unit:A/route:R" passes, but
        // "unit:A/route:R/measure:M" fails because unitPart needs exactly two parts.
        if (step.kind != QLatin1String(kOrder[i]) && !unitPart) return {};
        steps << step;
    }
    return steps;
}

std::optional<ReportKind> ReportKindNamed(const QString& name) {
    static const std::pair<const char*, ReportKind> kNames[] = {
        {"structure", ReportKind::Structure}, {"status", ReportKind::Status},
        {"data", ReportKind::Data},           {"free", ReportKind::FreeData},
        {"balancing", ReportKind::Balancing},
    };
    // Names must match exactly and are case-sensitive, so "Status" is unknown.
    for (const auto& [text, kind] : kNames)
        if (name == QLatin1String(text)) return kind;
    return std::nullopt;
}

}  // namespace tandrel::gui
