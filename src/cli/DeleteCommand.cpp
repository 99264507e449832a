// tandrel-cli delete: the delete commands of the desktop program, with their
// cascades. The confirmation that the desktop asks is answered Yes.
#include <ostream>
#include <string>

#include "Commands.h"
#include "editing/DataDeletion.h"
#include "editing/DocumentRules.h"
#include "editing/SavedChange.h"
#include "editing/StructureEditing.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/RecordText.h"
#include "strings/StringTable.h"

namespace tandrel::cli {
namespace {

struct ObjectKind {
    const char* word;
    size_t positionalCount;  // the database path and the kind included
};

constexpr ObjectKind kKinds[] = {
    {"unit", 3}, {"point", 4}, {"measure", 5}, {"route", 4}, {"data", 6},
};

// How the records that went along with the object are named, in the order
// in which they are listed.
struct TableWord {
    Table table;
    const char* word;
};
constexpr TableWord kTableWords[] = {
    {Table::Schem, "schemes"},
    {Table::PointInSchem, "points on schemes"},
    {Table::Point, "points"},
    {Table::Measure, "measures"},
    {Table::Data, "data sets"},
    {Table::Scalar, "scalars"},
    {Table::Array, "arrays"},
    {Table::Route, "routes"},
    {Table::MeasureInRoute, "route assignments"},
};

std::string NameOf(CTandrelDoc& doc, Table t, uint32_t index) {
    if (!index) return "?";
    const uint8_t* rec = doc.table(t).GetRecord(index);
    const size_t offset =
        t == Table::Unit ? offsetof(UnitRecord, name) : offsetof(PointRecord, name);
    return ReadText(reinterpret_cast<const char*>(rec + offset), kNameSize);
}

// "PUMP-01/MDE-H/Msr00001" for the IDs that name live objects.
std::string PathOf(CTandrelDoc& doc, uint16_t unit, const uint16_t* ids, size_t depth) {
    const uint32_t unitIndex = FindUnit(doc, unit);
    if (!unitIndex) return unit == kFreeDataUnit ? "free data" : "?";
    const Glid glid = doc.table(Table::Unit).Get<UnitRecord>(unitIndex)->hdr.glid;
    std::string path = NameOf(doc, Table::Unit, unitIndex);
    if (depth >= 1)
        path += "/" + NameOf(doc, Table::Point, doc.Find(Table::Point, glid, {unit, ids[0]}));
    if (depth >= 2)
        path += "/" +
                NameOf(doc, Table::Measure, doc.Find(Table::Measure, glid, {unit, ids[0], ids[1]}));
    return path;
}

}  // namespace

int RunDelete(const Arguments& args, std::ostream& out, std::ostream& err) {
    const std::string& word = args.at(1);
    const ObjectKind* kind = nullptr;
    for (const auto& k : kKinds)
        if (word == k.word) kind = &k;
    if (!kind)
        throw UsageError("unknown object '" + word + "': unit, point, measure, route or data");
    if (args.positional().size() != kind->positionalCount)
        throw UsageError("wrong number of arguments for '" + word + "'");
    const char* names[] = {"UNIT", "POINT", "MEASURE", "DATASET"};
    const bool isRoute = word == "route";
    uint16_t ids[4] = {};
    for (size_t k = 2; k < kind->positionalCount; ++k)
        ids[k - 2] = ParseId(args.at(k), isRoute && k == 3 ? "ROUTE" : names[k - 2]);
    const uint16_t unit = ids[0];

    CTandrelDoc document;
    ApplyProgramRules(document);
    std::string what;
    Table own = Table::Unit;
    // A deletion only clears flags in place: it appends nothing.
    const SavedChange done = MakeSavedChange(document, args.at(0), {}, [&](CTandrelDoc& doc) {
        if (word == "unit") {
            what =
                FormatText("train %u '%s'", unsigned{unit}, PathOf(doc, unit, ids + 1, 0).c_str());
            return DeleteUnit(doc, unit);
        }
        if (word == "point") {
            own = Table::Point;
            what = FormatText("point %u/%u '%s'", unsigned{unit}, unsigned{ids[1]},
                              PathOf(doc, unit, ids + 1, 1).c_str());
            return DeletePoint(doc, unit, ids[1]);
        }
        if (word == "measure") {
            own = Table::Measure;
            what = FormatText("measure %u/%u/%u '%s'", unsigned{unit}, unsigned{ids[1]},
                              unsigned{ids[2]}, PathOf(doc, unit, ids + 1, 2).c_str());
            return DeleteMeasure(doc, unit, ids[1], ids[2]);
        }
        if (isRoute) {
            own = Table::Route;
            const uint32_t unitIndex = FindUnit(doc, unit);
            const Glid glid =
                unitIndex ? doc.table(Table::Unit).Get<UnitRecord>(unitIndex)->hdr.glid : 0;
            what = FormatText(
                "route %u/%u '%s/%s'", unsigned{unit}, unsigned{ids[1]},
                PathOf(doc, unit, ids + 1, 0).c_str(),
                NameOf(doc, Table::Route, doc.Find(Table::Route, glid, {unit, ids[1]})).c_str());
            return DeleteRoute(doc, unit, ids[1]);
        }
        own = Table::Data;
        what =
            FormatText("data set %u/%u/%u/%u of '%s'", unsigned{unit}, unsigned{ids[1]},
                       unsigned{ids[2]}, unsigned{ids[3]}, PathOf(doc, unit, ids + 1, 2).c_str());
        return DeleteDataSet(doc, unit, ids[1], ids[2], ids[3]);
    });
    const EditResult& r = done.result;
    if (!r.ok) {
        // Nothing was changed.
        err << r.error << "\n";
        return kExitFailed;
    }
    out << "Deleted " << what << "\n";
    for (const auto& tw : kTableWords) {
        uint32_t n = r.removed[static_cast<int>(tw.table)];
        if (tw.table == own && n > 0) --n;  // the object itself
        if (n) out << "  " << tw.word << ": " << n << "\n";
    }
    if (!done.warning.empty()) err << done.warning << "\n";
    return kExitOk;
}

}  // namespace tandrel::cli
