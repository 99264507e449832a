#include "diagnosis/DiagnosisRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "analysis/AnalysisLoading.h"
#include "storage/StructureRecords.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel::diagnosis {
namespace {

constexpr double kSqrt2 = 1.4142135623730951;

// A line stands clear of the noise at this height above the lines around it.
constexpr double kClearDb = 10.0;
// A harmonic or a sideband backs a family up from this height.
constexpr double kBackingDb = 6.0;

// Velocity levels (mm/s RMS) of the vibration severity zones for machines on
// rigid and flexible supports: a shaft fault is named from the first, and
// gets worse at the next two.
constexpr double kLevelNamed = 2.8;
constexpr double kLevelModerate = 4.5;
constexpr double kLevelSevere = 7.1;
// 2x and the rows of orders carry less energy than 1x for the same harm.
constexpr double kTwiceNamed = 1.4;
constexpr double kRowNamed = 1.0;

// The smallest envelope tone (m/s^2) that is a bearing's damage rather than
// its normal roughness, in a recorded envelope or acceleration spectrum, and
// the smallest share of the envelope's mean in one demodulated here.
constexpr double kEnvelopeToneNamed = 0.1;
constexpr double kEnvelopeShareNamed = 0.04;

std::string Fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::string Text(const Context& c, unsigned id) {
    return LoadString(id, c.language);
}

std::string Format(const std::string& format, auto... args) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    return FormatText(format.c_str(), args...);
#pragma GCC diagnostic pop
}

