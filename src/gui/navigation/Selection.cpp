#include "navigation/Selection.h"

#include "common/RibbonLayout.h"
#include "storage/Database.h"
#include "storage/RecordText.h"
#include "storage/SchemeRecords.h"
#include "storage/StructureRecords.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel::gui {
namespace {

// The name field of the live record with these IDs; "" when there is none.
template <typename Record>
std::string NameOf(CTandrelDoc& doc, Table table, Glid glid, std::initializer_list<uint16_t> ids) {
    const uint32_t index = doc.Find(table, glid, ids);
    if (!index) return {};
    const Record* record = doc.table(table).Get<Record>(index);
    return record ? ReadText(record->name) : std::string();
}

unsigned long long Hex(Glid glid) {
    return static_cast<unsigned long long>(glid);
}

}  // namespace

int ContextCategoryFor(uint16_t kind, const ObjectKey& key, bool databaseLoaded, int current) {
    switch (kind) {
        case kNodeFreeDataRoot:
            return category::kFreeData;
        case kNodeUnit:
        case kNodeBalanceGroup:
            return category::kUnit;
        case kNodeSchemeGroup:
        case kNodeScheme:
        case kNodeSchemePoint:
            return category::kScheme;
        case kNodePointGroup:
        case kNodePoint:
            return category::kPoint;
        case kNodeMeasure:
        case kNodeComparison:
            return category::kMeasure;
        case kNodeDataSet:
        case kNodeFreeDataSet:
            return key.ids[0] == kFreeDataUnit ? category::kFreeData : category::kData;
        case kNodeComparisonEntry:
            return category::kData;
        case kNodeRouteGroup:
        case kNodeRoute:
        case kNodeRoutePoint:
        case kNodeRouteMeasure:
            return category::kRoute;
        case kNodeBalance:
        case kNodeFreeBalance:
            return category::kBalancing;
        default:
            return databaseLoaded ? category::kDatabase : current;
    }
}

unsigned KindNameId(uint16_t kind) {
    switch (kind) {
        case kNodeHiddenData:
            return str::kKindHiddenData;
        case kNodeAnalysisRoot:
            return str::kKindAnalysis;
        case kNodeComparison:
            return str::kKindComparison;
        case kNodeComparisonEntry:
            return str::kKindComparisonEntry;
        case kNodeFreeDataRoot:
            return str::kKindFreeDataRoot;
        case kNodeFreeDataSet:
            return str::kKindFreeDataSet;
        case kNodeFreeBalance:
            return str::kKindFreeBalance;
        case kNodeUnit:
            return str::kKindUnit;
        case kNodeSchemeGroup:
            return str::kKindSchemeGroup;
        case kNodeScheme:
            return str::kKindScheme;
        case kNodeSchemePoint:
            return str::kKindSchemePoint;
        case kNodePointGroup:
            return str::kKindPointGroup;
        case kNodePoint:
            return str::kKindPoint;
        case kNodeMeasure:
            return str::kKindMeasure;
        case kNodeDataSet:
            return str::kKindDataSet;
        case kNodeRouteGroup:
            return str::kKindRouteGroup;
        case kNodeRoute:
            return str::kKindRoute;
        case kNodeRoutePoint:
            return str::kKindRoutePoint;
        case kNodeRouteMeasure:
            return str::kKindRouteMeasure;
        case kNodeBalanceGroup:
            return str::kKindBalanceGroup;
        case kNodeBalance:
            return str::kKindBalance;
        default:
            return str::kKindDatabase;
    }
}

