// The walk over the ticked units of the list, what follows the merges (the
// order of the data sets, counters, statuses, the log line) and the report.
#include <algorithm>
#include <numeric>
#include <vector>

#include "editing/DataStatus.h"
#include "editing/StructureEditing.h"
#include "instrument/Upload.h"
#include "instrument/UploadDetail.h"
#include "storage/DataRecords.h"
#include "storage/SchemeRecords.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {
namespace {

using upload_detail::Recording;
using upload_detail::StampOrder;

constexpr const char* kUploadLogLine = "Download data from device(ARVEN-2)";

// Report texts of one kind of object: added, modified.
struct ObjectTexts {
    unsigned added, modified;
};
constexpr ObjectTexts kUnitTexts{316, 846};
constexpr ObjectTexts kPointTexts{317, 847};
constexpr ObjectTexts kMeasureTexts{321, 848};
constexpr ObjectTexts kRouteTexts{322, 852};
constexpr ObjectTexts kDataSetTexts{323, 849};
constexpr ObjectTexts kBalancingTexts{845, 854};

// The totals lines: label and counter, in report order.
struct TotalLine {
    unsigned label;
    int counter;
};
constexpr TotalLine kTotals[] = {
    {326, kUploadUnits},    {329, kUploadPoints},      {330, kUploadMeasures},
    {331, kUploadDataSets}, {332, kUploadScalars},     {333, kUploadArrays},
    {334, kUploadRoutes},   {335, kUploadAssignments}, {782, kUploadBalances},
};

struct DamageLine {
    UploadDamage kind;
    unsigned text;
};
constexpr DamageLine kDamageLines[] = {
    {UploadDamage::BadId, str::kUploadDamageBadId},
    {UploadDamage::MeasureWithoutPoint, str::kUploadDamageMeasure},
    {UploadDamage::AssignmentWithoutTarget, str::kUploadDamageAssignment},
    {UploadDamage::DataWithoutMeasure, str::kUploadDamageData},
    {UploadDamage::DataWithoutId, str::kUploadDamageDataId},
    {UploadDamage::ScalarWithoutData, str::kUploadDamageScalar},
    {UploadDamage::ArrayWithoutData, str::kUploadDamageArray},
    {UploadDamage::ArrayOutOfRange, str::kUploadDamageBlock},
};

std::string S(unsigned id) {
    return LoadString(id);
}

void Line(std::string& text, const std::string& line) {
    text += line;
    text += "\r\n";
}

const char* Said(const ObjectTexts& texts, int outcome, std::string& hold) {
    hold = S(outcome == 1 ? texts.added : texts.modified);
    return hold.c_str();
}

ObjectKey UnitGroup(const UploadUnit& u) {
    ObjectKey key;
    key.glid = u.key.glid;
    key.ids[0] = u.key.ids[0];
    return key;
}

std::vector<uint32_t> LiveRecords(CTableFile& table, const ObjectKey& unitKey) {
    std::vector<uint32_t> out;
    table.ForEachInGroup(1, unitKey, [&](uint32_t i) {
        if (table.GetIndexEntry(i)->flags) out.push_back(i);
    });
    return out;
}

}  // namespace

