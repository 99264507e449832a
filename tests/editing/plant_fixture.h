#pragma once
// A saved database with a small plant in it, shared by the copy, deletion and
// data deletion tests, and the one rule every change must leave standing:
// every live record's parent is live and every counter equals the live
// children it counts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "editing/DataStatus.h"
#include "editing/StructureEditing.h"
#include "platform/Clock.h"
#include "settings/ProgramSettings.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/RecordText.h"
#include "storage/SchemeRecords.h"
#include "strings/StringTable.h"
#include "support/test_support.h"

namespace tandrel::plant {

// ---- The invariant --------------------------------------------------------------

inline bool LiveAt(CTandrelDoc& doc, Table t, Glid glid, std::initializer_list<uint16_t> ids) {
    return doc.Find(t, glid, ids) != 0;
}

inline uint16_t LiveChildren(CTandrelDoc& doc, Table t, int slots, Glid glid,
                             std::initializer_list<uint16_t> ids) {
    ObjectKey key;
    key.glid = glid;
    int k = 0;
    for (uint16_t id : ids) key.ids[k++] = id;
    uint32_t n = 0;
    CTableFile& tf = doc.table(t);
    tf.ForEachInGroup(slots, key, [&](uint32_t i) {
        if (tf.GetIndexEntry(i)->flags) ++n;
    });
    return static_cast<uint16_t>(n);
}

struct Consistency {
    // Comparison slots are purged at the end of a cascade, not step by step.
    bool comparisons = true;
};

// Every live record's parent (and every object a live record names) is live,
// and every counter equals the live children. Balancing jobs of a deleted
// unit are the one thing a deletion leaves on purpose: an upload of the unit
// finds them again.
inline ::testing::AssertionResult Consistent(CTandrelDoc& doc, Consistency how = {}) {
    std::vector<std::string> faults;
    auto fault = [&](const std::string& what, uint32_t index) {
        faults.push_back(what + " at record " + std::to_string(index));
    };
    auto each = [&](Table t, auto&& fn) {
        CTableFile& tf = doc.table(t);
        for (uint32_t i = 1; i < tf.count(); ++i)
            if (tf.GetIndexEntry(i)->flags)
                fn(i, *reinterpret_cast<const RecordHeader*>(tf.GetRecord(i)));
    };
    each(Table::Unit, [&](uint32_t i, const RecordHeader& h) {
        const auto& u = *doc.table(Table::Unit).Get<UnitRecord>(i);
        if (u.pointCount != LiveChildren(doc, Table::Point, 1, h.glid, {h.id}))
            fault("unit point counter", i);
        if (u.schemeCount != LiveChildren(doc, Table::Schem, 1, h.glid, {h.id}))
            fault("unit scheme counter", i);
        if (u.routeCount != LiveChildren(doc, Table::Route, 1, h.glid, {h.id}))
            fault("unit route counter", i);
        if (u.balanceCount != LiveChildren(doc, Table::Balance, 1, h.glid, {h.id}))
            fault("unit balancing counter", i);
    });
    each(Table::Point, [&](uint32_t i, const RecordHeader& h) {
        const auto& p = *doc.table(Table::Point).Get<PointRecord>(i);
        if (!LiveAt(doc, Table::Unit, h.glid, {h.slot[0]})) fault("point without unit", i);
        if (p.assignedPoint != kNoId &&
            !LiveAt(doc, Table::Point, h.glid, {h.slot[0], p.assignedPoint}))
            fault("point assigned to a deleted point", i);
        if (p.measureCount != LiveChildren(doc, Table::Measure, 2, h.glid, {h.slot[0], h.id}))
            fault("point measure counter", i);
    });
    each(Table::Measure, [&](uint32_t i, const RecordHeader& h) {
        const auto& m = *doc.table(Table::Measure).Get<MeasureRecord>(i);
        if (!LiveAt(doc, Table::Point, h.glid, {h.slot[0], h.slot[1]}))
            fault("measure without point", i);
        if (m.linkedPoint != kNoId && m.linkedMeasure != kNoId &&
            !LiveAt(doc, Table::Measure, h.glid, {h.slot[0], m.linkedPoint, m.linkedMeasure}))
            fault("measure linked to a deleted measure", i);
        if (m.dataSetCount !=
            LiveChildren(doc, Table::Data, 3, h.glid, {h.slot[0], h.slot[1], h.id}))
            fault("measure data counter", i);
    });
    each(Table::Route, [&](uint32_t i, const RecordHeader& h) {
        if (!LiveAt(doc, Table::Unit, h.glid, {h.slot[0]})) fault("route without unit", i);
        if (doc.table(Table::Route).Get<RouteRecord>(i)->assignmentCount !=
            LiveChildren(doc, Table::MeasureInRoute, 2, h.glid, {h.slot[0], h.id}))
            fault("route counter", i);
    });
    each(Table::MeasureInRoute, [&](uint32_t i, const RecordHeader& h) {
        const auto& a = *doc.table(Table::MeasureInRoute).Get<MeasureInRouteRecord>(i);
        if (!LiveAt(doc, Table::Route, h.glid, {h.slot[0], h.slot[1]}))
            fault("assignment without route", i);
        if (!LiveAt(doc, Table::Measure, a.measureGlid,
                    {a.measureUnit, a.measurePoint, a.measureId}))
            fault("assignment of a deleted measure", i);
    });
    each(Table::Schem, [&](uint32_t i, const RecordHeader& h) {
        if (!LiveAt(doc, Table::Unit, h.glid, {h.slot[0]})) fault("scheme without unit", i);
        if (doc.table(Table::Schem).Get<SchemRecord>(i)->placementCount !=
            LiveChildren(doc, Table::PointInSchem, 2, h.glid, {h.slot[0], h.id}))
            fault("scheme counter", i);
    });
    each(Table::PointInSchem, [&](uint32_t i, const RecordHeader& h) {
        if (!LiveAt(doc, Table::Schem, h.glid, {h.slot[0], h.slot[1]}))
            fault("placement without scheme", i);
        if (!LiveAt(doc, Table::Point, h.glid, {h.slot[0], h.id}))
            fault("placement of a deleted point", i);
    });
    each(Table::Balance, [&](uint32_t i, const RecordHeader& h) {
        if (h.slot[0] == kFreeDataUnit || LiveAt(doc, Table::Unit, h.glid, {h.slot[0]})) return;
        CTableFile& units = doc.table(Table::Unit);
        bool deletedUnit = false;
        for (uint32_t u = 1; u < units.count(); ++u) {
            const IndexEntry* e = units.GetIndexEntry(u);
            deletedUnit = deletedUnit || (!e->flags && e->glid == h.glid && e->ids[0] == h.slot[0]);
        }
        if (!deletedUnit) fault("balancing job without unit", i);
    });
    each(Table::Data, [&](uint32_t i, const RecordHeader& h) {
        const bool free = h.slot[0] == kFreeDataUnit && h.slot[1] == kNoId && h.slot[2] == kNoId;
        if (!free && !LiveAt(doc, Table::Measure, h.glid, {h.slot[0], h.slot[1], h.slot[2]}))
            fault("data set without measure", i);
    });
    for (Table t : {Table::Scalar, Table::Array})
        each(t, [&](uint32_t i, const RecordHeader& h) {
            if (!LiveAt(doc, Table::Data, h.glid, {h.slot[0], h.slot[1], h.slot[2], h.slot[3]}))
                fault(std::string(t == Table::Scalar ? "scalar" : "array") + " without data set",
                      i);
        });
    if (how.comparisons)
        for (int c = 0; c < kComparisonCount; ++c)
            for (int s = 0; s < kComparisonSlots; ++s) {
                ObjectKey key = doc.settings().compareSlots[c][s];
                if (!(key.flags & kCompareInUse)) continue;
                if (!LiveAt(doc, Table::Data, key.glid,
                            {key.ids[0], key.ids[1], key.ids[2], key.ids[3]}))
                    fault("comparison " + std::to_string(c) + " slot of a deleted data set",
                          static_cast<uint32_t>(s));
            }
    if (faults.empty()) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    for (const auto& f : faults) failure << f << "; ";
    return failure;
}

// ---- The plant --------------------------------------------------------------------

inline constexpr int64_t kT0 = 1765000000;

// What the log has said since the database was made: the message of every
// entry, the date cut off.
inline std::vector<std::string> LogMessages(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto tab = line.find('\t');
        if (tab != std::string::npos) out.push_back(line.substr(tab + 1));
    }
    return out;
}

