// tandrel-cli load-routes: the desktop's "To load routes" with every loadable
// route ticked, or only the routes named, and the card folder standing in
// for the detected instrument.
#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Commands.h"
#include "editing/DocumentRules.h"
#include "editing/StructureEditing.h"
#include "instrument/CardFiles.h"
#include "instrument/Detection.h"
#include "instrument/LoadRoutes.h"
#include "storage/Database.h"
#include "storage/RecordText.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel::cli {
namespace {

struct RouteName {
    uint16_t unit;
    uint16_t route;
};

RouteName ParseRouteName(const std::string& text) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos)
        throw UsageError("a route is named UNIT/ROUTE by its IDs, not '" + text + "'");
    return {ParseId(text.substr(0, slash), "UNIT"), ParseId(text.substr(slash + 1), "ROUTE")};
}

// The checked items for the named routes, in the list's display order, as
// the dialog walks them; empty with *error set when a name does not fit.
std::vector<LoadItem> NamedItems(CTandrelDoc& doc, const std::vector<LoadableUnit>& list,
                                 const std::vector<RouteName>& names, std::string& error) {
    std::vector<ObjectKey> wanted;
    for (const RouteName& n : names) {
        const uint32_t unitIndex = FindUnit(doc, n.unit);
        if (!unitIndex) {
            error = FormatText(LoadString(str::kNoSuchUnit).c_str(), unsigned{n.unit});
            return {};
        }
        const auto* unit = doc.table(Table::Unit).Get<UnitRecord>(unitIndex);
        const Glid glid = unit->hdr.glid;
        const std::string unitName = ReadText(unit->name);
        const uint32_t routeIndex = doc.Find(Table::Route, glid, {n.unit, n.route});
        if (!routeIndex) {
            error = FormatText(LoadString(str::kNoSuchRoute).c_str(), unitName.c_str(),
                               unsigned{n.route});
            return {};
        }
        if (!IsRouteLoadable(doc, glid, n.unit, n.route)) {
            const auto* route = doc.table(Table::Route).Get<RouteRecord>(routeIndex);
            error = FormatText(LoadString(str::kLoadRouteNotLoadable).c_str(), unitName.c_str(),
                               ReadText(route->name).c_str());
            return {};
        }
        wanted.push_back(MakeKeyFromIds(1, glid, {n.unit, n.route}));
    }
    std::vector<LoadItem> items;
    for (const LoadItem& item : AllRoutesOf(list))
        if (std::find(wanted.begin(), wanted.end(), item.key) != wanted.end())
            items.push_back(item);
    return items;
}

}  // namespace

int RunLoadRoutes(const Arguments& args, std::ostream& out, std::ostream& err) {
    std::vector<RouteName> names;
    for (size_t i = 2; i < args.positional().size(); ++i)
        names.push_back(ParseRouteName(args.at(i)));

    // The folder stands in for the detected instrument: without a card there
    // the desktop would have no instrument to load into.
    const std::string& folder = args.at(1);
    const std::string root = CardRoot(folder);
    if (folder.empty() || !IsInstrumentCard(root)) {
        err << LoadString(str::kLoadNoInstrument) << "\n"
            << FormatText(LoadString(str::kLoadNotACard).c_str(), folder.c_str()) << "\n";
        return kExitFailed;
    }

    CTandrelDoc doc;

    ApplyProgramRules(doc);
    if (!doc.Open(args.at(0))) {
        err << doc.LastError() << "\n";
        return kExitFailed;
    }
    const std::vector<LoadableUnit> list = FillRouteList(doc);
    std::vector<LoadItem> items;
    if (names.empty()) {
        items = AllRoutesOf(list);
        if (items.empty()) {
            err << LoadString(str::kLoadNothingToLoad) << "\n";
            doc.Close();
            return kExitFailed;
        }
    } else {
        std::string error;
        items = NamedItems(doc, list, names, error);
        if (!error.empty()) {
            err << error << "\n";
            doc.Close();
            return kExitFailed;
        }
    }

    const LoadRoutesResult result = LoadRoutesCommand(doc, root, items);
    doc.Close();
    if (!result.ok) {
        err << result.error << "\n";
        return kExitFailed;
    }
    out << result.text;
    return kExitOk;
}

}  // namespace tandrel::cli