double Db(double amplitude, double floor) {
    return amplitude > 0 && floor > 0 ? 20.0 * std::log10(amplitude / floor) : 0.0;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    const auto mid = v.begin() + static_cast<long>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

Severity ByLevel(double rms, double moderate, double severe) {
    return rms >= severe     ? Severity::Severe
           : rms >= moderate ? Severity::Moderate
                             : Severity::Slight;
}

double Clamp01(double v) {
    return std::clamp(v, 0.05, 0.95);
}

std::string OrderName(double order) {
    const double whole = std::round(order);
    if (std::fabs(order - whole) < 1e-9) return Fixed(order, 0) + "x";
    return Fixed(order, 1) + "x";
}

EvidenceLine Evidence(const Peak& p, double shaftHz, std::string what) {
    return {p.hz, shaftHz > 0 ? p.hz / shaftHz : 0.0, p.amplitude, std::move(what)};
}

// The tolerance of a shaft order: the line it falls between, and the
// slip of a speed that was read off the spectrum.
double OrderTolerance(const Lines& s, double hz, bool measured) {
    return std::max(1.5 * s.df, (measured ? 0.004 : 0.01) * hz);
}

struct Orders {
    Peak whole[11];  // 1..10
    Peak half[5];    // 0.5 .. 4.5
};

Orders ReadOrders(const Context& c) {
    Orders o;
    const Lines& v = *c.velocity;
    const double top = v.df * static_cast<double>(v.amplitude.size() - 1);
    for (int h = 1; h <= 10; ++h) {
        const double f = h * c.shaftHz;
        if (f < top) o.whole[h] = PeakNear(v, f, OrderTolerance(v, f, c.speedMeasured));
    }
    for (int h = 0; h < 5; ++h) {
        const double f = (h + 0.5) * c.shaftHz;
        if (f < top && f > 3 * v.df)
            o.half[h] = PeakNear(v, f, OrderTolerance(v, f, c.speedMeasured));
    }
    return o;
}

std::string Units(const Context& c, uint8_t quantity) {
    return QuantityUnitText(quantity, "", c.language);
}

double SpeedConfidence(const Context& c) {
    return c.speedMeasured ? 0.0 : -0.15;
}

bool AtShaftOrder(double hz, double shaftHz, double tolerance) {
    const double order = std::round(hz / shaftHz);
    return order >= 1 && std::fabs(hz - order * shaftHz) <= tolerance;
}

// A broad hump of the velocity spectrum: read in bands of a 24th of an
// octave, where one lies 10 dB above the bands around it (by power per Hz),
// its neighbours rise with it, no single line holds its energy, and it is
// not on 1x or 2x.
struct HumpReading {
    double hz = 0;
    double level = 0;  // RMS of the hump, mm/s
    double db = 0;     // above the spectrum around it
};

std::optional<HumpReading> Hump(const Lines& v, double shaftHz) {
    const auto& a = v.amplitude;
    if (a.size() < 64 || !(v.df > 0)) return std::nullopt;
    struct Band {
        double low, energy = 0, top = 0, density = 0;
    };
    std::vector<Band> bands;
    const double step = std::pow(2.0, 1.0 / 24);
    const double nyquist = v.df * static_cast<double>(a.size() - 1);
    for (double f = std::max(5.0, 4 * v.df); f * step < nyquist; f *= step) bands.push_back({f});
    if (bands.size() < 30) return std::nullopt;
    for (size_t k = 1; k < a.size(); ++k) {
        const double f = v.df * static_cast<double>(k);
        if (f < bands.front().low) continue;
        const auto i = static_cast<size_t>(std::log(f / bands.front().low) / std::log(step));
        if (i >= bands.size()) break;
        const double e = a[k] * a[k];
        bands[i].energy += e;
        bands[i].top = std::max(bands[i].top, e);
    }
    for (Band& b : bands) b.density = b.energy / (b.low * (step - 1));
    std::optional<HumpReading> best;
    constexpr size_t kReach = 12;  // half an octave either side
    for (size_t i = kReach; i + kReach < bands.size(); ++i) {
        // The median is no less than the least: most bands are ruled out
        // by that alone, before any median is taken.
        double least = bands[i].density;
        for (size_t j = i - kReach; j <= i + kReach; ++j)
            if (j + 2 < i || j > i + 2) least = std::min(least, bands[j].density);
        if (bands[i].density < 10 * least) continue;
        std::vector<double> around;
        for (size_t j = i - kReach; j <= i + kReach; ++j)
            if (j + 2 < i || j > i + 2) around.push_back(bands[j].density);
        const double floor = Median(std::move(around));
        if (!(floor > 0) || bands[i].density < 10 * floor) continue;
        if (bands[i - 1].density < 4 * floor || bands[i + 1].density < 4 * floor) continue;
        if (bands[i].top > 0.5 * bands[i].energy) continue;  // a line, not a hump
        size_t lo = i, hi = i;
        while (lo > 0 && bands[lo - 1].density >= 4 * floor) --lo;
        while (hi + 1 < bands.size() && bands[hi + 1].density >= 4 * floor) ++hi;
        double energy = 0;
        for (size_t j = lo; j <= hi; ++j) energy += bands[j].energy;
        // Lines of a Hanning window overlap: their energy is 1.5 times the tone's.
        const double level = std::sqrt(energy / 1.5) / kSqrt2;
        const double hz = bands[i].low * std::sqrt(step);
        // A hump on 1x or 2x is read as the shaft's own fault.
        const double order = hz / shaftHz;
        if (level < kRowNamed || std::fabs(order - 1) < 0.05 || std::fabs(order - 2) < 0.1)
            continue;
        const double db = 10 * std::log10(bands[i].density / floor);
        if (!best || db > best->db) best = HumpReading{hz, level, db};
    }
    return best;
}

}  // namespace

Peak PeakNear(const Lines& s, double hz, double toleranceHz) {
    Peak p;
    const long n = static_cast<long>(s.amplitude.size());
    if (n < 8 || !(s.df > 0)) return p;
    const long lo = std::max(1L, static_cast<long>(std::ceil((hz - toleranceHz) / s.df)));
    const long hi = std::min(n - 1, static_cast<long>(std::floor((hz + toleranceHz) / s.df)));
    if (lo > hi) return p;
    long best = lo;
    for (long k = lo; k <= hi; ++k)
        if (s.amplitude[static_cast<size_t>(k)] > s.amplitude[static_cast<size_t>(best)]) best = k;
    const long reach = 25;
    std::vector<double> around;
    for (long k = std::max(1L, best - reach); k <= std::min(n - 1, best + reach); ++k)
        if (std::labs(k - best) > 2) around.push_back(s.amplitude[static_cast<size_t>(k)]);
    p.hz = s.df * static_cast<double>(best);
    p.amplitude = s.amplitude[static_cast<size_t>(best)];
    p.floor = Median(std::move(around));
    p.db = Db(p.amplitude, p.floor);
    p.found = true;
    return p;
}

