// The walk over the ticked units of the list, what follows the merges (the
// order of the data sets, counters, statuses, the log line) and the report.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "editing/DataStatus.h"
#include "editing/ProjectedStatus.h"
#include "editing/StructureEditing.h"
#include "instrument/Upload.h"
#include "instrument/UploadDetail.h"
#include "instrument/UploadSpace.h"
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

namespace upload_detail {

// Makes what was written to the files durable; best effort, as at a table's
// close. Each file waits for its own writes and the disk's cache flush, so
// the files are synced side by side, while this thread does `meanwhile`: the
// upload waits about as long as for the largest of them rather than for all
// of them in a row.
void SyncFiles(const std::vector<std::string>& paths, const std::function<void()>& meanwhile) {
    const auto sync = [](const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        ::fsync(fd);
        ::close(fd);
    };
    std::vector<std::thread> threads;
    size_t k = 0;
    try {
        for (; k < paths.size(); ++k) threads.emplace_back(sync, paths[k]);
    } catch (const std::system_error&) {
        // No thread to spare: the rest are synced here, one after the other.
    }
    if (meanwhile) meanwhile();
    for (; k < paths.size(); ++k) sync(paths[k]);
    for (std::thread& t : threads) t.join();
}

void Writeback::Start(const std::string& path) {
    const auto start = [](const std::string& file) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        ::close(fd);
    };
    try {
        m_threads.emplace_back(start, path);
    } catch (const std::system_error&) {
        start(path);  // no thread to spare: here, then
    }
}

void Writeback::Wait() {
    for (std::thread& t : m_threads) t.join();
    m_threads.clear();
}

}  // namespace upload_detail

// Room on the database's disk for everything the ticked items could add:
// every record of theirs on the card, as a database record and an index entry.
bool CLoadToDatabase::ReserveRoom(UploadSpace& space) {
    Impl& im = *m_impl;
    std::array<uint64_t, kTableCount> records{};
    auto count = [&](CardFile f, Table t, const ObjectKey& unitKey) {
        records[static_cast<int>(t)] += LiveRecords(im.card(f), unitKey).size();
    };
    for (const UploadUnit& u : m_units) {
        const ObjectKey unitKey = UnitGroup(u);
        const bool data = u.hasData && u.takeData, balancing = u.hasBalancing && u.takeBalancing;
        if ((data || balancing) && !u.isFreeData()) ++records[static_cast<int>(Table::Unit)];
        if (data) {
            count(CardFile::Points, Table::Point, unitKey);
            count(CardFile::Measures, Table::Measure, unitKey);
            count(CardFile::Routes, Table::Route, unitKey);
            count(CardFile::RouteMeasures, Table::MeasureInRoute, unitKey);
            count(CardFile::Data, Table::Data, unitKey);
            count(CardFile::Scalars, Table::Scalar, unitKey);
            count(CardFile::Arrays, Table::Array, unitKey);
        }
        if (balancing) count(CardFile::Balance, Table::Balance, unitKey);
    }
    std::vector<UploadSpace::Want> wants;
    for (int t = 0; t < kTableCount; ++t) {
        if (!records[t]) continue;
        const Table table = static_cast<Table>(t);
        const std::string& path = im.doc.tableFileName(table);
        wants.push_back({path, records[t] * im.doc.table(table).recordSize(), false});
        // The index grows when the table closes, after the merge: its room stays reserved.
        wants.push_back({path + "_index", records[t] * sizeof(IndexEntry), true});
    }
    // The queues hold at most as many new records: made room for once.
    const std::pair<upload_detail::Queue*, Table> queues[] = {
        {&im.newArrays, Table::Array}, {&im.newScalars, Table::Scalar}, {&im.newData, Table::Data}};
    for (const auto& [queue, table] : queues) {
        const uint64_t n = records[static_cast<int>(table)];
        uint64_t bytes = n * queue->size;
        // Arrays and scalars are held only until a run of them is appended.
        if (queue != &im.newData) {
            bytes = std::min<uint64_t>(bytes, upload_detail::kRunBytes);
            queue->at.Reserve(bytes / queue->size + 1);
        }
        queue->images.reserve(bytes);
    }
    std::string where;
    int error = 0;
    if (space.Reserve(wants, where, error)) return true;
    uint64_t bytes = 0;
    for (const auto& w : wants) bytes += w.bytes;
    im.result.error = FormatText(S(str::kUploadNoRoom).c_str(), where.c_str(),
                                 static_cast<unsigned long long>(bytes), std::strerror(error));
    return false;
}

