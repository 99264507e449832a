/*
 * Checks a database's consistency and builds a small two-unit plant for deletion tests. Consistent
 * visits every live record of each table. It checks that parents and linked records are live and
 * that stored counters equal the live children found through the table index. PlantTest saves a
 * new database, builds the plant, checks it and notes the log. ExpectDeletion then compares
 * counts, question, log, selection, comparisons and raw bytes before and after a deletion case.
 */
#include "support/plant_fixture.h"

#include <algorithm>

namespace tandrel::plant {

// ---- The invariant --------------------------------------------------------------

bool LiveAt(CTandrelDoc& doc, Table t, Glid glid, std::initializer_list<uint16_t> ids) {
    // Live means doc.Find returns a nonzero index for the key.
    return doc.Find(t, glid, ids) != 0;
}

// Counts index entries with nonzero flags among the group sharing the first `slots` ids under
// glid, so deleted entries still in the index are skipped. The total is narrowed to uint16_t to
// match the counters.
uint16_t LiveChildren(CTandrelDoc& doc, Table t, int slots, Glid glid,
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

::testing::AssertionResult Consistent(CTandrelDoc& doc, Consistency how) {
    std::vector<std::string> faults;
    // Faults are collected with their record index rather than stopping at the first, so one
    // failure lists them all.
    auto fault = [&](const std::string& what, uint32_t index) {
        faults.push_back(what + " at record " + std::to_string(index));
    };
    // Starts at index 1, so record 0 is never checked, skips entries whose flags are 0, and reads
    // each record's start as a RecordHeader.
    auto each = [&](Table t, auto&& fn) {
        CTableFile& tf = doc.table(t);
        for (uint32_t i = 1; i < tf.count(); ++i)
            if (tf.GetIndexEntry(i)->flags)
                fn(i, *reinterpret_cast<const RecordHeader*>(tf.GetRecord(i)));
    };
    // A unit's four counters must equal its live points, schemes, routes and balancing jobs, each
    // found with the one-slot key {unit id}.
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
        // An assigned point is looked up in the same unit, slot[0].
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
        // A link is checked only when both linkedPoint and linkedMeasure are set.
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
        // Looked up with the measure's glid and ids stored in the assignment, not with the
        // assignment's own header.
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
        // A job of the free-data unit or of a live unit passes. Otherwise it passes only if the
        // unit index still holds a deleted entry for that unit, so jobs may outlive a deleted unit
        // and only a unit that was never there counts as a fault.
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
        // A free data set has kFreeDataUnit and no point or measure, so it needs no parent.
        const bool free = h.slot[0] == kFreeDataUnit && h.slot[1] == kNoId && h.slot[2] == kNoId;
        if (!free && !LiveAt(doc, Table::Measure, h.glid, {h.slot[0], h.slot[1], h.slot[2]}))
            fault("data set without measure", i);
    });
    // Scalars and arrays need their data set, keyed by slots 0 to 2 and the data id in slot 3;
    // how.orphanedParts skips this check.
    for (Table t : {Table::Scalar, Table::Array})
        each(t, [&](uint32_t i, const RecordHeader& h) {
            if (how.orphanedParts) return;
            if (!LiveAt(doc, Table::Data, h.glid, {h.slot[0], h.slot[1], h.slot[2], h.slot[3]}))
                fault(std::string(t == Table::Scalar ? "scalar" : "array") + " without data set",
                      i);
        });
    // Only slots marked in use are checked, and the number in the message is the slot, not a
    // record.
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

void PrintTo(const DeletionCase& c, std::ostream* os) {
    *os << c.name;
}

// The database is saved before the plant is built. The plant must pass Consistent before any test
// runs, and logBefore is taken last, so NewLogLines shows only what the test itself logs.
void PlantTest::SetUp() {
    DatabaseFixture::SetUp();
    ASSERT_TRUE(SaveNewDatabase());
    glid = doc.glid();
    BuildPlant();
    ASSERT_TRUE(Consistent(doc));
    logBefore = testing::LogMessages(track());
}

void PlantTest::BuildPlant() {
    ASSERT_TRUE(AddUnit(doc, "PUMP").ok);
    ASSERT_TRUE(AddPoint(doc, 1, "A", "", kPointVibration, kChannelA).ok);
    ASSERT_TRUE(AddPoint(doc, 1, "B", "", kPointVibration, kChannelB).ok);
    ASSERT_TRUE(AddPoint(doc, 1, "T", "", kPointTemperature).ok);
    // Point B is assigned to A before sync is turned on, and A to B while it is on; sync is turned
    // off again so that M2 is added only to point A.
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
    // A balancing job for unit 1, so the unit's balancing counter is 1.
    AddBalance(glid, 1, 1, "BAL-1");

    ASSERT_TRUE(AddUnit(doc, "FAN").ok);
    ASSERT_TRUE(AddPoint(doc, 2, "P").ok);
    ASSERT_TRUE(AddMeasure(doc, 2, 1, 0, "M").ok);
    ASSERT_TRUE(AddScheme(doc, 2, "D").ok);
    ASSERT_TRUE(AssignPointsToScheme(doc, 2, 1, {1}).ok);
    ASSERT_TRUE(AddRoute(doc, 2, "W").ok);
    ASSERT_TRUE(AssignMeasureToRoute(doc, 2, 1, 1, 1).ok);
    AddDataSet(2, 1, 1, kStatusOk);
    // A free data set with no unit, point or measure; it takes a comparison slot like the others.
    AddDataSet(kFreeDataUnit, kNoId, kNoId, kStatusOk);
}

// A zero `under` means the fixture's glid. For each channel, one scalar with id 1 and two array
// blocks with ids 1 and 2 are added under the path {unit, point, measure, data id}. The measure is
// then recounted, and the data set takes the next comparison slot; the data id is returned.
uint16_t PlantTest::AddDataSet(uint16_t unit, uint16_t point, uint16_t measure, uint8_t status,
                               Glid under, int channels) {
    const Glid g = under ? under : glid;
    const uint32_t index = doc.CreateDataSet(nullptr, g, unit, point, measure);
    EXPECT_NE(index, 0u);
    auto* d = doc.table(Table::Data).Get<DataRecord>(index);
    d->hdr.status = status;
    d->channelA = 1;
    // channelB is set only when two or more channels are asked for.
    d->channelB = channels > 1;
    const uint16_t id = d->hdr.id;
    for (uint8_t ch = 0; ch < channels; ++ch) {
        ScalarRecord s{};
        s.hdr.glid = g;
        s.hdr.id = 1;
        s.hdr.qualifier = ch;
        const uint16_t path[4] = {unit, point, measure, id};
        // The path fills slot[0] to slot[3] as Consistent and the card reader expect for a part of
        // this data set.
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
    // A free data set has no measure to recount.
    if (unit != kFreeDataUnit)
        doc.RecountMeasure(doc.Find(Table::Measure, g, {unit, point, measure}));
    // Each data set added takes the next slot of comparison 0, so the plant's comparisons count
    // its data sets.
    Compare(g, unit, point, measure, id);
    return id;
}

void PlantTest::Compare(Glid g, uint16_t unit, uint16_t point, uint16_t measure, uint16_t dataSet) {
    ObjectKey key = MakeKeyFromIds(3, g, {unit, point, measure, dataSet});
    // kCompareInUse is the mark that Consistent and ComparisonEntries look for.
    key.flags = kCompareInUse;
    doc.settings().compareSlots[0][nextSlot++] = key;
}

void PlantTest::AddBalance(Glid g, uint16_t unit, uint16_t id, const std::string& name) {
    // A zeroed byte image leaves every field not set here at 0.
    std::vector<uint8_t> image(sizeof(BalanceRecord), 0);
    auto& b = *reinterpret_cast<BalanceRecord*>(image.data());
    b.hdr.glid = g;
    b.hdr.slot[0] = unit;
    b.hdr.id = id;
    WriteText(b.name, name);
    ASSERT_NE(doc.table(Table::Balance).AppendRecord(image.data()), 0u);
    // The unit is recounted only when it exists, so a job for a missing unit leaves counters
    // alone.
    if (const uint32_t u = doc.Find(Table::Unit, g, {unit})) doc.RecountUnit(u);
}

uint32_t PlantTest::LiveCount(Table t) {
    uint32_t n = 0;
    CTableFile& tf = doc.table(t);
    // Skips index 0 and counts entries with nonzero flags, the same rule Consistent uses.
    for (uint32_t i = 1; i < tf.count(); ++i) n += tf.GetIndexEntry(i)->flags ? 1 : 0;
    return n;
}

std::vector<uint32_t> PlantTest::LiveCounts() {
    std::vector<uint32_t> counts;
    // One count per table in table order, so two results subtract table by table.
    for (int t = 0; t < kTableCount; ++t) counts.push_back(LiveCount(static_cast<Table>(t)));
    return counts;
}

int PlantTest::ComparisonEntries() {
    int n = 0;
    for (const auto& slot : doc.settings().compareSlots[0])
        n += (slot.flags & kCompareInUse) ? 1 : 0;
    return n;
}

std::vector<std::string> PlantTest::NewLogLines() {
    const auto all = testing::LogMessages(track());
    // Returns the messages after the first logBefore.size(), taken at the end of SetUp.
    return std::vector<std::string>(all.begin() + static_cast<long>(logBefore.size()), all.end());
}

PlantTest::Snapshot PlantTest::TakeSnapshot() {
    // Copies every record, index 0 and deleted ones included, as recordSize raw bytes.
    Snapshot all(kTableCount);
    for (int t = 0; t < kTableCount; ++t) {
        CTableFile& tf = doc.table(static_cast<Table>(t));
        for (uint32_t i = 0; i < tf.count(); ++i) {
            const uint8_t* rec = tf.GetRecord(i);
            all[t].emplace_back(rec, rec + tf.recordSize());
        }
    }
    return all;
}

// Treats a record's first byte as its live mark. A record live before and not live now must keep
// every other byte as it was; one that changed is reported as, say, "Point #3".
std::vector<std::string> PlantTest::RemovedAndRewritten(const Snapshot& before) {
    std::vector<std::string> out;
    for (int t = 0; t < kTableCount; ++t) {
        CTableFile& tf = doc.table(static_cast<Table>(t));
        for (uint32_t i = 1; i < before[t].size() && i < tf.count(); ++i) {
            const std::vector<uint8_t>& was = before[t][i];
            const uint8_t* now = tf.GetRecord(i);
            // Only records that went from live to deleted are compared.
            if (!was[0] || now[0]) continue;
            if (!std::equal(was.begin() + 1, was.end(), now + 1))
                out.push_back(std::string(kTables[t].name) + " #" + std::to_string(i));
        }
    }
    return out;
}

EditResult PlantTest::ExpectDeletion(const DeletionCase& c) {
    const auto before = LiveCounts();
    const Snapshot bytesBefore = TakeSnapshot();
    std::vector<std::string> asked;
    // The confirm callback answers yes and records each question, so the case must ask exactly
    // one: the text of c.question.
    const EditResult r = c.run(doc, [&](const std::string& q) {
        asked.push_back(q);
        return true;
    });
    EXPECT_TRUE(r.ok) << r.error;
    // Returns at once on failure so the later checks do not add a flood of follow-on failures.
    if (!r.ok) return r;
    EXPECT_EQ(asked, std::vector<std::string>{LoadString(c.question)});
    const auto after = LiveCounts();
    for (int t = 0; t < kTableCount; ++t) {
        const auto it = c.removed.find(static_cast<Table>(t));
        // A table not listed in c.removed must lose nothing, both by live count and in r.removed.
        const uint32_t expected = it == c.removed.end() ? 0 : it->second;
        EXPECT_EQ(before[t] - after[t], expected) << kTables[t].name;
        EXPECT_EQ(r.removed[t], expected) << kTables[t].name;
    }
    EXPECT_EQ(NewLogLines(), std::vector<std::string>{c.logLine});
    EXPECT_EQ(r.select.kind, c.selectKind);
    // No ids means no selection is expected; otherwise only the listed leading ids are compared.
    if (c.selectIds.empty()) {
        EXPECT_TRUE(r.select.empty());
    }
    for (size_t k = 0; k < c.selectIds.size(); ++k) EXPECT_EQ(r.select.key.ids[k], c.selectIds[k]);
    EXPECT_EQ(ComparisonEntries(), c.comparisonsLeft);
    EXPECT_TRUE(doc.IsModified());
    // What goes keeps its counters, links and everything else as they were.
    EXPECT_EQ(RemovedAndRewritten(bytesBefore), std::vector<std::string>{});
    return r;
}

void PlantTest::Reopen() {
    // Saving before Close keeps the changes in the file that is opened again.
    ASSERT_TRUE(doc.Save()) << doc.LastError();
    doc.Close();
    ASSERT_TRUE(doc.Open(path)) << doc.LastError();
}

}  // namespace tandrel::plant