double RefineSpeed(const Lines& velocity, double shaftHz) {
    if (velocity.amplitude.empty() || !(shaftHz > 0)) return shaftHz;
    const Peak p = PeakNear(velocity, shaftHz, 0.02 * shaftHz);
    // Only a clear line finer than the recording's own step is worth moving to.
    if (!p.found || p.db < kClearDb || velocity.df > 0.01 * shaftHz) return shaftHz;
    return p.hz;
}

double SearchSpeed(const Lines& velocity) {
    const auto& a = velocity.amplitude;
    if (a.size() < 16 || !(velocity.df > 0)) return 0;
    double bestHz = 0, bestScore = 0;
    const double top = velocity.df * static_cast<double>(a.size() - 1);
    for (double f = std::max(3.0, 3 * velocity.df); f <= std::min(200.0, top / 3);
         f += velocity.df) {
        const Peak one = PeakNear(velocity, f, 0.5 * velocity.df);
        if (one.db < kClearDb) continue;
        double score = one.amplitude * one.amplitude;
        for (int h = 2; h <= 3; ++h) {
            const Peak p = PeakNear(velocity, h * one.hz, 1.5 * velocity.df);
            if (p.db >= kBackingDb) score += p.amplitude * p.amplitude;
        }
        if (score > bestScore) {
            bestScore = score;
            bestHz = one.hz;
        }
    }
    return bestHz;
}

