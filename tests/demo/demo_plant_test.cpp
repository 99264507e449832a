// The demo plant as an analyst and the user guide meet it: made twice it
// holds the same recordings and the same balancing job, whatever GLID each
// new database drew, and what it says about its machines fits them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "analysis/AnalysisLoading.h"
#include "analysis/DataExport.h"
#include "analysis/SchemeDisplay.h"
#include "demo/DemoRecordings.h"
#include "platform/Clock.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/RecordText.h"
#include "storage/SchemeRecords.h"
#include "storage/StructureRecords.h"
#include "support/database_fixture.h"

namespace tandrel {
namespace {

// 2 March 2026, 09:00, the guide's day. The GLID of a new database counts
// the seconds of its making; the rounds are dated by the day alone.
constexpr int64_t kDay = 1772442000;

class DemoPlantTest : public testing::SettingsFixture {
  protected:
    void Make(CTandrelDoc& doc, const std::string& name, int64_t at) {
        ScopedClockOverride clock(at);
        demo::DemoDatabase made;
        ASSERT_TRUE(demo::WriteDemoDatabase(doc, dir.file(name), made)) << made.error;
    }

    // Every recording as the data export writes it, in table order.
    static std::vector<std::string> Exported(CTandrelDoc& doc) {
        std::vector<std::string> texts;
        CTableFile& data = doc.table(Table::Data);
        for (uint32_t i = 1; i < data.count(); ++i) {
            if (!data.Get<DataRecord>(i)->hdr.valid) continue;
            DrawState s;
            const uint32_t one[] = {i};
            LoadRecordings(doc, one, s);
            texts.push_back(DataText(s, &doc));
        }
        return texts;
    }

    static uint16_t PointId(CTandrelDoc& doc, uint16_t unit, const std::string& name) {
        CTableFile& points = doc.table(Table::Point);
        for (uint32_t i = 1; i < points.count(); ++i) {
            const auto* p = points.Get<PointRecord>(i);
            if (p->hdr.valid && p->hdr.slot[0] == unit && ReadText(p->name) == name)
                return p->hdr.id;
        }
        return 0;
    }
};

TEST_F(DemoPlantTest, MadeTwiceItHoldsTheSameRecordingsAndJob) {
    CTandrelDoc first, second;
    Make(first, "first.tdf", kDay);
    Make(second, "second.tdf", kDay + 7);
    ASSERT_NE(first.glid(), second.glid()) << "the two databases are to differ in their GLID";

    const std::vector<std::string> a = Exported(first), b = Exported(second);
    ASSERT_GT(a.size(), 100u);
    ASSERT_EQ(a.size(), b.size());
    std::vector<size_t> differing;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) differing.push_back(i + 1);
    EXPECT_TRUE(differing.empty())
        << differing.size() << " recordings differ, the first " << differing.front() << ":\n"
        << a[differing.front() - 1].substr(0, 1500);

    CTableFile& jobs1 = first.table(Table::Balance);
    CTableFile& jobs2 = second.table(Table::Balance);
    ASSERT_EQ(jobs1.count(), jobs2.count());
    ASSERT_GT(jobs1.count(), 1u);
    for (uint32_t i = 1; i < jobs1.count(); ++i) {
        // Everything but the GLID the record carries.
        auto job = std::make_unique<BalanceRecord>(*jobs2.Get<BalanceRecord>(i));
        job->hdr.glid = jobs1.Get<BalanceRecord>(i)->hdr.glid;
        EXPECT_EQ(std::memcmp(job.get(), jobs1.Get<BalanceRecord>(i), sizeof *job), 0)
            << "balancing job " << i;
    }
}

TEST_F(DemoPlantTest, WhatItSaysFitsTheMachines) {
    CTandrelDoc doc;
    Make(doc, "demo.tdf", kDay);

    // The fan's balancing job measures at the fan's own bearings, and each
    // measuring point reads as its point: bearing and direction.
    CTableFile& jobs = doc.table(Table::Balance);
    ASSERT_EQ(jobs.count(), 2u);
    const auto* job = jobs.Get<BalanceRecord>(1);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(job->pointInUse[k]);
        const uint32_t index =
            doc.Find(Table::Point, doc.glid(), {job->hdr.slot[0], job->attachedPoint[k]});
        ASSERT_NE(index, 0u);
        const auto* point = doc.table(Table::Point).Get<PointRecord>(index);
        EXPECT_EQ(ReadText(job->pointDescription[k]), ReadText(point->description));
        EXPECT_EQ(job->pointDirection[k], point->direction);
        EXPECT_TRUE(ReadText(point->description).starts_with("Fan ")) << ReadText(point->name);
        EXPECT_NE(ReadText(job->planeDescription[k]).find("impeller"), std::string::npos);
    }

