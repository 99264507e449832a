#include "demo/DemoRecordings.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "editing/DataStatus.h"
#include "instrument/LoadRoutes.h"
#include "instrument/Upload.h"
#include "platform/Clock.h"
#include "platform/FileIo.h"
#include "sim/Simulator.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/FloatValue.h"
#include "storage/RecordText.h"
#include "storage/StructureRecords.h"

namespace tandrel::demo {
namespace {

constexpr unsigned kRounds = 8;  // weekly rounds
constexpr uint64_t kSeed = 2026;

bool IsOverallVelocity(const MeasureRecord& m) {
    return m.hdr.valid && m.descriptor.measureType == kMeasureOverall &&
           m.descriptor.quantity == kQuantityVelocity;
}

float RoundTo2Digits(float v) {
    if (!(v > 0)) return v;
    const float scale = std::pow(10.0f, std::floor(std::log10(v)) - 1);
    return std::round(v / scale) * scale;
}

// Alarm levels of the overall velocity measures, set as an engineer does
// after the first rounds: relative to each machine's own healthy level
// (attention at 1.6, warning at 2.5, alarm at 3.5 times its first reading),
// then the stored results evaluated again against them.
void SetBaselineAlarms(CTandrelDoc& doc) {
    CTableFile& measures = doc.table(Table::Measure);
    CTableFile& data = doc.table(Table::Data);
    for (uint32_t i = 1; i < measures.count(); ++i) {
        const auto* m = measures.Get<MeasureRecord>(i);
        if (!m || !IsOverallVelocity(*m)) continue;
        const ObjectKey key =
            MakeKeyFromIds(2, m->hdr.glid, {m->hdr.slot[0], m->hdr.slot[1], m->hdr.id});
        float first = 0;
        data.ForEachInGroup(3, key, [&](uint32_t d) {
            const auto* rec = data.Get<DataRecord>(d);
            if (first > 0 || !rec || !rec->hdr.valid) return;
            const float v = rec->channelA ? rec->result[0].value[0] : rec->result[1].value[0];
            if (IsSet(v) && v > 0) first = v;
        });
        if (!(first > 0)) continue;
        const float baseline =
            first * AmplitudeScale(UnitsCalibrationFor(kQuantityVelocity, doc.settings()));
        auto* edit = measures.Get<MeasureRecord>(i);
        edit->alarmingType = kAlarmUpper;
        edit->level1 = RoundTo2Digits(3.5f * baseline);
        edit->level2 = RoundTo2Digits(2.5f * baseline);
        edit->level3 = RoundTo2Digits(1.6f * baseline);
        ReevaluateMeasureStatuses(doc, i);
    }
    RollUpStatuses(doc);
    doc.SetModified();
}

// The ID of a live point of the database's own unit, by its name; 0 none.
uint16_t PointIdByName(CTandrelDoc& doc, uint16_t unitId, std::string_view name) {
    CTableFile& points = doc.table(Table::Point);
    for (uint32_t i = 1; i < points.count(); ++i) {
        const auto* p = points.Get<PointRecord>(i);
        if (p && p->hdr.valid && p->hdr.glid == doc.glid() && p->hdr.slot[0] == unitId &&
            ReadText(p->name) == name)
            return p->hdr.id;
    }
    return 0;
}

}  // namespace

bool RecordDemoHistory(CTandrelDoc& doc, HistorySummary& summary, std::string& error) {
    // A private folder for the card, removed when the work is done.
    const TemporaryFolder card(TemporaryParent(), "tandrel-demo-card-");
    if (card.path().empty()) {
        error = "no temporary folder for the card";
        return false;
    }
    SimOutcome made = MakeEmptyCard(card.path());
    if (!made.ok) {
        error = made.message;
        return false;
    }
    const std::string root = card.path() + "/";
    const LoadRoutesResult loaded =
        LoadRoutesToInstrument(doc, root, AllRoutesOf(FillRouteList(doc)));
    if (!loaded.ok) {
        error = loaded.error;
        return false;
    }

    // The rounds end a week before today, so the history looks recent.
    MeasureOptions options;
    options.seed = kSeed;
    options.rounds = kRounds;
    options.fault = FaultKind::Imbalance;
    const int64_t today = ToEpochSeconds(NowLocal()) / 86400 * 86400;
    options.start = today - static_cast<int64_t>(kRounds) * 7 * 86400 + 8 * 3600;
    const SimOutcome measured = MeasureCard(card.path(), options);
    if (!measured.ok) {
        error = measured.message;
        return false;
    }
    RecordFreeData(card.path(), 3, kSeed);
    // A balancing job on the fan's overhung impeller, measured at the fan's
    // own bearings.
    BalancingSetup fan;
    constexpr uint16_t kFanUnit = 2;
    for (const char* bearing : {"FDE-H", "FNDE-V"})
        fan.points.push_back(PointIdByName(doc, kFanUnit, bearing));
    fan.planes[0] = "Plane 1, impeller back plate";
    fan.planes[1] = "Plane 2, impeller inlet ring";
    RecordBalancing(card.path(), kFanUnit, kSeed, fan);

    CLoadToDatabase upload(doc);
    if (upload.ReadInstrument(root) == 0) {
        error = upload.error();
        return false;
    }
    const UploadResult result = upload.MergeIntoDatabase();
    if (!result.ok) {
        error = result.error;
        return false;
    }
    SetBaselineAlarms(doc);
    summary.rounds = kRounds;
    summary.dataSets = measured.dataSets;
    summary.faultUnit = measured.faultUnit;
    return true;
}

bool WriteDemoDatabase(CTandrelDoc& doc, const std::string& path, DemoDatabase& out) {
    doc.NewDatabase();
    if (!doc.SaveAs(path)) {
        out.error = doc.LastError();
        return false;
    }
    out.created = true;
    if (!BuildDemoPlant(doc, out.plant, out.error)) return false;
    if (!doc.Save() || !RecordDemoHistory(doc, out.history, out.error) || !doc.Save()) {
        if (out.error.empty()) out.error = doc.LastError();
        return false;
    }
    return true;
}

}  // namespace tandrel::demo
