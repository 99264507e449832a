/*
 * Turns a stored balancing job into what a drawing needs: LoadBalancingJob reads the job record
 * with its unit name and calibration, DescribeBalancing turns the record into legend rows and
 * diagrams of run vectors per measuring point and of correcting weights per plane, each group with
 * one outer-circle scale, and LayoutBalancing places the legend, headings and two rows of diagram
 * cells vertically. BalancingColumnLeft then places each diagram's column and PolarPosition each
 * dot. The stage counters decide how many runs and weight rows are drawn, and run or row numbers
 * choose colours.
 */
#include "analysis/BalancingLayout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "analysis/ValueFormat.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "storage/FloatValue.h"
#include "storage/RecordLabels.h"
#include "storage/StructureRecords.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {
namespace {

// A dot missing either its amplitude or its phase is left out instead of being drawn at zero or at
// an undefined position.
bool Drawable(float amplitude, float phase) {
    return IsSet(amplitude) && IsSet(phase) && std::isfinite(amplitude) && std::isfinite(phase);
}

// The outer circle of a diagram: the largest value rounded up by the axis rule
// for a 100-pixel scale from zero.
double ScaleOf(const std::vector<BalancingDiagram>& diagrams) {
    // Dot amplitudes already carry the amplitude factor, so the scale follows what is drawn.
    double top = 0;
    for (const BalancingDiagram& d : diagrams)
        for (const BalancingDot& dot : d.dots) top = std::max(top, double{dot.amplitude});
    return NiceScale(0, top, 100, true).niceMax;
}

}  // namespace

std::shared_ptr<const BalancingJob> LoadBalancingJob(CTandrelDoc& doc, const ObjectKey& key) {
    CTableFile& table = doc.table(Table::Balance);
    const uint32_t index = table.FindRecord(1, 1, nullptr, key);
    // Both 0 and kNotFound mean there is no job for the key.
    if (index == 0 || index == kNotFound) return nullptr;
    const auto* record = table.Get<BalanceRecord>(index);
    if (record == nullptr) return nullptr;
    auto job = std::make_shared<BalancingJob>();
    job->record = *record;
    const uint16_t unit = record->hdr.slot[0];
    // A free-data job has no unit record to name; the heading names free data instead.
    job->freeData = unit == kFreeDataUnit;
    if (!job->freeData) {
        if (const uint32_t u = doc.Find(Table::Unit, record->hdr.glid, {unit}))
            job->unitName = ShownText(doc.table(Table::Unit).Get<UnitRecord>(u)->name);
    }
    // The database's calibration of the job's quantity, beside the job's own
    // form (BalancingFormText), which its numbers and titles follow.
    const uint8_t quantity = record->vibrationUnits;
    // Only quantities up to displacement index the calibration array; any other quantity keeps the
    // job's default calibration.
    if (quantity <= kQuantityDisplacement)
        job->calibration = doc.settings().unitsCalibration[quantity];
    return job;
}

std::string BalancingHeading(const BalancingJob& job) {
    const std::string owner = job.freeData ? LoadString(str::kFreeData)
                                           : FormatText("%s: '%s'", LoadString(str::kTrain).c_str(),
                                                        job.unitName.c_str());
    return FormatText("%s: '%s' %s %s [%s]", LoadString(str::kReportBalancing).c_str(),
                      ShownText(job.record.name).c_str(), LoadString(str::kReportFrom).c_str(),
                      StampLabel(job.record.hdr.stamp).c_str(), owner.c_str());
}

// Example: stage 0 shows 1 run (the zero run), stage 2 shows 3, and stages past kBalanceRuns - 1
// stay at kBalanceRuns.
int BalancingRunsShown(uint8_t stage) {
    return std::min<int>(stage, kBalanceRuns - 1) + 1;
}

// Example: stage 0 gives 1 row, stages 1 to 5 give none, 6 gives 3, 7 gives 4, and 8 or more give
// kCorrectingRows.
int BalancingWeightsShown(uint8_t stage) {
    if (stage == 0) return 1;
    if (stage <= 5) return 0;
    if (stage <= 7) return stage - 3;
    return kCorrectingRows;
}

int BalancingRunColour(int run) {
    if (run == kZeroRun) return kColorBalanceZeroRun;
    if (run < kFirstControlRun) return kColorBalanceTrialRun;
    // Control runs after the fourth share the fourth colour, e.g. kFirstControlRun + 5 gives
    // kColorBalanceControlRunFirst + 3.
    return kColorBalanceControlRunFirst + std::min(run - kFirstControlRun, 3);
}

int BalancingWeightColour(int row) {
    if (row == 0) return kColorBalanceZeroRun;
    if (row == kResultingWeightRow) return kColorBalanceTotalWeight;
    // Rows between the zero row and the resulting weight take control-run colours, clamped to the
    // first four.
    return kColorBalanceControlRunFirst + std::clamp(row - 1, 0, 3);
}

// Trial runs are numbered among the planes in use: with planeInUse {false, true, true}, the run of
// plane 2 gets 2. A run whose plane is unused keeps its run index, and any run outside the trial
// range gives 0.
int TrialRunNumber(const BalanceRecord& job, int run) {
    if (run < kFirstTrialRun || run >= kFirstControlRun) return 0;
    const int plane = run - kFirstTrialRun;
    if (!job.planeInUse[plane]) return run;
    int number = 0;
    for (int p = 0; p <= plane; ++p) number += job.planeInUse[p] ? 1 : 0;
    return number;
}