    // The gearbox's input shaft bearing is measured along the shaft at the
    // input end, beside its vertical point, not at the output end.
    const uint16_t gear = 4;
    const uint16_t inputV = PointId(doc, gear, "IDE-V"), inputA = PointId(doc, gear, "IDE-A"),
                   output = PointId(doc, gear, "ODE-H");
    ASSERT_NE(inputA, 0);
    CTableFile& schemes = doc.table(Table::Schem);
    bool seen = false;
    for (uint32_t s = 1; s < schemes.count(); ++s) {
        if (schemes.Get<SchemRecord>(s)->hdr.slot[0] != gear) continue;
        int x[3] = {-1, -1, -1};
        for (const SchemePlacement& sp : PlacementsOf(doc, s)) {
            const uint16_t id = sp.pointId;
            const int at = PositionOf(sp.record).anchorX;
            if (id == inputV) x[0] = at;
            if (id == inputA) x[1] = at;
            if (id == output) x[2] = at;
        }
        ASSERT_GE(x[1], 0);
        EXPECT_LT(std::abs(x[1] - x[0]), std::abs(x[1] - x[2]))
            << "IDE-A at " << x[1] << ", IDE-V at " << x[0] << ", ODE-H at " << x[2];
        seen = true;
    }
    EXPECT_TRUE(seen);
}

// The compressor's synchronous waveform (the typical measure: 256 samples
// over 2 revolutions) shows the shaft turning twice, as strong as the
// amplitude/phase measure of the same round at the same bearing says.
TEST_F(DemoPlantTest, TheSynchronousWaveformShowsTheShaft) {
    CTandrelDoc doc;
    Make(doc, "demo.tdf", kDay);
    std::vector<const DataRecord*> waveforms, harmonics;
    CTableFile& data = doc.table(Table::Data);
    for (uint32_t i = 1; i < data.count(); ++i) {
        const auto* d = data.Get<DataRecord>(i);
        if (!d->hdr.valid) continue;
        if (ReadText(d->designation) == "SWH-D") waveforms.push_back(d);
        if (ReadText(d->designation) == "SA1-D" && d->hdr.slot[0] == 3) harmonics.push_back(d);
    }
    ASSERT_FALSE(waveforms.empty());
    ASSERT_EQ(waveforms.size(), harmonics.size()) << "one of each a round";
    for (size_t r = 0; r < waveforms.size(); ++r) {
        SCOPED_TRACE(r + 1);
        ASSERT_EQ(harmonics[r]->hdr.slot[1], waveforms[r]->hdr.slot[1]) << "the same bearing";
        DrawState s;
        const uint32_t one[] = {doc.Find(Table::Data, doc.glid(),
                                         {waveforms[r]->hdr.slot[0], waveforms[r]->hdr.slot[1],
                                          waveforms[r]->hdr.slot[2], waveforms[r]->hdr.id})};
        LoadRecordings(doc, one, s);
        ASSERT_EQ(s.itemCount(), 1);
        const AnalysisItem& item = s.items[0];
        EXPECT_DOUBLE_EQ(item.x1, 2.0) << "revolutions";
        ASSERT_EQ(item.count, 256);
        std::vector<double> x(item.samplesOf(0).begin(), item.samplesOf(0).end());
        // The running speed's sine, turning twice from the first sample to the last.
        double cc = 0, ss = 0, cs = 0, xc = 0, xs = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            const double w = 4.0 * 3.141592653589793 * static_cast<double>(i) / 255.0;
            cc += std::cos(w) * std::cos(w);
            ss += std::sin(w) * std::sin(w);
            cs += std::cos(w) * std::sin(w);
            xc += x[i] * std::cos(w);
            xs += x[i] * std::sin(w);
        }
        const double det = cc * ss - cs * cs;
        const double shaft = std::hypot((xc * ss - xs * cs) / det, (xs * cc - xc * cs) / det);
        const double expected = harmonics[r]->result[0].value[0];  // 1x, peak, as recorded
        EXPECT_NEAR(shaft, expected, 0.15 * expected);
    }
}

}  // namespace
}  // namespace tandrel