UploadResult CLoadToDatabase::MergeIntoDatabase() {
    Impl& im = *m_impl;
    im.StartMerge();
    UploadResult& result = im.result;
    std::string& report = result.report;
    const std::string uploading = S(str::kUploadingText);
    im.Progress(0, uploading);

    // One step for every record examined: the records of the files that are
    // merged, once for every item of the list.
    uint64_t records = 0;
    for (CardFile f :
         {CardFile::Arrays, CardFile::Scalars, CardFile::Data, CardFile::Points, CardFile::Measures,
          CardFile::RouteMeasures, CardFile::Balance, CardFile::Routes})
        records += im.card(f).count();
    uint64_t items = 0;
    for (const UploadUnit& u : m_units)
        items += 1 + (u.isFreeData() ? 0 : u.hasData) + u.hasBalancing;
    const uint64_t total = std::max<uint64_t>(1, records * items);
    uint64_t examined = 0;
    int shown = 0;
    auto step = [&] {
        const int percent = static_cast<int>(std::min<uint64_t>(100, ++examined * 100 / total));
        if (percent != shown) im.Progress(shown = percent, uploading);
    };
    std::string a, b;  // hold the loaded texts while they are formatted

    auto mergeUnit = [&](const UploadUnit& u) {
        const int outcome = MergeUnit(u.cardIndex);
        if (outcome)
            Line(report, FormatText("%s '%s'", Said(kUnitTexts, outcome, a), im.unitName.c_str()));
    };

    auto mergeData = [&](const UploadUnit& u) {
        const ObjectKey unitKey = UnitGroup(u);
        const std::string train = S(str::kTrain), point = S(str::kPoint);
        if (!u.isFreeData()) {
            mergeUnit(u);
            for (uint32_t i : LiveRecords(im.card(CardFile::Points), unitKey)) {
                step();
                if (const int outcome = MergePoint(i))
                    Line(report,
                         FormatText("%s '%s' [%s '%s']", Said(kPointTexts, outcome, a),
                                    im.pointName.c_str(), train.c_str(), im.unitName.c_str()));
                if (im.stopped) return;
            }
            for (uint32_t i : LiveRecords(im.card(CardFile::Measures), unitKey)) {
                step();
                if (const int outcome = MergeMeasure(i))
                    Line(report,
                         FormatText("%s '%s' [%s '%s'/%s '%s']", Said(kMeasureTexts, outcome, a),
                                    im.measureName.c_str(), train.c_str(), im.unitName.c_str(),
                                    point.c_str(), im.pointName.c_str()));
                if (im.stopped) return;
            }
            for (uint32_t i : LiveRecords(im.card(CardFile::Routes), unitKey)) {
                step();
                if (const int outcome = MergeRoute(i))
                    Line(report,
                         FormatText("%s '%s' [%s '%s']", Said(kRouteTexts, outcome, a),
                                    im.routeName.c_str(), train.c_str(), im.unitName.c_str()));
                if (im.stopped) return;
            }
            for (uint32_t i : LiveRecords(im.card(CardFile::RouteMeasures), unitKey)) {
                step();
                MergeAssignment(i);
                if (im.stopped) return;
            }
        }
        const std::string measure = S(str::kMeasure), freeData = S(str::kFreeData);
        CTableFile& data = im.card(CardFile::Data);
        for (uint32_t i : LiveRecords(data, unitKey)) {
            step();
            const RecordHeader h = *data.Get<RecordHeader>(i);
            if (!im.InWindow(h.stamp)) {
                ++result.skippedDataSets;
                im.leftOut.insert(
                    {h.glid, {h.slot[0], h.slot[1], h.slot[2], h.id}, StampOrder(h.stamp)});
                continue;
            }
            const int outcome = MergeDataSet(i);
            if (outcome && im.dataSetIsFree)
                Line(report, FormatText("%s '%s' [%s]", Said(kDataSetTexts, outcome, a),
                                        im.dataSetLabel.c_str(), freeData.c_str()));
            else if (outcome)
                Line(report,
                     FormatText("%s '%s' [%s '%s'/%s '%s'/%s '%s']",
                                Said(kDataSetTexts, outcome, a), im.dataSetLabel.c_str(),
                                train.c_str(), im.unitName.c_str(), point.c_str(),
                                im.pointName.c_str(), measure.c_str(), im.measureName.c_str()));
            if (im.stopped) return;
        }
        for (uint32_t i : LiveRecords(im.card(CardFile::Scalars), unitKey)) {
            step();
            MergeScalar(i);
            if (im.stopped) return;
        }
        for (uint32_t i : LiveRecords(im.card(CardFile::Arrays), unitKey)) {
            step();
            MergeArray(i);
            if (im.stopped) return;
        }
    };

    auto mergeBalancing = [&](const UploadUnit& u) {
        if (!u.isFreeData()) mergeUnit(u);
        if (im.stopped) return;
        CTableFile& jobs = im.card(CardFile::Balance);
        for (uint32_t i : LiveRecords(jobs, UnitGroup(u))) {
            step();
            if (!im.InWindow(jobs.Get<RecordHeader>(i)->stamp)) {
                ++result.skippedBalancing;
                continue;
            }
            const int outcome = MergeBalancing(i);
            if (!outcome) continue;
            const std::string owner =
                u.isFreeData() ? S(str::kFreeData) : S(str::kTrain) + " '" + im.unitName + "'";
            Line(report, FormatText("%s '%s' [%s]", Said(kBalancingTexts, outcome, a),
                                    im.balanceName.c_str(), owner.c_str()));
            if (im.stopped) return;
        }
    };

    for (const UploadUnit& u : m_units) {
        if (u.hasData && u.takeData) mergeData(u);
        if (im.stopped) break;
        if (u.hasBalancing && u.takeBalancing) mergeBalancing(u);
        if (im.stopped) break;
    }
    im.Progress(100, uploading);

    // What follows every merge, also one that stopped half-way: the order of
    // the data sets, the counters and the statuses agree with the records.
    const auto sum = [](const UploadCounts& c) { return std::accumulate(c.begin(), c.end(), 0u); };
    const bool dataTouched = result.added[kUploadDataSets] + result.changed[kUploadDataSets] != 0;
    if (dataTouched)
        SortDataSetsByTime(
            im.doc, [&](int percent, const std::string& text) { im.Progress(percent, text); });
    if (sum(result.added) + sum(result.changed) != 0) {
        im.doc.RecomputeAfterLoad();
        for (uint32_t route : im.touchedRoutes) RecountRoute(im.doc, route);
        RollUpStatuses(im.doc);
        im.doc.SetModified();
    }

    Line(report, "");
    for (const TotalLine& t : kTotals) {
        const std::string label = S(t.label), added = S(str::kAddedWord),
                          changed = S(str::kChangedWord);
        std::string line =
            FormatText("%s: %s - %u, %s - %u", label.c_str(), added.c_str(),
                       result.added[t.counter], changed.c_str(), result.changed[t.counter]);
        if (t.counter == kUploadDataSets || t.counter == kUploadBalances) {
            const bool data = t.counter == kUploadDataSets;
            b = S(data ? str::kSkippedDataText : str::kSkippedBalancingText);
            line += FormatText(", %s - %u", b.c_str(),
                               data ? result.skippedDataSets : result.skippedBalancing);
        }
        Line(report, line);
    }

    // What the card held that did not hold together, and why data are missing.
    const bool damaged =
        std::any_of(result.damaged.begin(), result.damaged.end(), [](uint32_t n) { return n; });
    if (!m_cardNotes.empty() || !im.notes.empty() || damaged || im.stopped) {
        Line(report, "");
        for (const std::string& note : m_cardNotes) Line(report, note);
        for (const std::string& note : im.notes) Line(report, note);
        if (damaged) {
            Line(report, S(str::kUploadDamageHeading));
            for (const DamageLine& d : kDamageLines)
                if (const uint32_t n = result.damage(d.kind))
                    Line(report, "  " + FormatText(S(d.text).c_str(), n));
        }
        if (im.stopped) Line(report, result.error);
    }

    im.doc.Log(kUploadLogLine, 1);
    im.Progress(101, "");
    result.ok = !im.stopped;
    return result;
}

}  // namespace tandrel