BalancingPicture DescribeBalancing(const BalanceRecord& job) {
    BalancingPicture pic;
    // Run amplitudes are scaled by this factor; correcting-weight masses are drawn unscaled.
    pic.amplitudeFactor = BalanceAmplitudeFactor(job.amplitudeConvention);

    const int trialRows = std::min<int>(job.trialRunCount, kBalanceTrialRuns);
    pic.legend.push_back({0, false, str::kZeroRun, 0, kColorBalanceZeroRun, 0});
    for (int u = 1; u <= trialRows; ++u)
        pic.legend.push_back({u, false, str::kTrialRun, u, kColorBalanceTrialRun, u});
    // Four control-run rows and the resulting-weight row are listed whatever stage the job
    // reached.
    for (int u = 0; u < 4; ++u)
        pic.legend.push_back(
            {u, true, str::kControlRun, u + 1, kColorBalanceControlRunFirst + u, 0});
    pic.legend.push_back({4, true, str::kResultingWeight, 0, kColorBalanceTotalWeight, 0});

    const int runs = BalancingRunsShown(job.lastRun);
    for (int k = 0; k < kBalancePoints; ++k) {
        if (!job.pointInUse[k]) continue;
        BalancingDiagram d{k, {}};
        for (int r = 0; r < runs; ++r) {
            const BalanceVector& v = job.vibration[r][k];
            if (!Drawable(v.amplitude, v.phase)) continue;
            d.dots.push_back({r, pic.amplitudeFactor * v.amplitude, v.phase, BalancingRunColour(r),
                              TrialRunNumber(job, r)});
        }
        // A point in use keeps its diagram even when none of its dots is drawable.
        pic.runs.push_back(std::move(d));
    }

    const int weights = BalancingWeightsShown(job.lastRun);
    for (int p = 0; p < kBalancePlanes; ++p) {
        if (!job.planeInUse[p]) continue;
        BalancingDiagram d{p, {}};
        for (int row = 0; row < weights; ++row) {
            const BalanceWeight& w = job.correctingWeight[row][p];
            if (!Drawable(w.mass, w.angle)) continue;
            d.dots.push_back({row, w.mass, w.angle, BalancingWeightColour(row), 0});
        }
        pic.weights.push_back(std::move(d));
    }
    // Scales are taken after all dots are in, so every diagram of a row shares one outer circle.
    pic.runScale = ScaleOf(pic.runs);
    pic.weightScale = ScaleOf(pic.weights);
    return pic;
}

std::string BalancingFormText(const BalanceRecord& job) {
    // Conventions past peak-peak fall back to peak; the convention offsets the string id from
    // kRms.
    const unsigned form = job.amplitudeConvention <= kAmplitudePeakPeak
                              ? job.amplitudeConvention
                              : static_cast<unsigned>(kAmplitudePeak);
    return LoadString(str::kRms + form);
}

std::string LegendText(const BalancingLegendRow& row) {
    if (row.number > 0) return FormatText("%s %d:", LoadString(row.text).c_str(), row.number);
    return LoadString(row.text) + ":";
}

BalancingPoint PolarPosition(double cx, double cy, double radius, double degrees) {
    const double a = degrees * std::numbers::pi / 180.0;
    // Zero degrees points up and angles grow clockwise because screen y grows downward: 90 degrees
    // gives (cx + radius, cy).
    return {cx + radius * std::sin(a), cy - radius * std::cos(a)};
}

BalancingLayout LayoutBalancing(const BalancingMetrics& m, int columns) {
    BalancingLayout l;
    const int b = m.textLine, s = m.headingLine, n = m.numberLine, g = m.gap;
    l.column = columns > 0 ? m.width / columns : 0;
    const int bottom = m.top + m.height;
    // The side the two rows of diagrams may take, and no more than the height
    // left beside the legend, the headings, the gap and the diagrams' titles
    // and labels, so that the lowest labels are not cut off.
    const int byRows = (bottom - 2 * (g + 3 * b + s) - m.top) / 2 - n;
    const int byBlock = (m.height - 5 * b - 2 * s - g - 4 * n) / 2;
    l.side = std::max(0, std::min({byRows, byBlock, l.column}));
    // Each cell adds a number line above and below its square side.
    l.cellHeight = l.side + 2 * n;
    // The block is centred on the area, but never starts above it nor, when
    // the area is high enough, runs past its bottom.
    const int block = 5 * b + s + l.cellHeight + g + s + l.cellHeight;
    int y0 = m.top + m.height / 2 - (l.side + g) - 5 * b;
    y0 = std::min(y0, bottom - block);
    // Applied last, this wins when the block is taller than the area: it then starts at the top
    // and runs past the bottom.
    y0 = std::max(y0, m.top);
    l.legendTop = y0;
    l.runHeadingTop = y0 + 5 * b;
    l.runCellsTop = l.runHeadingTop + s;
    l.weightHeadingTop = l.runCellsTop + l.cellHeight + g;
    l.weightCellsTop = l.weightHeadingTop + s;
    l.bottom = l.weightCellsTop + l.cellHeight;
    return l;
}

int BalancingColumnLeft(const BalancingMetrics& m, const BalancingLayout& l, int i, int n) {
    // The unused width is split on both sides: width 1000, three columns of 250 leave 125 on the
    // left, so column 1 starts at left + 375.
    return m.left + (m.width - n * l.column) / 2 + i * l.column;
}

std::string UnknownValueText(unsigned value) {
    return FormatText(LoadString(str::kUnknownValue).c_str(), value);
}

}  // namespace tandrel