UploadResult CLoadToDatabase::MergeIntoDatabase() {
    Impl& im = *m_impl;
    im.StartMerge();
    UploadResult& result = im.result;
    // The report's lines; those of new data sets are kept apart until the
    // data sets are written.
    std::vector<std::string> lines;
    const std::string uploading = S(str::kUploadingText);
    im.Progress(0, uploading);

    // Before anything changes: room for all that may come. A disk without it
    // refuses the upload, and the database stays as it was.
    UploadSpace space;
    if (!ReserveRoom(space)) {
        result.refused = true;
        result.report = result.error + "\r\n";
        im.Progress(101, "");
        return result;
    }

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
    std::string a;  // holds the loaded texts while they are formatted

    auto mergeUnit = [&](const UploadUnit& u) {
        const int outcome = MergeUnit(u.cardIndex);
        if (outcome)
            lines.push_back(
                FormatText("%s '%s'", Said(kUnitTexts, outcome, a), im.unitName.c_str()));
    };

    auto mergeData = [&](const UploadUnit& u) {
        const ObjectKey unitKey = UnitGroup(u);
        const std::string train = S(str::kTrain), point = S(str::kPoint);
        if (!u.isFreeData()) {
            mergeUnit(u);
            for (uint32_t i : LiveRecords(im.card(CardFile::Points), unitKey)) {
                step();
                if (const int outcome = MergePoint(i))
                    lines.push_back(FormatText("%s '%s' [%s '%s']", Said(kPointTexts, outcome, a),
                                               im.pointName.c_str(), train.c_str(),
                                               im.unitName.c_str()));
                if (im.stopped) return;
            }
            for (uint32_t i : LiveRecords(im.card(CardFile::Measures), unitKey)) {
                step();
                if (const int outcome = MergeMeasure(i))
                    lines.push_back(
                        FormatText("%s '%s' [%s '%s'/%s '%s']", Said(kMeasureTexts, outcome, a),
                                   im.measureName.c_str(), train.c_str(), im.unitName.c_str(),
                                   point.c_str(), im.pointName.c_str()));
                if (im.stopped) return;
            }
            for (uint32_t i : LiveRecords(im.card(CardFile::Routes), unitKey)) {
                step();
                if (const int outcome = MergeRoute(i))
                    lines.push_back(FormatText("%s '%s' [%s '%s']", Said(kRouteTexts, outcome, a),
                                               im.routeName.c_str(), train.c_str(),
                                               im.unitName.c_str()));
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
                lines.push_back(FormatText("%s '%s' [%s]", Said(kDataSetTexts, outcome, a),
                                           im.dataSetLabel.c_str(), freeData.c_str()));
            else if (outcome)
                lines.push_back(FormatText(
                    "%s '%s' [%s '%s'/%s '%s'/%s '%s']", Said(kDataSetTexts, outcome, a),
                    im.dataSetLabel.c_str(), train.c_str(), im.unitName.c_str(), point.c_str(),
                    im.pointName.c_str(), measure.c_str(), im.measureName.c_str()));
            if (outcome == 1 && im.lastQueuedData != SIZE_MAX)
                im.newDataLine[im.lastQueuedData] = lines.size() - 1;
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
            lines.push_back(FormatText("%s '%s' [%s]", Said(kBalancingTexts, outcome, a),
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

    // The new records, arrays first and data sets last (see AppendQueued). The
    // data sets come in order of recording time; when none is older than the
    // last one stored, the table stays in order without moving a record.
    if (im.stopped || !im.AppendQueued())
        for (size_t line : im.newDataLine)
            if (line != SIZE_MAX) lines[line].clear();  // those data sets never came
    im.Progress(100, uploading);

    // What follows every merge, also one that stopped half-way: the order of
    // the data sets, the counters and the statuses agree with the records.
    // The order is looked at even when nothing new came: an upload stopped
    // between its appends and its sort left the table out of order.
    if (!im.stopped) {
        std::string unsorted;
        SortDataSetsByTime(
            im.doc, [&](int percent, const std::string& text) { im.Progress(percent, text); },
            &unsorted);
        if (!unsorted.empty()) im.notes.push_back(unsorted);
    }
    if (im.structureChanged) {
        im.doc.RecomputeAfterLoad();
        for (uint32_t route : im.touchedRoutes) RecountRoute(im.doc, route);
        RollUpStatuses(im.doc);
    } else {
        // The statuses of these measures, their points and units are rolled
        // up by the projection below, which has the last word on them.
        for (uint32_t m : im.touchedMeasures) im.doc.RecountMeasure(m);
    }
    // The instrument judged each level by itself; where the levels are
    // heading shows only from the database's history.
    for (uint32_t m : im.touchedMeasures) ApplyProjectedStatuses(im.doc, m);
    const auto sum = [](const UploadCounts& c) { return std::accumulate(c.begin(), c.end(), 0u); };
    std::vector<std::string> paths;
    if (sum(result.added) + sum(result.changed) != 0 || im.structureChanged) {
        im.doc.SetModified();
        // One sync for the whole upload: the tables are on the disk before it
        // is reported as done. Structure (and its counters) changes rarely;
        // the data tables change with every upload.
        for (int t = 0; t < kTableCount; ++t) {
            const Table table = static_cast<Table>(t);
            if (im.structureChanged || table == Table::Data || table == Table::Scalar ||
                table == Table::Array || table == Table::Measure || table == Table::Point ||
                table == Table::Unit)
                paths.push_back(im.doc.tableFileName(table));
        }
    }
    // The room that no append took is given back while the disk works.
    im.writeback.Wait();
    upload_detail::SyncFiles(paths, [&] { space.Release(); });

    std::string& report = result.report;
    for (const std::string& line : lines)
        if (!line.empty()) Line(report, line);
    Line(report, "");
    for (const TotalLine& t : kTotals) {
        const std::string label = S(t.label), added = S(str::kAddedWord),
                          changed = S(str::kChangedWord);
        std::string line =
            FormatText("%s: %s - %u, %s - %u", label.c_str(), added.c_str(),
                       result.added[t.counter], changed.c_str(), result.changed[t.counter]);
        if (t.counter == kUploadDataSets || t.counter == kUploadBalances) {
            const bool data = t.counter == kUploadDataSets;
            a = S(data ? str::kSkippedDataText : str::kSkippedBalancingText);
            line += FormatText(", %s - %u", a.c_str(),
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