std::vector<Finding> ShaftFindings(const Context& c) {
    std::vector<Finding> out;
    if (!c.velocity || c.velocity->amplitude.size() < 16 || c.shaftHz < 2 * c.velocity->df)
        return out;
    const Orders o = ReadOrders(c);
    const std::string mmps = Units(c, kQuantityVelocity);
    const auto rms = [](const Peak& p) { return p.found ? p.amplitude / kSqrt2 : 0.0; };
    const auto clear = [](const Peak& p) { return p.found && p.db >= kClearDb; };

    // Looseness: a long row of orders and half orders, none of them ruling.
    const double reference = std::max(o.whole[1].amplitude, o.whole[2].amplitude);
    int row = 0, highest = 0, halves = 0;
    double rowEnergy = 0;
    std::vector<EvidenceLine> rowLines;
    for (int h = 3; h <= 10; ++h)
        if (clear(o.whole[h]) && o.whole[h].amplitude >= 0.08 * reference) {
            ++row;
            highest = h;
            rowEnergy += rms(o.whole[h]) * rms(o.whole[h]);
            rowLines.push_back(Evidence(o.whole[h], c.shaftHz, OrderName(h)));
        }
    for (int h = 0; h < 5; ++h)
        if (clear(o.half[h]) && o.half[h].amplitude >= 0.05 * o.whole[1].amplitude) {
            ++halves;
            rowEnergy += rms(o.half[h]) * rms(o.half[h]);
            rowLines.push_back(Evidence(o.half[h], c.shaftHz, OrderName(h + 0.5)));
        }
    const double rowLevel = std::sqrt(rowEnergy);
    const bool loose = (row >= 5 || (row >= 3 && halves >= 2)) && rowLevel >= kRowNamed;
    if (loose) {
        Finding f;
        f.fault = Fault::Looseness;
        f.severity = ByLevel(rowLevel, 1.8, kLevelNamed);
        f.confidence = Clamp01(0.45 + 0.04 * row + 0.08 * halves + SpeedConfidence(c));
        std::sort(rowLines.begin(), rowLines.end(),
                  [](const auto& a, const auto& b) { return a.hz < b.hz; });
        f.evidence = rowLines;
        f.why = Format(Text(c, str::kDiagWhyLooseness), row, highest, halves);
        out.push_back(f);
    }

    // Unbalance: 1x ruling the orders.
    double others = 0;
    for (int h = 2; h <= 5; ++h) others = std::max(others, o.whole[h].amplitude);
    const double ratio = others > 0 ? o.whole[1].amplitude / others : 99.0;
    if (clear(o.whole[1]) && rms(o.whole[1]) >= kLevelNamed && ratio >= 3.0 && !loose) {
        Finding f;
        f.fault = Fault::Unbalance;
        f.severity = ByLevel(rms(o.whole[1]), kLevelModerate, kLevelSevere);
        f.confidence =
            Clamp01(0.45 + 0.05 * std::min(ratio, 8.0) + SpeedConfidence(c) - (c.axial ? 0.2 : 0));
        f.evidence = {Evidence(o.whole[1], c.shaftHz, "1x")};
        f.why = Format(Text(c, str::kDiagWhyUnbalance), Fixed(rms(o.whole[1]), 2).c_str(),
                       mmps.c_str(), Fixed(ratio, 1).c_str());
        out.push_back(f);
    }

    // Misalignment: 2x as high as half of 1x or more, without the row of
    // looseness above it.
    double above = 0;
    for (int h = 4; h <= 10; ++h) above += o.whole[h].amplitude;
    // Without 1x (filtered away below the band) 2x has nothing to be weighed
    // against.
    const double share = o.whole[1].amplitude > 0 ? o.whole[2].amplitude / o.whole[1].amplitude : 0;
    if (clear(o.whole[2]) && rms(o.whole[2]) >= kTwiceNamed && share >= 0.5 && !loose &&
        above < 0.5 * o.whole[2].amplitude && o.whole[2].amplitude > 1.5 * o.whole[3].amplitude) {
        Finding f;
        f.fault = Fault::Misalignment;
        f.severity = ByLevel(rms(o.whole[2]), kLevelNamed, kLevelModerate);
        f.confidence =
            Clamp01(0.45 + 0.1 * std::min(share, 2.5) + (c.axial ? 0.15 : 0) + SpeedConfidence(c));
        f.evidence = {Evidence(o.whole[2], c.shaftHz, "2x"), Evidence(o.whole[1], c.shaftHz, "1x")};
        f.why = Format(Text(c, str::kDiagWhyMisalignment), Fixed(rms(o.whole[2]), 2).c_str(),
                       mmps.c_str(), Fixed(100 * share, 0).c_str(),
                       c.axial ? Text(c, str::kDiagAlongShaft).c_str() : "");
        out.push_back(f);
    }

    // Electrical: twice the line frequency, where it can be told from 2x.
    const Lines& v = *c.velocity;
    const double twice = 2 * c.lineHz;
    const double nearestOrder = std::round(twice / c.shaftHz) * c.shaftHz;
    if (std::fabs(twice - nearestOrder) > 3 * v.df) {
        const Peak p = PeakNear(v, twice, 1.5 * v.df);
        if (p.found && p.db >= 15 && rms(p) >= kTwiceNamed &&
            p.amplitude >= 0.8 * o.whole[1].amplitude) {
            Finding f;
            f.fault = Fault::Electrical;
            f.severity = ByLevel(rms(p), kLevelNamed, kLevelModerate);
            f.confidence = Clamp01(0.5 + 0.01 * (p.db - 15));
            f.evidence = {Evidence(p, c.shaftHz, "2xLF")};
            f.why = Format(Text(c, str::kDiagWhyElectrical), Fixed(p.hz, 1).c_str(),
                           Fixed(rms(p), 2).c_str(), mmps.c_str(), Fixed(p.db, 0).c_str());
            out.push_back(f);
        }
    }

    // Resonance: a broad hump of the spectrum, not a line, at no shaft order.
    if (auto hump = Hump(v, c.shaftHz)) {
        Finding f;
        f.fault = Fault::Resonance;
        f.severity = ByLevel(hump->level, kLevelNamed, kLevelModerate);
        f.confidence = Clamp01(0.4 + 0.02 * (hump->db - 12));
        Peak p;
        p.hz = hump->hz;
        p.amplitude = hump->level * kSqrt2;
        f.evidence = {Evidence(p, c.shaftHz, "hump")};
        f.why = Format(Text(c, str::kDiagWhyResonance), Fixed(hump->hz, 0).c_str(),
                       Fixed(hump->db, 0).c_str());
        out.push_back(f);
    }

    // Gear mesh: the tooth rate with the shaft's sidebands around it.
    if (c.gearTeeth > 0 && c.spectrum && !c.spectrum->amplitude.empty()) {
        const Lines& s = *c.spectrum;
        const double gmf = c.gearTeeth * c.shaftHz;
        const Peak mesh = PeakNear(s, gmf, OrderTolerance(s, gmf, c.speedMeasured));
        if (mesh.found && mesh.db >= 15) {
            std::vector<EvidenceLine> lines = {Evidence(mesh, c.shaftHz, "GMF")};
            int sidebands = 0;
            for (int k : {-2, -1, 1, 2}) {
                const Peak sb = PeakNear(s, mesh.hz + k * c.shaftHz, 1.5 * s.df);
                if (sb.found && sb.db >= kBackingDb && sb.amplitude >= 0.1 * mesh.amplitude) {
                    ++sidebands;
                    lines.push_back(Evidence(sb, c.shaftHz,
                                             k < 0 ? "GMF-" + std::to_string(-k) + "x"
                                                   : "GMF+" + std::to_string(k) + "x"));
                }
            }
            if (sidebands >= 2) {
                Finding f;
                f.fault = Fault::GearMesh;
                f.severity = sidebands >= 4   ? Severity::Severe
                             : sidebands == 3 ? Severity::Moderate
                                              : Severity::Slight;
                f.confidence = Clamp01(0.45 + 0.1 * sidebands + SpeedConfidence(c));
                f.evidence = lines;
                f.why = Format(Text(c, str::kDiagWhyGearMesh), Fixed(mesh.hz, 1).c_str(),
                               c.gearTeeth, Fixed(mesh.db, 0).c_str(), sidebands);
                out.push_back(f);
            }
        }
    }
    return out;
}

