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
#include "support/database_fixture.h"
#include "support/test_support.h"

namespace tandrel::plant {

// ---- The invariant --------------------------------------------------------------

bool LiveAt(CTandrelDoc& doc, Table t, Glid glid, std::initializer_list<uint16_t> ids);

uint16_t LiveChildren(CTandrelDoc& doc, Table t, int slots, Glid glid,
                      std::initializer_list<uint16_t> ids);

struct Consistency {
    // Comparison slots are purged at the end of a cascade, not step by step.
    bool comparisons = true;
    // Scalars and arrays whose data set never came, as an upload that stopped
    // leaves them: nothing finds them from a data set.
    bool orphanedParts = false;
};

// Every live record's parent (and every object a live record names) is live,
// and every counter equals the live children. Balancing jobs of a deleted
// unit are the one thing a deletion leaves on purpose: an upload of the unit
// finds them again.
::testing::AssertionResult Consistent(CTandrelDoc& doc, Consistency how = {});

// ---- The plant --------------------------------------------------------------------

inline constexpr int64_t kT0 = 1765000000;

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

void PrintTo(const DeletionCase& c, std::ostream* os);

class PlantTest : public testing::DatabaseFixture {
  protected:
    void SetUp() override;

    void BuildPlant();

    // A data set of a measure with one scalar and two arrays per channel,
    // counted in its measure and placed into comparison 0.
    uint16_t AddDataSet(uint16_t unit, uint16_t point, uint16_t measure, uint8_t status,
                        Glid under = 0, int channels = 2);

    void Compare(Glid g, uint16_t unit, uint16_t point, uint16_t measure, uint16_t dataSet);

    void AddBalance(Glid g, uint16_t unit, uint16_t id, const std::string& name);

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
    uint32_t LiveCount(Table t);
    std::vector<uint32_t> LiveCounts();
    int ComparisonEntries();

    // The statuses of every measure, point and unit, rolled up from the data.
    void RecomputeAll() { RollUpStatuses(doc); }

    std::string track() const { return dir.file("plant.track"); }
    // The messages logged since the plant was built.
    std::vector<std::string> NewLogLines();

    // Runs a deletion case, answering its question Yes, and checks what it
    // asked, removed, logged, selected and left in the comparisons, and that
    // the records it removed changed in nothing but their valid flag.
    EditResult ExpectDeletion(const DeletionCase& c);

    // The bytes of every record of every table, by table and index.
    using Snapshot = std::vector<std::vector<std::vector<uint8_t>>>;
    Snapshot TakeSnapshot();
    // The records that were live in `before` and are deleted now but differ
    // from what they were in more than their valid flag, as "table #index".
    std::vector<std::string> RemovedAndRewritten(const Snapshot& before);

    // Saves, closes and opens the database again.
    void Reopen();

    std::string path = dir.file("plant.tdf");
    ScopedClockOverride clock{kT0};
    Glid glid = 0;
    int nextSlot = 0;
    std::vector<std::string> logBefore;
};

}  // namespace tandrel::plant