// Two units of the database's own GLID:
//   PUMP (unit 1): points A (1, vibration, channel A), B (2, vibration,
//   channel B, assigned to A) and T (3, temperature); measures A/M1 (1),
//   A/M2 (2), B/M1 (1, the linked twin of A/M1); scheme S1 (1) placing A and
//   B; route R1 (1) taking A/M1 and B/M1, route R2 (2) taking A/M1; two data
//   sets on A/M1, one on A/M2 and one on B/M1, each with one scalar per
//   channel and two arrays per channel; a balancing job (1).
//   FAN (unit 2): point P (1) with measure M (1) and one data set; route W (1)
//   taking it; scheme D (1) placing P.
// And one free data set. Comparison 0 holds every data set.
// One deletion command and what it must leave: the question asked, the log
// line, the live records it removes per table, the node selected afterwards
// (empty ids with kind 0: nothing selected) and the comparison entries left.
struct DeletionCase {
    std::string name;
    std::function<EditResult(CTandrelDoc&, const Confirm&)> run;
    unsigned question;
    std::string logLine;
    std::map<Table, uint32_t> removed;
    uint16_t selectKind;
    std::vector<uint16_t> selectIds;
    int comparisonsLeft;  // right after the command
};

inline void PrintTo(const DeletionCase& c, std::ostream* os) {
    *os << c.name;
}

class PlantTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TANDREL_CONFIG_DIR", dir.path().c_str(), 1);
        Settings().Reset();
        SetLanguage(Language::English);
        doc.NewDatabase();
        ASSERT_TRUE(doc.SaveAs(path)) << doc.LastError();
        glid = doc.glid();
        BuildPlant();
        ASSERT_TRUE(Consistent(doc));
        logBefore = LogMessages(track());
    }

    void BuildPlant() {
        ASSERT_TRUE(AddUnit(doc, "PUMP").ok);
        ASSERT_TRUE(AddPoint(doc, 1, "A", "", kPointVibration, kChannelA).ok);
        ASSERT_TRUE(AddPoint(doc, 1, "B", "", kPointVibration, kChannelB).ok);
        ASSERT_TRUE(AddPoint(doc, 1, "T", "", kPointTemperature).ok);
        Point(1, 2).assignedPoint = 1;
        doc.settings().syncLinkedMeasures = 1;
        Point(1, 1).assignedPoint = 2;
        ASSERT_TRUE(AddMeasure(doc, 1, 1, 0, "M1").ok);  // and its twin B/M1
        doc.settings().syncLinkedMeasures = 0;
        ASSERT_TRUE(AddMeasure(doc, 1, 1, 0, "M2").ok);
        ASSERT_TRUE(AddScheme(doc, 1, "S1").ok);
        ASSERT_TRUE(AssignPointsToScheme(doc, 1, 1, {1, 2}).ok);
        ASSERT_TRUE(AddRoute(doc, 1, "R1").ok);
        ASSERT_TRUE(AddRoute(doc, 1, "R2").ok);
        ASSERT_TRUE(AssignMeasureToRoute(doc, 1, 1, 1, 1).ok);
        ASSERT_TRUE(AssignMeasureToRoute(doc, 1, 1, 2, 1).ok);
        ASSERT_TRUE(AssignMeasureToRoute(doc, 1, 2, 1, 1).ok);
        AddDataSet(1, 1, 1, kStatusWarning);
        clock.advance(60);
        AddDataSet(1, 1, 1, kStatusOk);
        AddDataSet(1, 1, 2, kStatusAlarm);
        AddDataSet(1, 2, 1, kStatusOk);
        AddBalance(glid, 1, 1, "BAL-1");

        ASSERT_TRUE(AddUnit(doc, "FAN").ok);
        ASSERT_TRUE(AddPoint(doc, 2, "P").ok);
        ASSERT_TRUE(AddMeasure(doc, 2, 1, 0, "M").ok);
        ASSERT_TRUE(AddScheme(doc, 2, "D").ok);
        ASSERT_TRUE(AssignPointsToScheme(doc, 2, 1, {1}).ok);
        ASSERT_TRUE(AddRoute(doc, 2, "W").ok);
        ASSERT_TRUE(AssignMeasureToRoute(doc, 2, 1, 1, 1).ok);
        AddDataSet(2, 1, 1, kStatusOk);
        AddDataSet(kFreeDataUnit, kNoId, kNoId, kStatusOk);
    }

    // A data set of a measure with one scalar and two arrays per channel,
    // counted in its measure and placed into comparison 0.
    uint16_t AddDataSet(uint16_t unit, uint16_t point, uint16_t measure, uint8_t status,
                        Glid under = 0, int channels = 2) {
        const Glid g = under ? under : glid;
        const uint32_t index = doc.CreateDataSet(nullptr, g, unit, point, measure);
        EXPECT_NE(index, 0u);
        auto* d = doc.table(Table::Data).Get<DataRecord>(index);
        d->hdr.status = status;
        d->channelA = 1;
        d->channelB = channels > 1;
        const uint16_t id = d->hdr.id;
        for (uint8_t ch = 0; ch < channels; ++ch) {
            ScalarRecord s{};
            s.hdr.glid = g;
            s.hdr.id = 1;
            s.hdr.qualifier = ch;
            const uint16_t path[4] = {unit, point, measure, id};
            std::memcpy(s.hdr.slot, path, sizeof path);
            EXPECT_NE(doc.table(Table::Scalar).AppendRecord(&s), 0u);
            for (uint16_t block = 0; block < 2; ++block) {
                ArrayRecord a{};
                a.hdr.glid = g;
                a.hdr.id = static_cast<uint16_t>(1 + block);
                a.hdr.qualifier = ch;
                std::memcpy(a.hdr.slot, path, sizeof path);
                a.setBlockNumber(block);
                EXPECT_NE(doc.table(Table::Array).AppendRecord(&a), 0u);
            }
        }
        if (unit != kFreeDataUnit)
            doc.RecountMeasure(doc.Find(Table::Measure, g, {unit, point, measure}));
        Compare(g, unit, point, measure, id);
        return id;
    }

    void Compare(Glid g, uint16_t unit, uint16_t point, uint16_t measure, uint16_t dataSet) {
        ObjectKey key = MakeKeyFromIds(3, g, {unit, point, measure, dataSet});
        key.flags = kCompareInUse;
        doc.settings().compareSlots[0][nextSlot++] = key;
    }

    void AddBalance(Glid g, uint16_t unit, uint16_t id, const std::string& name) {
        std::vector<uint8_t> image(sizeof(BalanceRecord), 0);
        auto& b = *reinterpret_cast<BalanceRecord*>(image.data());
        b.hdr.glid = g;
        b.hdr.slot[0] = unit;
        b.hdr.id = id;
        WriteText(b.name, name);
        ASSERT_NE(doc.table(Table::Balance).AppendRecord(image.data()), 0u);
        if (const uint32_t u = doc.Find(Table::Unit, g, {unit})) doc.RecountUnit(u);
    }

    PointRecord& Point(uint16_t unit, uint16_t point) {
        return *doc.table(Table::Point)
                    .Get<PointRecord>(doc.Find(Table::Point, glid, {unit, point}));
    }
    MeasureRecord& Measure(uint16_t unit, uint16_t point, uint16_t measure) {
        return *doc.table(Table::Measure)
                    .Get<MeasureRecord>(doc.Find(Table::Measure, glid, {unit, point, measure}));
    }
    template <typename R>
    R& Rec(Table t, std::initializer_list<uint16_t> ids, Glid g = 0) {
        return *doc.table(t).Get<R>(doc.Find(t, g ? g : glid, ids));
    }
    bool Live(Table t, std::initializer_list<uint16_t> ids, Glid g = 0) {
        return doc.Find(t, g ? g : glid, ids) != 0;
    }
    uint32_t LiveCount(Table t) {
        uint32_t n = 0;
        CTableFile& tf = doc.table(t);
        for (uint32_t i = 1; i < tf.count(); ++i) n += tf.GetIndexEntry(i)->flags ? 1 : 0;
        return n;
    }
    std::vector<uint32_t> LiveCounts() {
        std::vector<uint32_t> counts;
        for (int t = 0; t < kTableCount; ++t) counts.push_back(LiveCount(static_cast<Table>(t)));
        return counts;
    }
    int ComparisonEntries() {
        int n = 0;
        for (const auto& slot : doc.settings().compareSlots[0])
            n += (slot.flags & kCompareInUse) ? 1 : 0;
        return n;
    }

    // The statuses of every measure, point and unit, rolled up from the data.
    void RecomputeAll() { RollUpStatuses(doc); }

    std::string track() const { return dir.file("plant.track"); }
    // The messages logged since the plant was built.
    std::vector<std::string> NewLogLines() {
        const auto all = LogMessages(track());
        return std::vector<std::string>(all.begin() + static_cast<long>(logBefore.size()),
                                        all.end());
    }

    // Runs a deletion case, answering its question Yes, and checks what it
    // asked, removed, logged, selected and left in the comparisons.
    EditResult ExpectDeletion(const DeletionCase& c) {
        const auto before = LiveCounts();
        std::vector<std::string> asked;
        const EditResult r = c.run(doc, [&](const std::string& q) {
            asked.push_back(q);
            return true;
        });
        EXPECT_TRUE(r.ok) << r.error;
        if (!r.ok) return r;
        EXPECT_EQ(asked, std::vector<std::string>{LoadString(c.question)});
        const auto after = LiveCounts();
        for (int t = 0; t < kTableCount; ++t) {
            const auto it = c.removed.find(static_cast<Table>(t));
            const uint32_t expected = it == c.removed.end() ? 0 : it->second;
            EXPECT_EQ(before[t] - after[t], expected) << kTables[t].name;
            EXPECT_EQ(r.removed[t], expected) << kTables[t].name;
        }
        EXPECT_EQ(NewLogLines(), std::vector<std::string>{c.logLine});
        EXPECT_EQ(r.select.kind, c.selectKind);
        if (c.selectIds.empty()) {
            EXPECT_TRUE(r.select.empty());
        }
        for (size_t k = 0; k < c.selectIds.size(); ++k)
            EXPECT_EQ(r.select.key.ids[k], c.selectIds[k]);
        EXPECT_EQ(ComparisonEntries(), c.comparisonsLeft);
        EXPECT_TRUE(doc.IsModified());
        return r;
    }

    // Saves, closes and opens the database again.
    void Reopen() {
        ASSERT_TRUE(doc.Save()) << doc.LastError();
        doc.Close();
        ASSERT_TRUE(doc.Open(path)) << doc.LastError();
    }

    testing::TempDir dir;
    std::string path = dir.file("plant.tdf");
    ScopedClockOverride clock{kT0};
    CTandrelDoc doc;
    Glid glid = 0;
    int nextSlot = 0;
    std::vector<std::string> logBefore;
};

}  // namespace tandrel::plant