namespace {

struct ToneFamily {
    Fault fault;
    const char* name;
    double hz;          // the fundamental of the family's lines
    double sideHz;      // the rate of its sidebands; 0 none
    unsigned sideText;  // the clause that names them
};

// How one family of bearing lines reads in a spectrum.
struct FamilyReading {
    std::vector<EvidenceLine> evidence;
    Peak first;
    int harmonics = 0;  // lines of the family that stand clear, the first among them
    int sidebands = 0;
    double score = 0;
};

FamilyReading ReadFamily(const Lines& s, const ToneFamily& t, double shaftHz, bool measured) {
    FamilyReading r;
    const double top = s.df * static_cast<double>(s.amplitude.size() - 1);
    for (int k = 1; k <= 4; ++k) {
        const double f = k * t.hz;
        if (f + (t.sideHz > 0 ? t.sideHz : 0) >= top) break;
        const double tolerance = std::max(1.5 * s.df, (measured ? 0.006 : 0.015) * f);
        // A line that is also a shaft order proves nothing about the bearing.
        if (AtShaftOrder(f, shaftHz, tolerance)) {
            if (k == 1) return r;
            continue;
        }
        const Peak p = PeakNear(s, f, tolerance);
        if (k == 1) r.first = p;
        const bool clear = p.found && p.db >= (k == 1 ? kClearDb : kBackingDb);
        if (k == 1 && !clear) return r;
        if (!clear) continue;
        ++r.harmonics;
        r.score += p.db - kBackingDb;
        r.evidence.push_back(
            Evidence(p, shaftHz, k == 1 ? std::string(t.name) : std::to_string(k) + "x" + t.name));
        if (t.sideHz > 0 && k <= 2)
            for (int side : {-1, 1}) {
                const Peak sb = PeakNear(s, p.hz + side * t.sideHz, 1.5 * s.df);
                if (sb.found && sb.db >= kBackingDb) {
                    ++r.sidebands;
                    r.score += 0.5 * (sb.db - kBackingDb);
                    r.evidence.push_back(
                        Evidence(sb, shaftHz,
                                 (k == 1 ? std::string(t.name) : std::to_string(k) + "x" + t.name) +
                                     (side < 0 ? "-" : "+") +
                                     (t.fault == Fault::BearingBall ? "FTF" : "1x")));
                }
            }
    }
    return r;
}

}  // namespace

