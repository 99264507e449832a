// Free data and balancing jobs: what the instrument records outside a route.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>

#include "editing/DataStatus.h"
#include "instrument/CardFiles.h"
#include "sim/SimCard.h"
#include "sim/Simulator.h"
#include "storage/FloatValue.h"
#include "storage/RecordText.h"
#include "storage/SchemeRecords.h"
#include "storage/TableFile.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {

using namespace sim_detail;

namespace {

using Complex = std::complex<double>;
constexpr double kPi = 3.141592653589793;

// The kinds of free recordings, taken in turn. Texts are the instrument's
// own, in its 8-bit code page.
struct FreeKind {
    uint8_t measureType, quantity, rangeType, resolution, window;
    float param1, param2, param3;
    const char* description;
    const char* units;
};

// RecordFreeData takes these in turn by n modulo their count, so the sixth recording is a spectrum
// again, like the first.
constexpr FreeKind kFreeKinds[] = {
    {kMeasureSpectrum, kQuantityAcceleration, kRangeStandard, 4, 1, 100.0f, 10000.0f, 0.0f,
     "Spectrum 10000 Hz, 1600 lines", "\xEC/\xF1^"},
    {kMeasureWaveform, kQuantityAcceleration, kRangeStandard, 3, 0, 10.0f, 8000.0f, 100.0f,
     "Waveform 2048 samples, 100 ms", "\xEC/\xF1^"},
    {kMeasureOverall, kQuantityVelocity, kRangeStandard, 0, 1, 10.0f, 1000.0f, 0.0f,
     "Overall level 10-1000 Hz", "\xEC\xEC/\xF1"},
    {kMeasureSpectrum, kQuantityAcceleration, kRangeEnvelope, 3, 1, 2000.0f, 25000.0f, 0.0f,
     "Envelope spectrum 2000 Hz, filter 25 kHz", "\xEC/\xF1^"},
    {kMeasureSpectrum, kQuantityDisplacement, kRangeFrequency, 2, 1, 2.0f, 500.0f, 0.0f,
     "Spectrum 500 Hz, 400 lines", "\xEC\xEA\xEC"},
};

// Every kind gets the same single-mode descriptor with a characteristic range of 0 to 3000 in 100
// points. Only the measurement fields come from the kind.
AcquisitionDescriptor DescriptorOf(const FreeKind& k) {
    AcquisitionDescriptor d{};
    d.mode = kModeSingle;
    d.characteristicStart = 0.0f;
    d.characteristicEnd = 3000.0f;
    d.characteristicPoints = 100;
    d.measureType = k.measureType;
    d.quantity = k.quantity;
    d.rangeType = k.rangeType;
    d.resolution = k.resolution;
    d.window = k.window;
    d.param1 = k.param1;
    d.param2 = k.param2;
    d.param3 = k.param3;
    return d;
}

// Recordings made now go after the newest one on the card.
int64_t NextFreeTime(CTableFile& data, CTableFile& balance) {
    // The newer of the two tables' newest stamps is used, so a balancing job also pushes free data
    // later. An empty card starts at DefaultSimStart.
    std::optional<int64_t> newest = NewestStamp(data);
    if (const auto b = NewestStamp(balance); b && (!newest || *b > *newest)) newest = b;
    return newest ? *newest + kSimStepSeconds : DefaultSimStart();
}

SimOutcome WriteFailed(const std::string& folder, const std::string& reason) {
    SimOutcome out;
    out.message =
        FormatText(LoadString(str::kSimCardWriteFailed).c_str(), folder.c_str(), reason.c_str());
    return out;
}

bool OpenStaged(CardEdit& edit, CTableFile& table, CardFile file) {
    // An empty path means the working copy could not be made, and the table is then never opened.
    const std::string path = edit.Stage(CardSpec(file).name);
    return !path.empty() && OpenCardTable(table, path, file);
}

double Degrees(const Complex& z) {
    // std::arg gives -180 to 180 degrees, and negative values are shifted into 0 to 360, so -90
    // becomes 270.
    double d = std::arg(z) * 180.0 / kPi;
    return d < 0.0 ? d + 360.0 : d;
}

Complex Polar(double amplitude, double degrees) {
    return std::polar(amplitude, degrees * kPi / 180.0);
}

BalanceVector VectorOf(const Complex& z) {
    return {static_cast<float>(std::abs(z)), static_cast<float>(Degrees(z))};
}

BalanceWeight WeightOf(const Complex& z) {
    return {static_cast<float>(std::abs(z)), static_cast<float>(Degrees(z))};
}

// Solves the 2 x 2 system a w = b.
void Solve2(const Complex a[2][2], const Complex b[2], Complex w[2]) {
    // Cramer's rule: each unknown is a determinant with one column replaced by b, divided by det.
    const Complex det = a[0][0] * a[1][1] - a[0][1] * a[1][0];
    w[0] = (b[0] * a[1][1] - a[0][1] * b[1]) / det;
    w[1] = (a[0][0] * b[1] - b[0] * a[1][0]) / det;
}

}  // namespace