std::string SelectionLogLine(CTandrelDoc& doc, const ObjectAddress& a) {
    const Glid g = a.key.glid;
    const uint16_t* id = a.key.ids;
    auto unit = [&] { return NameOf<UnitRecord>(doc, Table::Unit, g, {id[0]}); };
    auto point = [&] { return NameOf<PointRecord>(doc, Table::Point, g, {id[0], id[1]}); };
    auto route = [&](uint16_t routeId) {
        return NameOf<RouteRecord>(doc, Table::Route, g, {id[0], routeId});
    };
    auto unitLine = [&](const char* what) {
        return FormatText("Select node %s '%s', GLID=0x%016llx, ID=0x%04x", what, unit().c_str(),
                          Hex(g), id[0]);
    };
    switch (a.kind) {
        case kNodeFreeDataRoot:
            return "Select node ALL FREE DATA";
        case kNodeUnit:
            return unitLine("AGREGAT");
        case kNodePointGroup:
            return unitLine("ALL POINTS AGREGAT");
        case kNodeSchemeGroup:
            return unitLine("ALL SCHEMS AGREGAT");
        case kNodeRouteGroup:
            return unitLine("ALL WAYS AGREGAT");
        case kNodeBalanceGroup:
            return unitLine("ALL BALANCES AGREGAT");
        case kNodeScheme:
            return FormatText("Select node SCHEM '%s/%s', GLID=0x%016llx, ID=0x%04x/0x%04x",
                              unit().c_str(),
                              NameOf<SchemRecord>(doc, Table::Schem, g, {id[0], id[1]}).c_str(),
                              Hex(g), id[0], id[1]);
        case kNodeRoute:
            return FormatText("Select node WAY '%s/%s', GLID=0x%016llx, ID=0x%04x/0x%04x",
                              unit().c_str(), route(id[1]).c_str(), Hex(g), id[0], id[1]);
        case kNodeBalance:
            return FormatText("Select node BALANCE '%s/%s', GLID=0x%016llx, ID=0x%04x/0x%04x",
                              unit().c_str(),
                              NameOf<BalanceRecord>(doc, Table::Balance, g, {id[0], id[1]}).c_str(),
                              Hex(g), id[0], id[1]);
        case kNodeFreeBalance:
            return FormatText("Select node FREE BALANCE '%s', GLID=0x%016llx, ID=0x%04x/0x%04x",
                              NameOf<BalanceRecord>(doc, Table::Balance, g, {id[0], id[1]}).c_str(),
                              Hex(g), id[0], id[1]);
        case kNodePoint:
            return FormatText("Select node POINT '%s/%s', GLID=0x%016llx, ID=0x%04x/0x%04x",
                              unit().c_str(), point().c_str(), Hex(g), id[0], id[1]);
        case kNodeSchemePoint:
            return FormatText(
                "Select node POINT '%s/%s' IN SCHEM '%s', GLID=0x%016llx, ID point=0x%04x/0x%04x,"
                "  ID schem=0x%04x/0x%04x",
                unit().c_str(), NameOf<PointRecord>(doc, Table::Point, g, {id[0], id[2]}).c_str(),
                NameOf<SchemRecord>(doc, Table::Schem, g, {id[0], id[1]}).c_str(), Hex(g), id[0],
                id[2], id[0], id[1]);
        case kNodeRoutePoint:
            return FormatText(
                "Select node POINT '%s/%s' IN WAY '%s', GLID=0x%016llx, ID point=0x%04x/0x%04x,"
                "  ID way=0x%04x/0x%04x",
                unit().c_str(), point().c_str(), route(a.secondary).c_str(), Hex(g), id[0], id[1],
                id[0], a.secondary);
        case kNodeMeasure:
            return FormatText(
                "Select node MEASURE '%s/%s/%s', GLID=0x%016llx, ID=0x%04x/0x%04x/0x%04x",
                unit().c_str(), point().c_str(),
                NameOf<MeasureRecord>(doc, Table::Measure, g, {id[0], id[1], id[2]}).c_str(),
                Hex(g), id[0], id[1], id[2]);
        case kNodeRouteMeasure:
            return FormatText(
                "Select node MEASURE '%s/%s/%s' IN WAY '%s', GLID=0x%016llx, ID "
                "measure=0x%04x/0x%04x/0x%04x,  ID way=0x%04x/0x%04x",
                unit().c_str(), point().c_str(),
                NameOf<MeasureRecord>(doc, Table::Measure, g, {id[0], id[1], id[2]}).c_str(),
                route(a.secondary).c_str(), Hex(g), id[0], id[1], id[2], id[0], a.secondary);
        case kNodeComparisonEntry:
            return "Select node COMPARE DATA";
        case kNodeComparison:
            return FormatText("Select node COMPARE %u", unsigned{id[0]});
        default:
            return {};
    }
}

}  // namespace tandrel::gui