std::vector<Finding> BearingFindings(const Context& c) {
    std::vector<Finding> out;
    if (!c.bearing) return out;
    const BearingFrequencies& b = *c.bearing;
    const ToneFamily families[] = {
        {Fault::BearingOuterRace, "BPFO", b.bpfo, 0, 0},
        {Fault::BearingInnerRace, "BPFI", b.bpfi, c.shaftHz, str::kDiagShaftSidebands},
        {Fault::BearingBall, "2xBSF", 2 * b.bsf, b.ftf, str::kDiagCageSidebands},
        {Fault::BearingCage, "FTF", b.ftf, 0, 0},
    };
    // Where a family is read: the envelopes, else the spectrum of an
    // acceleration recording (the tones themselves, less clear).
    std::vector<Context::Envelope> places = c.envelopes;
    const bool envelope = !places.empty();
    if (!envelope) {
        if (c.quantity != kQuantityAcceleration || !c.spectrum) return out;
        places.push_back({c.spectrum, 0.0});
    }
    for (const ToneFamily& t : families) {
        FamilyReading best;
        for (const Context::Envelope& place : places) {
            const Lines& where = *place.lines;
            if (where.amplitude.size() < 16 || !(t.hz > 2 * where.df)) continue;
            const FamilyReading r = ReadFamily(where, t, c.shaftHz, c.speedMeasured);
            if (r.harmonics == 0) continue;
            const Peak& p = r.first;
            // One clear line alone may be anything; its harmonics or
            // sidebands, or a line far above the floor, make it the bearing's.
            // In a plain spectrum many lines are not the bearing's: there
            // only a family with its harmonics counts.
            const bool family =
                envelope ? r.harmonics >= 2 || r.sidebands >= 1 || p.db >= 20 : r.harmonics >= 2;
            const bool strong = place.mean > 0 ? p.amplitude >= kEnvelopeShareNamed * place.mean
                                               : p.amplitude >= kEnvelopeToneNamed;
            if (family && strong && r.score > best.score) best = r;
        }
        if (best.harmonics == 0) continue;
        const Peak& p = best.first;
        // The races' and the balls' tones are multiples of the cage rate, so
        // it is named only when they are not, and with its harmonics.
        if (t.fault == Fault::BearingCage && (best.harmonics < 3 || p.db < 15 || !out.empty()))
            continue;
        Finding f;
        f.fault = t.fault;
        f.severity = p.db >= 25   ? Severity::Severe
                     : p.db >= 16 ? Severity::Moderate
                                  : Severity::Slight;
        f.confidence = Clamp01(0.4 + 0.1 * (best.harmonics - 1) + (best.sidebands > 0 ? 0.1 : 0.0) +
                               std::min(0.2, (p.db - kClearDb) / 50) + SpeedConfidence(c) -
                               (envelope ? 0.0 : 0.1));
        f.evidence = best.evidence;
        const std::string sides = best.sidebands > 0 && t.sideText ? Text(c, t.sideText) : "";
        f.why =
            Format(Text(c, str::kDiagWhyBearing), t.name, Fixed(p.hz, 1).c_str(), best.harmonics,
                   Text(c, envelope ? str::kDiagInEnvelope : str::kDiagInSpectrum).c_str(),
                   sides.c_str(), Fixed(p.db, 0).c_str());
        out.push_back(f);
    }
    // Several families at once are mostly one fault whose lines (or their
    // sidebands) fall near another's: the one with the best reading stands.
    std::stable_sort(out.begin(), out.end(), [](const Finding& a, const Finding& b) {
        return a.confidence > b.confidence;
    });
    if (out.size() > 1) out.resize(1);
    return out;
}

}  // namespace tandrel::diagnosis