SimOutcome RecordFreeData(const std::string& folder, unsigned count, uint64_t seed) {
    SimOutcome out;
    const std::string root = CardRoot(folder);
    if (!CheckCard(root, out)) return out;
    CardEdit edit(root);
    CTableFile trains, data, scalars, arrays, balance;
    // The balance table is opened only so NextFreeTime can read its stamps. It is left out of the
    // commit, so its working copy is discarded when the edit ends.
    if (!OpenStaged(edit, trains, CardFile::Trains) || !OpenStaged(edit, data, CardFile::Data) ||
        !OpenStaged(edit, scalars, CardFile::Scalars) ||
        !OpenStaged(edit, arrays, CardFile::Arrays) ||
        !OpenStaged(edit, balance, CardFile::Balance))
        return WriteFailed(folder, "the card files cannot be opened");
    const std::string report = edit.Stage(kCardReportFile);

    int64_t when = NextFreeTime(data, balance);
    // A holder that has to be made is appended to the working copy of the trains table, which is
    // committed below.
    const uint32_t holder = FreeDataHolder(trains, InstrumentGlid(root), StampAt(when));
    if (holder == kNotFound) return WriteFailed(folder, trains.lastError());
    const Glid glid = trains.Get<UnitRecord>(holder)->hdr.glid;
    const auto settings = std::make_unique<DbSettings>();
    SettingsFromUnit(trains.Get<UnitRecord>(holder), *settings);

    for (unsigned n = 0; n < count; ++n, when += kSimStepSeconds) {
        const FreeKind& kind = kFreeKinds[n % std::size(kFreeKinds)];
        const uint16_t parents[3] = {kFreeDataUnit, kNoId, kNoId};
        // New IDs are drawn under the free-data unit with no further parents. 0 means none is
        // left, and the run stops before anything is committed.
        const uint16_t id = data.NextFreeId(glid, parents);
        if (id == 0) return WriteFailed(folder, "no free data set ID is left");

        MachineSite site;
        // The identity mixes only the GLID, unit and ID, so a point's own phases and strengths
        // stay the same across seeds. The generator also mixes in the seed, so each run's scatter
        // differs.
        site.identity = MixHash({glid, kFreeDataUnit, id});
        SimRandom rng(MixHash({seed, glid, id}));
        const MachineModel machine(site, rng);
        const AcquisitionDescriptor d = DescriptorOf(kind);
        auto rec = RecordChannel(d, 1, machine, 0, rng);
        // Free data records channel A only, with a not-defined status.
        std::vector<RecordedChannel> channels{{0, std::move(*rec), kStatusNotDefined}};

        DataRecord head{};
        head.hdr.id = id;
        head.hdr.glid = glid;
        head.hdr.slot[0] = kFreeDataUnit;
        head.hdr.slot[1] = head.hdr.slot[2] = head.hdr.slot[3] = head.hdr.slot[4] = kNoId;
        head.instrumentCounter = 1;
        // The designation is "F" followed by the ID, so set 12 is called F12.
        WriteRawText(head.designation, sizeof head.designation, "F" + std::to_string(id));
        WriteRawText(head.description, sizeof head.description, kind.description);
        head.linkedPoint = head.linkedMeasure = head.linkedDataSet = kNoId;
        WriteRawText(head.units, sizeof head.units, kind.units);
        head.descriptor = d;
        const RecordStamp stamp = StampAt(when);
        if (!AppendDataSet(data, scalars, arrays, head, channels, stamp,
                           static_cast<float>(machine.rpm()), 0.0f, out))
            return WriteFailed(folder, "the card is full");
        AppendReportLine(report, StampText(stamp) + "\tFree data " + std::to_string(id) + ": " +
                                     kind.description);
    }
    // Tables are closed before the commit so their files are complete when they are renamed over
    // the card's files.
    for (CTableFile* table : {&trains, &data, &scalars, &arrays, &balance}) table->Close();

    std::string error;
    if (!edit.Commit(
            {CardSpec(CardFile::Trains).name, CardSpec(CardFile::Data).name,
             CardSpec(CardFile::Scalars).name, CardSpec(CardFile::Arrays).name, kCardReportFile},
            error))
        return WriteFailed(folder, error);
    out.ok = true;
    out.message = FormatText(LoadString(str::kSimFreeRecorded).c_str(), out.dataSets);
    return out;
}

