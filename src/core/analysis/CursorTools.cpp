#include "analysis/CursorTools.h"

#include <algorithm>
#include <cmath>

#include "editing/DataStatus.h"
#include "storage/FloatValue.h"
#include "storage/PeakFit.h"
#include "storage/Samples.h"

namespace tandrel {
namespace {

constexpr double kPi = 3.14159265358979323846;
// The kernel divides by pi rounded to single precision, the constant the band
// levels have always been computed with, so recomputed levels keep their
// last digit.
constexpr double kPiSingle = static_cast<double>(3.1415927f);
// No database asks for more harmonic cursors; a damaged setting must not make
// the painter loop for ever.
constexpr int kMaxCursorFamily = 100;

bool IsHarmonicRange(const AcquisitionDescriptor& d) {
    // The same byte means "synchronous" for waveforms.
    return d.rangeType == kRangeHarmonic && d.measureType != kMeasureWaveform;
}

bool UsesRectangularWindow(const AcquisitionDescriptor& d) {
    switch (d.measureType) {
        case kMeasurePeakFactor:
        case kMeasureExcess:
        case kMeasureAmplitudePhase:
        case kMeasureWaveform:
            return true;
        case kMeasureSpectrum:
            return d.rangeType == kRangeHarmonic;
        default:
            return false;
    }
}

// A line of the spectrum, 0 outside it or where the value is not set, so that
// no edge rule can read past the samples.
struct Lines {
    std::span<const float> a;
    double at(long long k) const {
        if (k < 0 || k >= static_cast<long long>(a.size())) return 0;
        const float v = a[static_cast<size_t>(k)];
        return std::isnan(v) ? 0.0 : v;
    }
    long long size() const { return static_cast<long long>(a.size()); }
};

struct FittedPeak {
    long long line = 0;  // H
    double amplitude = 0, background = 0, offset = 0;
};

// The first peak PeakFit finds in the h lines from D, if any.
bool FitWindow(const Lines& l, long long D, int h, const AcquisitionDescriptor& d,
               FittedPeak& out) {
    if (D < 0 || D >= l.size()) return false;
    const auto n = static_cast<size_t>(std::min<long long>(h, l.size() - D));
    PeakFitValues pf;
    const int i = PeakFit(l.a.subspan(static_cast<size_t>(D), n), d, pf);
    if (i < 0) return false;
    out.line = D + i;
    out.amplitude = pf.amplitude;
    out.background = pf.background;
    out.offset = pf.offset;
    return true;
}

// Energy that a fitted component of amplitude A over background B puts into a
// line x lines away.
double ComponentEnergy(const FittedPeak& p, double x, bool hanning) {
    const double w = p.amplitude * WindowKernel(x, hanning);
    return w * w + 2 * w * p.background;
}

int ShownChannelsMask(const DrawState& s, const AnalysisItem& item) {
    int mask = 0;
    for (int c = 0; c < 2; ++c)
        if ((s.channelMask >> c & 1) && item.hasChannel(c)) mask |= 1 << c;
    return mask;
}

// The value of point k of channel c, 0 where there is no such point.
double PointValue(const AnalysisItem& item, int c, long long k) {
    const auto& v = item.samplesOf(c);
    if (k < 0 || k >= item.count || k >= static_cast<long long>(v.size())) return 0;
    const float x = v[static_cast<size_t>(k)];
    return std::isnan(x) ? 0.0 : x;
}

// End (exclusive) of the visible window, never past the item's points.
int WindowEnd(const DrawState& s, const AnalysisItem& item) {
    return std::min(s.zoomStart + s.zoomLength, item.count);
}

void ClearRefinedCursor(DrawState& s) {
    s.cursorExact = -1;
    s.cursorExactAmplitude = {-1, -1};
}

void ClearRefinedMarker(DrawState& s) {
    s.markerExact = -1;
    s.markerExactAmplitude = {-1, -1};
}

// A band limit of an item in the frequency units of its descriptor, which is
// what BandLevel measures in. A refined position is held in X units of the
// axis (orders for harmonic spectra, the envelope's upper frequency for
// envelope spectra), so it goes through its place in lines first.
double BandLimit(const AnalysisItem& item, int index, float exact) {
    if (item.count < 2) return 0;
    const double s = static_cast<double>(item.descriptor.param2) / (item.count - 1);
    if (exact >= 0) {
        const double step = item.step();
        const double line = step > 0 ? (exact - item.x0) / step : 0.0;
        return line * s;
    }
    return index * s;
}

std::span<const float> PointsOf(const AnalysisItem& item, int c) {
    std::span<const float> v = item.samplesOf(c);
    return v.first(std::min<size_t>(v.size(), static_cast<size_t>(std::max(item.count, 0))));
}

CursorMark MarkAt(const AnalysisItem& item, int channel, int order, double x) {
    CursorMark m;
    m.order = order;
    m.x = x;
    const double step = item.step();
    const double pos = step > 0 ? (x - item.x0) / step : -1;
    m.inData = step > 0 && pos >= 0 && pos <= item.count - 1 + 1e-9;
    m.value = m.inData ? ValueAtX(item, channel, x) : 0.0f;
    return m;
}

int FamilySize(const DrawState& s) {
    return std::clamp(s.harmonicsCount, 0, kMaxCursorFamily);
}

// The cursor frequency the harmonic families are built on: the refined one
// when set.
bool CursorFrequency(const DrawState& s, const AnalysisItem& item, double& fc) {
    if (s.cursorExact > 0) {
        fc = s.cursorExact;
        return true;
    }
    if (s.cursorIndex < 0) return false;
    fc = PointX(item, s.cursorIndex);
    return true;
}

bool CursorInItemWindow(const DrawState& s, const AnalysisItem& item) {
    return s.cursorIndex >= s.zoomStart && s.cursorIndex < WindowEnd(s, item);
}

// A 1/3-octave item holds band levels in decibels, not lines of a spectrum:
// the level between cursor and marker is the energy of the bands from the one
// to the other, in decibels; not set when none of them has a value.
float OctaveBandsLevel(std::span<const float> dB, int i, int j) {
    if (dB.empty()) return NotSet();
    const int last = static_cast<int>(dB.size()) - 1;
    const int lo = std::clamp(std::min(i, j), 0, last), hi = std::clamp(std::max(i, j), 0, last);
    double energy = 0;
    bool any = false;
    for (int k = lo; k <= hi; ++k) {
        const float v = dB[static_cast<size_t>(k)];
        if (std::isnan(v)) continue;
        energy += std::pow(10.0, v / 10.0);
        any = true;
    }
    return any && energy > 0 ? static_cast<float>(10 * std::log10(energy)) : NotSet();
}

}  // namespace

double WindowKernel(double x, bool hanning) {
    x = std::fabs(x);
    if (x < 0.00001) return 1;
    if (hanning && x > 0.99999 && x < 1.00001) return 0.5;
    double w = std::sin(kPi * x) / (kPiSingle * x);
    if (hanning) w /= 1 - x * x;
    return std::fabs(w);
}

float BandLevel(std::span<const float> samples, AcquisitionDescriptor& d, double f1, double f2) {
    d.window = UsesRectangularWindow(d) ? 0 : 1;
    const bool hanning = d.window != 0;
    const bool harmonic = IsHarmonicRange(d);

    const Lines a{samples};
    const uint32_t lines = SpectrumLines(d);
    double df = lines > 0 ? static_cast<double>(d.param2) / lines : 0.0;
    if (a.size() < 2 || !(df > 0) || !std::isfinite(df) || std::isnan(f1) || std::isnan(f2))
        return 0;
    int h = 4;
    if (harmonic) {
        f1 /= 100;
        f2 /= 100;
        df /= 100;
        h = 12;
    }
    if (f1 > f2) std::swap(f1, f2);

    // A band reaching beyond the spectrum is measured on the part that exists;
    // one wholly outside it has no level.
    double p1 = f1 / df, p2 = f2 / df;
    const double lastEdge = static_cast<double>(a.size()) - 0.5;
    if (p2 < -0.5 || p1 > lastEdge) return 0;
    p1 = std::max(p1, -0.5);
    p2 = std::min(p2, lastEdge);
    f1 = p1 * df;
    f2 = p2 * df;

    const long long t = static_cast<long long>(std::floor(p1 + 0.5)) + 1;  // first whole line
    const long long v = static_cast<long long>(std::floor(p2 + 0.5)) - 1;  // last whole line
    const double C = (t - p1) - 0.5;   // share of line t - 1 inside the band
    const double Bw = (p2 - v) - 0.5;  // share of line v + 1 inside the band

    double E = C * a.at(t - 1) * a.at(t - 1) + Bw * a.at(v + 1) * a.at(v + 1);
    for (long long k = t; k <= v; ++k) E += a.at(k) * a.at(k);

    // Components near the lower edge: the leakage of one below the band is
    // taken out of the band, that of one inside the band below it put back.
    // A component reaches h lines on each side; in a band narrower than that
    // only the lines of the band (with the upper edge share) are taken out.
    FittedPeak p;
    for (long long D = std::max(0LL, t - h); D < t + h;) {
        if (!FitWindow(a, D, h, d, p)) {
            ++D;
            continue;
        }
        const long long H = p.line;
        const double fp = (H - p.offset) * df;
        const double I = (fp - (t - 1) * df) / df;
        if (fp < f1) {
            E -= C * ComponentEnergy(p, I, hanning);
            if (H + h > v) {
                for (long long V = 1; V <= v - t + 1; ++V) E -= ComponentEnergy(p, I - V, hanning);
                E -= Bw * ComponentEnergy(p, I - (v - t + 2), hanning);
            } else {
                const long long J = H + h - t + 1;
                for (long long V = 1; V <= J - 1; ++V) E -= ComponentEnergy(p, I - V, hanning);
            }
        } else {
            E += (1 - C) * ComponentEnergy(p, I, hanning);
            for (long long V = 1; V <= t + h - H - 1; ++V) E += ComponentEnergy(p, I + V, hanning);
        }
        D = H + 1;
    }

    // The upper edge, mirrored, up to the last whole window of the spectrum.
    // Every line of it lies within the frequency range, so a band high in the
    // spectrum is corrected like one low in it (stopping at lines / 2.56, as if
    // the line count were the transform's sample count, would leave the upper
    // edge of most bands uncorrected).
    const long long spectrumEnd = std::min<long long>(lines + 1LL, a.size());
    const long long upperStop = std::min(v + h + 1, spectrumEnd - h + 1);
    for (long long D = std::max({0LL, t, v - h}); D < upperStop;) {
        if (!FitWindow(a, D, h, d, p)) {
            ++D;
            continue;
        }
        if (p.background < 0) {
            p.amplitude += p.background;
            p.background = 0;
        }
        const long long H = p.line;
        const double fp = (H - p.offset) * df;
        const double I = (fp - (v + 1) * df) / df;
        if (fp > f2) {
            E -= Bw * ComponentEnergy(p, I, hanning);
            if (H - h < t) {
                for (long long V = 1; V <= v - t + 1; ++V) E -= ComponentEnergy(p, I + V, hanning);
                E -= C * ComponentEnergy(p, I + (v - t + 2), hanning);
            } else {
                const long long J = v - H + h + 1;
                for (long long V = 1; V <= J - 1; ++V) E -= ComponentEnergy(p, I + V, hanning);
            }
        } else {
            E += (1 - Bw) * ComponentEnergy(p, I, hanning);
            for (long long V = 1; V <= H + h - v - 1; ++V) E += ComponentEnergy(p, I - V, hanning);
        }
        D = H + 1;
    }

    E = std::max(E, 0.0);
    double level = std::sqrt(E);
    if (!harmonic) level /= std::sqrt(1.5);
    return static_cast<float>(level);
}

float WaveformRms(std::span<const float> samples, int i, int j, uint8_t calibration) {
    if (samples.empty()) return 0;
    const int last = static_cast<int>(samples.size()) - 1;
    const int lo = std::clamp(std::min(i, j), 0, last);
    const int hi = std::clamp(std::max(i, j), 0, last);
    double sum = 0;
    int n = 0;
    for (int k = lo; k <= hi; ++k) {
        const float x = samples[static_cast<size_t>(k)];
        if (std::isnan(x)) continue;
        sum += static_cast<double>(x) * x;
        ++n;
    }
    if (n == 0) return 0;
    const double r = std::sqrt(sum / n);
    switch (calibration) {
        case kAmplitudeRms:
            return static_cast<float>(r);
        case kAmplitudePeakPeak:
            return static_cast<float>(2 * std::sqrt(2.0) * r);
        default:
            return static_cast<float>(std::sqrt(2.0) * r);
    }
}

void ComputeLevels(DrawState& s, const DbSettings& db) {
    for (AnalysisItem& item : s.items) {
        item.bandLevel = {0, 0};
        if (s.cursorIndex < 0 || s.markerIndex < 0) continue;
        if (item.isWaveform()) {
            const uint8_t calibration = UnitsCalibrationFor(item.descriptor.quantity, db);
            for (int c = 0; c < 2; ++c)
                if (item.hasChannel(c))
                    item.bandLevel[c] =
                        WaveformRms(PointsOf(item, c), s.cursorIndex, s.markerIndex, calibration);
            continue;
        }
        if (item.isOctave()) {
            for (int c = 0; c < 2; ++c)
                if (item.hasChannel(c))
                    item.bandLevel[c] =
                        OctaveBandsLevel(PointsOf(item, c), s.cursorIndex, s.markerIndex);
            continue;
        }
        const double a = BandLimit(item, s.cursorIndex, s.cursorExact);
        const double b = BandLimit(item, s.markerIndex, s.markerExact);
        for (int c = 0; c < 2; ++c)
            if (item.hasChannel(c))
                item.bandLevel[c] =
                    BandLevel(PointsOf(item, c), item.descriptor, std::min(a, b), std::max(a, b));
    }
}

namespace {

// Fits the peak under the cursor; false leaves the cursor as it is.
bool RefineCursor(DrawState& s) {
    if (!s.hasCurrent() || s.cursorIndex < 0 || s.yMode != 0) return false;
    AnalysisItem& item = s.items[static_cast<size_t>(s.currentItem)];
    const int c = s.selectedChannel;
    if (c < 0 || c > 1 || !item.hasChannel(c)) return false;
    const int count = std::min(item.count, static_cast<int>(item.samplesOf(c).size()));
    const int cursor = s.cursorIndex;
    if (cursor >= count) return false;

    // Five lines centred on the cursor, narrowed symmetrically near either end
    // so the cursor's line stays in the middle of what is fitted.
    int start = cursor - 2, length = 5;
    if (start < 0) {
        start = 0;
        length = 2 * cursor + 1;
    } else if (start > count - 5) {
        length = 2 * (count - cursor) - 1;
        start = count - length;
    }
    length = std::min(length, count - start);  // recordings of fewer than five points
    // Fitted with the window the band levels assume, whatever the stored flag says.
    AcquisitionDescriptor d = item.descriptor;
    d.window = UsesRectangularWindow(d) ? 0 : 1;
    PeakFitValues pf;
    const int i = PeakFit(std::span<const float>(item.samplesOf(c))
                              .subspan(static_cast<size_t>(start), static_cast<size_t>(length)),
                          d, pf);
    if (i < 0) return false;

    const uint32_t lines = SpectrumLines(item.descriptor);
    double df = 0;
    if (lines > 0)
        df = (item.descriptor.measureType == kMeasureSpectrum ? item.x1 : item.descriptor.param2) /
             lines;
    if (!(df > 0) || !std::isfinite(df)) return false;
    s.cursorExact = static_cast<float>((start + i - pf.offset) * df);
    s.cursorExactAmplitude[static_cast<size_t>(c)] = pf.amplitude + pf.background;
    s.cursorIndex = std::clamp(static_cast<int>(std::floor(s.cursorExact / df)), 0, count - 1);
    return true;
}

}  // namespace

bool SearchPeak(DrawState& s, const DbSettings& db) {
    ClearRefinedCursor(s);
    const bool found = RefineCursor(s);
    // Also after a failed fit: the levels may have used the refinement just dropped.
    ComputeLevels(s, db);
    return found;
}

float ThresholdLevel(const DrawState& s) {
    const float p = s.thresholdPercent + s.thresholdDragOffset;
    if (s.yMode == 1) {
        const float mid = (s.yMax + s.yMin) / 2;
        return mid + std::clamp(p, -100.0f, 100.0f) / 100 * s.yZoom * (s.yMax - s.yMin) / 2;
    }
    return s.yMin + std::clamp(p, 0.0f, 100.0f) / 100 * s.yZoom * (s.yMax - s.yMin);
}

bool MoveToNearPeak(DrawState& s, const DbSettings& db) {
    if (!s.hasCurrent()) return false;
    const AnalysisItem& item = s.items[static_cast<size_t>(s.currentItem)];
    if (!CursorInItemWindow(s, item)) return false;
    const int shown = ShownChannelsMask(s, item);
    if (shown == 0) return false;
    const double d = ThresholdLevel(s);
    const int cursor = s.cursorIndex, first = s.zoomStart, end = WindowEnd(s, item);

    int h = -1, l = -1;
    for (int i = cursor, stop = 0; i >= first && !stop; --i)
        for (int c = 0; c < 2; ++c) {
            if (!(shown >> c & 1)) continue;
            const double x = PointValue(item, c, i);
            if (x < d) continue;
            h = cursor - i;
            if (i > first && x > PointValue(item, c, i - 1)) stop = 1;
        }
    for (int j = cursor, stop = 0; j < end && !stop; ++j)
        for (int c = 0; c < 2; ++c) {
            if (!(shown >> c & 1)) continue;
            const double x = PointValue(item, c, j);
            if (x < d) continue;
            l = j - cursor;
            if (j < end - 1 && x > PointValue(item, c, j + 1)) stop = 1;
        }

    int moveTo = cursor;
    if (l >= 0 && h < 0)
        moveTo = cursor + l;
    else if (h >= 0 && l < 0)
        moveTo = cursor - h;
    else if (h >= 0 && l >= 0)
        moveTo = h < l ? cursor + l : cursor - h;
    if (moveTo == cursor) return false;
    s.cursorIndex = moveTo;
    ClearRefinedCursor(s);
    ComputeLevels(s, db);
    return true;
}

namespace {

bool IsPeakAbove(const AnalysisItem& item, int shown, int k, double d) {
    if (k <= 0 || k + 1 >= item.count) return false;
    for (int c = 0; c < 2; ++c) {
        if (!(shown >> c & 1)) continue;
        const double x = PointValue(item, c, k);
        if (x >= d && x > PointValue(item, c, k + 1) && x > PointValue(item, c, k - 1)) return true;
    }
    return false;
}

bool PeakStepping(const DrawState& s) {
    return (s.analysisFlags & kPeakCursor) && s.displayMode != kDisplayOneOctave &&
           s.displayMode != kDisplaySeveralOctaves;
}

int Step(DrawState& s, const DbSettings& db, int direction) {
    if (s.trendOn || !s.hasCurrent()) return s.cursorIndex;
    const AnalysisItem& item = s.items[static_cast<size_t>(s.currentItem)];
    if (!CursorInItemWindow(s, item)) return MoveToMax(s, db);
    ClearRefinedCursor(s);
    ClearRefinedMarker(s);
    const int first = s.zoomStart, end = WindowEnd(s, item);
    if (PeakStepping(s)) {
        const int shown = ShownChannelsMask(s, item);
        const double d = ThresholdLevel(s);
        for (int k = s.cursorIndex + direction; k >= first && k < end; k += direction)
            if (IsPeakAbove(item, shown, k, d)) {
                s.cursorIndex = k;
                break;
            }
    } else {
        int k = s.cursorIndex + direction;
        if (k >= end) k = first;
        if (k < first) k = end - 1;
        s.cursorIndex = k;
    }
    ComputeLevels(s, db);
    return s.cursorIndex;
}

}  // namespace

int StepRight(DrawState& s, const DbSettings& db) {
    return Step(s, db, +1);
}

int StepLeft(DrawState& s, const DbSettings& db) {
    return Step(s, db, -1);
}

int MoveToMax(DrawState& s, const DbSettings& db) {
    if (!s.hasCurrent()) return s.cursorIndex;
    const AnalysisItem& item = s.items[static_cast<size_t>(s.currentItem)];
    const int shown = ShownChannelsMask(s, item);
    const int first = std::max(s.zoomStart, 0), end = WindowEnd(s, item);
    int best = -1;
    double bestValue = 0;
    for (int k = first; k < end; ++k)
        for (int c = 0; c < 2; ++c) {
            if (!(shown >> c & 1)) continue;
            const double x = PointValue(item, c, k);
            if (best < 0 || x > bestValue) {
                best = k;
                bestValue = x;
            }
        }
    if (best < 0) return s.cursorIndex;
    s.cursorIndex = best;
    ClearRefinedCursor(s);
    ComputeLevels(s, db);
    return s.cursorIndex;
}

double PointX(const AnalysisItem& item, double index) {
    if (item.count < 2) return item.x0;
    return item.x0 + (item.x1 - item.x0) * index / (item.count - 1);
}

float ValueAtX(const AnalysisItem& item, int channel, double x) {
    if (channel < 0 || channel > 1 || !item.hasChannel(channel)) return 0;
    const double step = item.step();
    if (!(step > 0)) return static_cast<float>(PointValue(item, channel, 0));
    const double pos = (x - item.x0) / step;
    const long long last = item.count - 1;
    if (!(pos >= 0) || pos > last + 1e-9) return 0;
    const auto k = std::min(static_cast<long long>(std::floor(pos)), last);
    if (k >= last) return static_cast<float>(PointValue(item, channel, last));
    const double a = PointValue(item, channel, k), b = PointValue(item, channel, k + 1);
    return static_cast<float>(a + (pos - k) * (b - a));
}

std::vector<CursorMark> HarmonicMarks(const DrawState& s, const AnalysisItem& item, int channel) {
    std::vector<CursorMark> marks;
    double fc = 0;
    if (item.step() <= 0 || !CursorFrequency(s, item, fc)) return marks;
    const double windowEnd = PointX(item, s.zoomStart + s.zoomLength);
    for (int n = 2; n <= FamilySize(s); ++n) {
        CursorMark m = MarkAt(item, channel, n, n * fc);
        m.drawn = m.x <= windowEnd;
        marks.push_back(m);
    }
    return marks;
}

std::vector<CursorMark> SubharmonicMarks(const DrawState& s, const AnalysisItem& item,
                                         int channel) {
    std::vector<CursorMark> marks;
    double fc = 0;
    if (item.step() <= 0 || !CursorFrequency(s, item, fc)) return marks;
    const double windowEnd = PointX(item, s.zoomStart + s.zoomLength);
    for (int n = 2; n <= FamilySize(s); ++n) {
        CursorMark m = MarkAt(item, channel, n, fc / n);
        m.drawn = m.x <= windowEnd;
        marks.push_back(m);
    }
    return marks;
}

std::vector<CursorMark> SidebandMarks(const DrawState& s, const AnalysisItem& item, int channel) {
    std::vector<CursorMark> marks;
    if (s.cursorIndex < 0 || s.markerIndex < 0 || s.cursorIndex == s.markerIndex || item.count < 2)
        return marks;
    const double fm = PointX(item, s.markerIndex);
    const double fcur = PointX(item, s.cursorIndex);
    const double spacing = std::fabs(fcur - fm);
    const double windowStart = PointX(item, s.zoomStart);
    const double windowEnd = std::min(PointX(item, s.zoomStart + s.zoomLength), item.x1);
    const int K = FamilySize(s);
    // Positions are compared in lines: the cursor's own sideband must be
    // recognised whatever rounding the multiplication brings.
    const double tolerance = item.step() * 1e-6;

    std::vector<CursorMark> lower;
    for (int k = 1; k <= K; ++k) {
        const double x = fm - k * spacing;
        if (x < windowStart - tolerance) break;
        lower.push_back(MarkAt(item, channel, -k, x));
    }
    marks.assign(lower.rbegin(), lower.rend());
    CursorMark carrier = MarkAt(item, channel, 0, fm);
    carrier.drawn = false;  // the marker's own line stands there
    marks.push_back(carrier);
    for (int k = 1; k <= K; ++k) {
        const double x = fm + k * spacing;
        if (x > windowEnd + tolerance) break;
        marks.push_back(MarkAt(item, channel, k, x));
    }
    for (CursorMark& m : marks)
        if (m.order != 0 && std::fabs(m.x - fcur) <= tolerance) m.drawn = false;
    return marks;
}

}  // namespace tandrel