SimOutcome RecordBalancing(const std::string& folder, uint16_t unitId, uint64_t seed,
                           const BalancingSetup& setup) {
    SimOutcome out;
    const std::string root = CardRoot(folder);
    if (!CheckCard(root, out)) return out;
    CardEdit edit(root);
    CTableFile trains, points, data, balance;
    if (!OpenStaged(edit, trains, CardFile::Trains) ||
        !OpenStaged(edit, points, CardFile::Points) || !OpenStaged(edit, data, CardFile::Data) ||
        !OpenStaged(edit, balance, CardFile::Balance))
        return WriteFailed(folder, "the card files cannot be opened");
    const std::string report = edit.Stage(kCardReportFile);

    const int64_t when = NextFreeTime(data, balance);
    const RecordStamp stamp = StampAt(when);
    uint32_t unitIndex = kNotFound;
    for (uint32_t i = 0; i < trains.count() && unitIndex == kNotFound; ++i) {
        const auto* u = trains.Get<UnitRecord>(i);
        if (u && u->hdr.valid && u->hdr.id == unitId) unitIndex = i;
    }
    if (unitIndex == kNotFound && unitId == kFreeDataUnit)
        unitIndex = FreeDataHolder(trains, InstrumentGlid(root), stamp);
    if (unitIndex == kNotFound) {
        out.message = FormatText(LoadString(str::kSimNoSuchUnit).c_str(), unsigned{unitId});
        return out;
    }
    // The unit's values are kept in a copy. The later balanceCount update goes back through the
    // table itself.
    const auto unit = std::make_unique<UnitRecord>(*trains.Get<UnitRecord>(unitIndex));
    const Glid glid = unit->hdr.glid;
    // The speed is read from the description first, then from the name, and falls back to
    // kDefaultRpm when neither gives a positive value.
    double rpm = RunningSpeedFromText(FieldText(unit->description, sizeof unit->description));
    if (rpm <= 0.0) rpm = RunningSpeedFromText(FieldText(unit->name, sizeof unit->name));
    if (rpm <= 0.0) rpm = kDefaultRpm;

    const uint16_t parents[1] = {unitId};
    const uint16_t id = balance.NextFreeId(glid, parents);
    if (id == 0) return WriteFailed(folder, "no balancing job ID is left");
    // Not the GLID: a database made anew gets another one, and its job
    // should read the same.
    SimRandom rng(MixHash({seed, unitId, id}));

    // The points named, else the first two points of the unit, carry the
    // two measuring points; an ID that names none of the unit's points
    // leaves its measuring point unattached.
    std::vector<const PointRecord*> unitPoints;
    ObjectKey unitKey;
    unitKey.glid = glid;
    unitKey.ids[0] = unitId;
    // The unit's live points are gathered in the table's group order, keyed by the unit's GLID and
    // ID.
    points.ForEachInGroup(1, unitKey, [&](uint32_t i) {
        const auto* p = points.Get<PointRecord>(i);
        if (p && p->hdr.valid) unitPoints.push_back(p);
    });
    if (setup.points.empty()) {
        if (unitPoints.size() > 2) unitPoints.resize(2);
    } else {
        std::vector<const PointRecord*> named;
        // At most the first two requested IDs are looked up. An ID not among the unit's points
        // yields nullptr, so that slot keeps its default text and direction.
        for (size_t k = 0; k < std::min<size_t>(2, setup.points.size()); ++k) {
            const auto at = std::find_if(unitPoints.begin(), unitPoints.end(),
                                         [&](auto* p) { return p->hdr.id == setup.points[k]; });
            named.push_back(at == unitPoints.end() ? nullptr : *at);
        }
        unitPoints = std::move(named);
    }

    auto job = std::make_unique<BalanceRecord>();
    std::memset(static_cast<void*>(job.get()), 0, sizeof *job);
    job->hdr.valid = 1;
    job->hdr.id = id;
    job->hdr.glid = glid;
    job->hdr.slot[0] = unitId;
    for (int k = 1; k < 5; ++k) job->hdr.slot[k] = kNoId;
    job->hdr.stamp = stamp;
    WriteRawText(job->name, sizeof job->name, "Balancing " + std::to_string(id) + ", two planes");
    job->planeCount = 2;
    job->pointCount = 2;
    job->algorithm = kBalanceStepByStep;
    job->markerAngle = 0.0f;
    job->correctionMethod = kCorrectionInstall;
    job->vibrationUnits = kVibrationMmPerSecond;
    job->amplitudeConvention = kAmplitudeRms;
    job->weightUnits = kWeightGram;
    job->averagingType = kAveragingLinear;
    job->averages = 4;
    job->dataInput = kInputMeasured;
    job->rotationSpeed = static_cast<float>(rpm);
    job->speedTolerance = 30.0f;
    const char* pointTexts[2] = {"Bearing 1, vertical", "Bearing 2, vertical"};
    const char* planeTexts[2] = {"Plane 1, drive end", "Plane 2, non-drive end"};
    // Every point slot is written, but only the first two are used. The rest get kNoId, an
    // arbitrary direction, no use flags, and 0xFF as their second channel.
    for (int k = 0; k < kBalancePoints; ++k) {
        const bool used = k < 2;
        const PointRecord* point =
            used && k < static_cast<int>(unitPoints.size()) ? unitPoints[k] : nullptr;
        job->attachedPoint[k] = point ? point->hdr.id : kNoId;
        // A measuring point says what its point says, so that the two never
        // disagree about the bearing or the direction.
        std::string text = used ? pointTexts[k] : "";
        if (point) {
            // The point's description is preferred, and its name is used when the description is
            // empty.
            text = FieldBytes(point->description, sizeof point->description);
            if (text.empty()) text = FieldBytes(point->name, sizeof point->name);
        }
        if (used) WriteRawText(job->pointDescription[k], kDescriptionSize, text);
        uint8_t direction = used ? uint8_t{kDirectionVertical} : uint8_t{kDirectionArbitrary};
        if (point) direction = point->direction;
        job->pointDirection[k] = direction;
        job->pointInUse[k] = used ? 1 : 0;
        // Point 0 is measured on channel A and names channel 1 as its second, while point 1 is on
        // B and names 0.
        job->pointChannel[k] = k == 1 ? kChannelB : kChannelA;
        job->secondChannel[k] = k == 0 ? 1 : k == 1 ? 0 : 0xFF;
        job->planeInUse[k] = used ? 1 : 0;
        if (used)
            WriteRawText(job->planeDescription[k], kDescriptionSize,
                         setup.planes[k].empty() ? planeTexts[k] : setup.planes[k]);
    }

    // Nothing measured holds the no-value pattern.
    const BalanceVector noVector{NotSet(), NotSet()};
    const BalanceWeight noWeight{NotSet(), NotSet()};
    // Every run, influence and weight table starts unmeasured, and only the runs filled in below
    // replace that pattern.
    for (auto& run : job->vibration) std::fill(std::begin(run), std::end(run), noVector);
    for (auto& run : job->level)
        for (auto& l : run) l.level = NotSet();
    for (auto& run : job->speed) std::fill(std::begin(run), std::end(run), NotSet());
    for (auto& row : job->trialWeight) std::fill(std::begin(row), std::end(row), noWeight);
    for (auto& row : job->influence) std::fill(std::begin(row), std::end(row), noVector);
    for (auto& row : job->correctingWeight) std::fill(std::begin(row), std::end(row), noWeight);
    std::fill(std::begin(job->presetWeight), std::end(job->presetWeight), noWeight);

    // The rotor: how a gram on each plane moves each bearing (mm/s, peak),
    // and the unbalance that the job is to find.
    Complex influence[2][2], unbalance[2];
    // Each gram on a plane moves a bearing by 0.04 to 0.12 mm/s at a random angle. The hidden
    // unbalance per plane is 15 to 40 g.
    for (auto& row : influence)
        for (auto& a : row) a = Polar(rng.uniform(0.04, 0.12), rng.uniform(0.0, 360.0));
    for (auto& u : unbalance) u = Polar(rng.uniform(15.0, 40.0), rng.uniform(0.0, 360.0));
    // Each bearing's vector is a small noise term plus, for each plane, the influence times that
    // plane's unbalance plus its added weight. Each call also advances the generator.
    const auto measure = [&](const Complex weights[2], int run) {
        for (int k = 0; k < 2; ++k) {
            Complex v = Polar(0.05 * std::fabs(rng.gauss()), rng.uniform(0.0, 360.0));
            for (int p = 0; p < 2; ++p) v += influence[k][p] * (unbalance[p] + weights[p]);
            job->vibration[run][k] = VectorOf(v);
            // The level adds the harmonics and the noise that the vector filter leaves out.
            job->level[run][k].level = static_cast<float>(std::hypot(std::abs(v), 0.8));
            // Each speed is the running speed scaled by 1 plus 0.001 times a gauss draw.
            job->speed[run][k] = static_cast<float>(rpm * (1.0 + 0.001 * rng.gauss()));
        }
    };
    const Complex none[2] = {};
    measure(none, kZeroRun);
    // The zero run is read back from the stored float vectors, so the influence and correction are
    // worked from the same values the job holds.
    Complex zero[2] = {Polar(job->vibration[0][0].amplitude, job->vibration[0][0].phase),
                       Polar(job->vibration[0][1].amplitude, job->vibration[0][1].phase)};

    // One trial run per plane, each with its trial weight alone.
    const Complex trial[2] = {Polar(20.0, 0.0), Polar(25.0, 0.0)};
    Complex found[2][2];
    for (int m = 0; m < 2; ++m) {
        Complex weights[2] = {};
        weights[m] = trial[m];
        measure(weights, kFirstTrialRun + m);
        job->trialWeight[m][m] = WeightOf(trial[m]);
        for (int k = 0; k < 2; ++k) {
            const auto& v = job->vibration[kFirstTrialRun + m][k];
            // The influence is the change from the zero run per gram of trial weight. For example,
            // a 20 g trial at 0 degrees that moves a bearing by 1.6 mm/s at 30 degrees gives 0.08
            // at 30 degrees.
            found[k][m] = (Polar(v.amplitude, v.phase) - zero[k]) / trial[m];
            job->influence[k][m] = VectorOf(found[k][m]);
        }
    }

    // The correction from the zero run, installed as rounded weights, then
    // checked by two control runs, the residue of each giving a trim that is
    // installed before the next.
    Complex correction[2];
    const Complex minusZero[2] = {-zero[0], -zero[1]};
    // The correction solves found times w equals minus the zero-run vibration, so the weights are
    // meant to cancel it.
    Solve2(found, minusZero, correction);
    Complex installed[2];
    for (int p = 0; p < 2; ++p) {
        // The installed weight is rounded to 0.1 g and to whole degrees. For example, 23.46 g at
        // 147.6 degrees becomes 23.5 g at 148 degrees.
        installed[p] = Polar(std::round(std::abs(correction[p]) * 10.0) / 10.0,
                             std::round(Degrees(correction[p])));
        job->correctingWeight[0][p] = WeightOf(installed[p]);
    }
    constexpr int kControlRuns = 2;
    for (int c = 0; c < kControlRuns; ++c) {
        const int run = kFirstControlRun + c;
        measure(installed, run);
        const Complex residue[2] = {
            -Polar(job->vibration[run][0].amplitude, job->vibration[run][0].phase),
            -Polar(job->vibration[run][1].amplitude, job->vibration[run][1].phase)};
        Complex trim[2];
        // Each control run's residue is solved against the same influence to give a trim. The trim
        // is stored in row 1 plus c and added to the installed weights before the next run.
        Solve2(found, residue, trim);
        for (int p = 0; p < 2; ++p) {
            job->correctingWeight[1 + c][p] = WeightOf(trim[p]);
            installed[p] += trim[p];
        }
    }
    // The resulting row holds the rounded correction plus both trims.
    for (int p = 0; p < 2; ++p)
        job->correctingWeight[kResultingWeightRow][p] = WeightOf(installed[p]);
    // The last run is the second control run.
    job->lastRun = kFirstControlRun + kControlRuns - 1;
    job->trialRunCount = 2;

    if (!AppendAs(balance, job.get(), 0, stamp)) return WriteFailed(folder, "the card is full");
    // The unit counts its balancing jobs; the upload looks there for them.
    unsigned jobs = 0;
    // Counting happens after the append, so the new job is included in the total.
    balance.ForEachInGroup(1, unitKey, [&](uint32_t i) {
        const auto* h = balance.Get<RecordHeader>(i);
        if (h && h->valid) ++jobs;
    });
    trains.Get<UnitRecord>(unitIndex)->balanceCount = static_cast<uint16_t>(jobs);
    const std::string unitName = FieldText(unit->name, sizeof unit->name);
    AppendReportLine(report, StampText(stamp) + "\tBalancing " + std::to_string(id) + " of '" +
                                 FieldBytes(unit->name, sizeof unit->name) + "'");
    for (CTableFile* table : {&trains, &points, &data, &balance}) table->Close();

    std::string error;
    // Only the trains table (with the new balanceCount and any new holder), the balance table and
    // the report are committed. The copies of points and data are discarded.
    if (!edit.Commit(
            {CardSpec(CardFile::Trains).name, CardSpec(CardFile::Balance).name, kCardReportFile},
            error))
        return WriteFailed(folder, error);
    out.ok = true;
    out.balanceId = id;
    out.message =
        FormatText(LoadString(str::kSimBalanceRecorded).c_str(), unsigned{id}, unitName.c_str());
    return out;
}

}  // namespace tandrel
