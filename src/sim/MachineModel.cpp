/*
 * Models one measuring point of a machine as lists of tones (frequency, amplitude, phase,
 * synchronous flag) and noise densities, from which recordings can be synthesised. The constructor
 * takes the point's fixed character from a generator seeded by the site's identity, then draws
 * per-recording scatter (speed, group gains, phase jitter, temperature, manual reading) from the
 * caller's generator. Each fault term passes through Severity, so only the site's own fault kind
 * adds anything. Velocity tones are the base spectrum: Tones converts them to acceleration,
 * displacement or acoustics, while current and envelope spectra are built separately.
 */
#include "sim/MachineModel.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "storage/StructureRecords.h"

namespace tandrel {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 2.0 * kPi;

// std::fmod keeps the sign of its first argument, so -30 becomes 330 and 720 becomes 0; the result
// always lies in [0, 360).
double Wrap(double degrees) {
    double d = std::fmod(degrees, 360.0);
    return d < 0.0 ? d + 360.0 : d;
}

// Where the point's own phases sit in MachineModel::m_pointPhase.
constexpr int kPhaseOrder = 0;       // orders 1..10
// Orders 1..10 use slots 0..9 (kPhaseOrder + h - 1), so the five half orders start right after
// them, at slots 10..14.
constexpr int kPhaseHalfOrder = 10;  // orders 0.5..4.5
constexpr int kPhaseMains = 15;
// Slots 16..19, one for each of the ball-pass harmonics k = 1..4.
constexpr int kPhaseBearing = 16;  // ball-pass tone 1..4
// Multiplied by the line number k where it is used, so it acts as a phase step from one impact
// line to the next rather than as a single phase.
constexpr int kPhaseImpact = 20;   // where in the ball-pass period the impacts fall
// Two slots, 21 and 22: the envelope's running-speed line and its second order.
constexpr int kPhaseEnvelope = 21;

// Indexes of m_gain and m_phaseJitter: groups of tones that scatter together.
constexpr int kGroupRunning = 0;
constexpr int kGroupHarmonics = 1;
constexpr int kGroupMains = 2;
constexpr int kGroupBearing = 3;
constexpr int kGroupImpacts = 4;
constexpr int kGroupEnvelope = 5;

}  // namespace

// Exact, case-sensitive match against FaultKindName of each of the five kinds, so "none" gives
// FaultKind::None and any other unknown text gives nullopt.
std::optional<FaultKind> ParseFaultKind(std::string_view text) {
    for (FaultKind k : {FaultKind::None, FaultKind::Imbalance, FaultKind::Misalignment,
                        FaultKind::Bearing, FaultKind::Looseness})
        if (text == FaultKindName(k)) return k;
    return std::nullopt;
}

// None and any value outside the listed cases leave the switch and get "none", which
// ParseFaultKind turns back into None.
const char* FaultKindName(FaultKind kind) {
    switch (kind) {
        case FaultKind::Imbalance:
            return "imbalance";
        case FaultKind::Misalignment:
            return "misalignment";
        case FaultKind::Bearing:
            return "bearing";
        case FaultKind::Looseness:
            return "looseness";
        case FaultKind::None:
            break;
    }
    return "none";
}

// The draws from `own` must keep their order: reordering them would give every existing point a
// different character.
MachineModel::MachineModel(const MachineSite& site, SimRandom& rng) : m_site(site) {
    // The point's own character comes from its identity alone, so that the
    // same point looks the same however the recordings are seeded.
    SimRandom own(site.identity);
    for (double& f : m_pointFactor) f = own.uniform(0.7, 1.3);
    for (double& p : m_pointPhase) p = own.uniform(0.0, 360.0);
    m_channelB = own.uniform(0.75, 0.95);
    const double warmth = own.uniform(0.0, 1.0);
    const double gauge = own.uniform(0.0, 1.0);

    // A site speed of zero or less falls back to kDefaultRpm before the per-recording scatter of
    // 0.002 times a gauss() draw.
    const double rpm = site.rpm > 0.0 ? site.rpm : kDefaultRpm;
    m_rpm = rpm * (1.0 + 0.002 * rng.gauss());
    // The floor of 0.5 keeps a large negative draw from shrinking a tone group to nothing or
    // flipping its sign.
    for (double& g : m_gain) g = std::max(0.5, 1.0 + 0.03 * rng.gauss());
    for (double& j : m_phaseJitter) j = 2.0 * rng.gauss();
    // Severity reads m_site, which the initialiser list has already set. Example: warmth 0.5 and
    // bearing severity 0.5 give 36 + 4 + 10 = 50 before the noise term.
    m_temperature = 36.0 + 8.0 * warmth + 20.0 * Severity(FaultKind::Bearing) +
                    5.0 * Severity(FaultKind::Looseness) + 3.0 * Severity(FaultKind::Misalignment) +
                    0.2 * rng.gauss();
    // Between 40 and 60 from the point's own gauge draw, plus a small per-recording scatter.
    m_manual = 40.0 + 20.0 * gauge + 0.5 * rng.gauss();
}

double MachineModel::Severity(FaultKind kind) const {
    // Severity is clamped to 0..1, and every kind other than the site's fault gives 0, so a
    // healthy site adds no fault terms.
    return m_site.fault == kind ? std::clamp(m_site.severity, 0.0, 1.0) : 0.0;
}

std::vector<Tone> MachineModel::VelocityTones(int channel) const {
    const double fr = runningHz();
    const double sImb = Severity(FaultKind::Imbalance);
    const double sMis = Severity(FaultKind::Misalignment);
    const double sBear = Severity(FaultKind::Bearing);
    const double sLoose = Severity(FaultKind::Looseness);
    // Channel 1 is weaker by m_channelB and turned by 90 degrees; any other channel number is
    // treated like channel 0.
    const bool axial = m_site.direction == kDirectionAxial;
    const double strength = channel == 1 ? m_channelB : 1.0;
    const double turn = channel == 1 ? 90.0 : 0.0;

    std::vector<Tone> tones;
    // Tones with a frequency or amplitude of zero or less are dropped: the looseness terms when
    // sLoose is 0, and sidebands such as f - 2fr whenever the ball-pass tone lies below twice the
    // running speed.
    const auto add = [&](double f, double amplitude, double phase, bool synchronous) {
        if (f > 0.0 && amplitude > 0.0)
            tones.push_back({f, amplitude * strength, Wrap(phase + turn), synchronous});
    };
    // Turns an acceleration amplitude in m/s^2 into velocity in mm/s, the inverse of the
    // conversion in Tones; e.g. a = 1 at 100 Hz gives 1000 / 628.3 = 1.59 mm/s.
    const auto acceleration = [](double a, double f) { return a * 1000.0 / (kTwoPi * f); };

    // Shaft orders: imbalance is the running speed, misalignment twice it
    // (strongest along the shaft), looseness a long row of orders and halves.
    const double g1 = m_gain[kGroupRunning], gh = m_gain[kGroupHarmonics];
    const double jitter1 = m_phaseJitter[kGroupRunning], jitterH = m_phaseJitter[kGroupHarmonics];
    // Axial points see 0.45 of the running-speed tone, and full imbalance multiplies it by 6.
    add(fr,
        1.1 * m_pointFactor[0] * (axial ? 0.45 : 1.0) * (1.0 + 5.0 * sImb) * (1.0 + 1.2 * sMis) *
            g1,
        m_pointPhase[kPhaseOrder] + jitter1, true);
    // The misalignment term is doubled along the shaft: full misalignment makes the second order 7
    // times stronger radially and 13 times axially.
    add(2.0 * fr,
        0.45 * m_pointFactor[1] * (1.0 + 6.0 * sMis * (axial ? 2.0 : 1.0)) * (1.0 + 3.0 * sLoose) *
            gh,
        m_pointPhase[kPhaseOrder + 1] + jitterH, true);
    add(3.0 * fr, 0.2 * m_pointFactor[2] * (1.0 + 3.0 * sMis + 5.0 * sLoose) * gh,
        m_pointPhase[kPhaseOrder + 2] + jitterH, true);
    for (int h = 4; h <= 10; ++h) {
        // Orders 4..6 keep small bases of 0.06, 0.04 and 0.03 even when healthy; orders 7..10
        // appear only with looseness.
        const double base = h <= 6 ? 0.12 / (h - 2) : 0.0;
        add(h * fr, (base + 0.5 * sLoose / std::sqrt(h - 2.0)) * gh,
            m_pointPhase[kPhaseOrder + h - 1] + jitterH, true);
    }
    // Half orders at 0.5, 1.5 ... 4.5 times the running speed, falling as 1/(k+1); they take no
    // phase jitter.
    for (int k = 0; k < 5; ++k)
        add((k + 0.5) * fr, 0.35 * sLoose / (k + 1) * gh, m_pointPhase[kPhaseHalfOrder + k], true);

    // A tone at twice the mains frequency; it is marked not synchronous because it does not follow
    // the shaft speed.
    add(2.0 * kMainsHz, 0.12 * m_pointFactor[3] * m_gain[kGroupMains],
        m_pointPhase[kPhaseMains] + m_phaseJitter[kGroupMains], false);

    // The ball-pass tone, its harmonics and their running-speed sidebands.
    const double fb = bearingHz();
    for (int k = 1; k <= 4; ++k) {
        // A small base of 0.012 is present even on a healthy bearing; each higher harmonic keeps
        // 0.6 of the one below.
        const double a = (0.012 + 0.6 * sBear) * std::pow(0.6, k - 1) * m_gain[kGroupBearing];
        const double f = k * fb;
        const double phase = m_pointPhase[kPhaseBearing + k - 1] + m_phaseJitter[kGroupBearing];
        add(f, acceleration(a, f), phase, false);
        add(f - fr, acceleration(0.35 * a, f - fr), phase + 30.0, false);
        add(f + fr, acceleration(0.35 * a, f + fr), phase - 30.0, false);
        add(f - 2.0 * fr, acceleration(0.12 * a, f - 2.0 * fr), phase + 60.0, false);
        add(f + 2.0 * fr, acceleration(0.12 * a, f + 2.0 * fr), phase - 60.0, false);
    }

    // Impacts of the balls on the damage, one per ball pass, each ringing the
    // resonance and dying away: a row of lines fb apart around the resonance.
    const double impact = (0.08 + 10.0 * sBear) * m_gain[kGroupImpacts];
    const double omegaR = kTwoPi * kResonanceHz;
    // Only multiples of fb within 1800 Hz of the resonance get a line, with k never below 1.
    const int kFirst = std::max(1, static_cast<int>(std::ceil((kResonanceHz - 1800.0) / fb)));
    const int kLast = static_cast<int>(std::floor((kResonanceHz + 1800.0) / fb));
    for (int k = kFirst; k <= kLast; ++k) {
        const double f = k * fb;
        // The detuning is normalised by the decay: at resonance it is 0, so the line has amplitude
        // impact * fb * kResonanceDecay and phase 90 + k * step. Further away the amplitude falls
        // as 1/sqrt(1 + detune^2) while the phase turns by atan.
        const double detune = (kTwoPi * f - omegaR) * kResonanceDecay;
        const double a = impact * fb * kResonanceDecay / std::sqrt(1.0 + detune * detune);
        const double phase =
            90.0 + std::atan(detune) * 180.0 / kPi + k * m_pointPhase[kPhaseImpact];
        add(f, acceleration(a, f), phase, false);
    }
    return tones;
}

std::vector<Tone> MachineModel::CurrentTones(int channel) const {
    const double sLoose = Severity(FaultKind::Looseness);
    // The pole pairs come from the 3000 rpm per-pair reference. Example: 1480 rpm gives
    // round(2.03) = 2 pairs and slip 1 - 2960/3000 = 0.0133; slip never goes below 0.002.
    const double pairs = std::max(1.0, std::round(3000.0 / m_rpm));
    const double slip = std::max(0.002, 1.0 - m_rpm * pairs / 3000.0);
    // The third and fifth harmonics below take 3p and 5p, so the 120 degree turn multiplies with
    // them.
    const double turn = channel == 1 ? 120.0 : 0.0;  // the next phase of the supply
    const double g = m_gain[kGroupMains];
    const double p = m_pointPhase[kPhaseMains] + turn;
    return {
        {kMainsHz, 170.0 * g, Wrap(p), false},
        {kMainsHz * (1.0 - 2.0 * slip), 0.6 * (1.0 + 3.0 * sLoose) * g, Wrap(p + 40.0), false},
        {kMainsHz * (1.0 + 2.0 * slip), 0.6 * (1.0 + 3.0 * sLoose) * g, Wrap(p - 40.0), false},
        {3.0 * kMainsHz, 4.0 * g, Wrap(3.0 * p), false},
        {5.0 * kMainsHz, 2.0 * g, Wrap(5.0 * p), false},
    };
}

// Electricity has its own current spectrum and temperature has no tones; every other quantity is
// derived from the velocity tones.
std::vector<Tone> MachineModel::Tones(uint8_t quantity, int channel) const {
    if (quantity == kQuantityElectricity) return CurrentTones(channel);
    if (quantity == kQuantityTemperature) return {};
    std::vector<Tone> tones = VelocityTones(channel);
    for (Tone& t : tones) {
        const double omega = kTwoPi * t.frequency;
        switch (quantity) {
            case kQuantityAcceleration:  // m/s^2 leads velocity by a quarter turn
                // Example: 1 mm/s at 100 Hz (omega 628.3) becomes 0.628 m/s^2.
                t.amplitude *= omega / 1000.0;
                t.phase = Wrap(t.phase - 90.0);
                break;
            case kQuantityDisplacement:  // um lags it by a quarter turn
                // Example: 1 mm/s at 100 Hz becomes 1.59 um.
                t.amplitude *= 1000.0 / omega;
                t.phase = Wrap(t.phase + 90.0);
                break;
            case kQuantityAcoustics:  // kPa radiated by the casing
                t.amplitude *= 0.004;
                break;
            default:  // velocity, mm/s, and quantities of the user's own
                break;
        }
    }
    return tones;
}

double MachineModel::NoiseDensity(uint8_t quantity, double f) const {
    const double accel =
        0.001 * (1.0 + 1.5 * Severity(FaultKind::Looseness) + Severity(FaultKind::Bearing));
    // Frequencies below 10 Hz count as 10 Hz, so the displacement density, which grows as
    // 1/omega^2, stays finite near 0 Hz.
    const double omega = kTwoPi * std::max(f, 10.0);
    switch (quantity) {
        case kQuantityAcceleration:
            return accel;
        case kQuantityDisplacement:
            return accel * 1e6 / (omega * omega);
        case kQuantityElectricity:
            return 0.02;
        case kQuantityAcoustics:
            return accel * 1000.0 / omega * 0.004;
        case kQuantityTemperature:
            return 0.0;
        default:
            return accel * 1000.0 / omega;
    }
}

// A floor of 0.15 plus the impact strength times the impact rate and the ring-down time; it rises
// with bearing severity.
double MachineModel::EnvelopeMean() const {
    const double impact = (0.08 + 10.0 * Severity(FaultKind::Bearing)) * m_gain[kGroupImpacts];
    return 0.15 + bearingHz() * impact * kResonanceDecay;
}

std::vector<Tone> MachineModel::EnvelopeTones(int channel) const {
    const double fr = runningHz(), fb = bearingHz();
    const double impact = (0.08 + 10.0 * Severity(FaultKind::Bearing)) * m_gain[kGroupImpacts];
    const double strength = channel == 1 ? m_channelB : 1.0;
    const double turn = channel == 1 ? 90.0 : 0.0;
    std::vector<Tone> tones;
    const auto add = [&](double f, double a, double phase) {
        if (f > 0.0 && a > 0.0) tones.push_back({f, a * strength, Wrap(phase + turn), false});
    };
    // The impacts' envelope repeats at the ball pass; the load zone turning
    // with the shaft modulates it at the running speed.
    for (int k = 1; k <= 6; ++k) {
        const double f = k * fb;
        const double x = kTwoPi * f * kResonanceDecay;
        // The same impact strength as in VelocityTones, falling with the harmonic number as
        // 1/sqrt(1 + x^2).
        const double a = 2.0 * fb * impact * kResonanceDecay / std::sqrt(1.0 + x * x);
        const double phase = k * m_pointPhase[kPhaseImpact] + std::atan(x) * 180.0 / kPi +
                             m_phaseJitter[kGroupEnvelope];
        add(f, a, phase);
        add(f - fr, 0.3 * a, phase + 45.0);
        add(f + fr, 0.3 * a, phase - 45.0);
    }
    // Weak running-speed and second-order lines, present even without a bearing fault.
    add(fr,
        0.02 * m_pointFactor[0] *
            (1.0 + 2.0 * Severity(FaultKind::Looseness) + Severity(FaultKind::Imbalance)),
        m_pointPhase[kPhaseEnvelope]);
    add(2.0 * fr, 0.01 * (1.0 + 3.0 * Severity(FaultKind::Misalignment)),
        m_pointPhase[kPhaseEnvelope + 1]);
    return tones;
}

double MachineModel::EnvelopeNoiseDensity() const {
    return 0.0015 * (1.0 + Severity(FaultKind::Bearing));
}

// The impact level and a fixed floor of 0.3 add as root-sum-of-squares, so with no impacts the
// result is 0.3.
double MachineModel::HighFrequencyLevel() const {
    const double impact = (0.08 + 10.0 * Severity(FaultKind::Bearing)) * m_gain[kGroupImpacts];
    const double impacts = impact * std::sqrt(bearingHz() * kResonanceDecay / 2.0);
    return std::sqrt(impacts * impacts + 0.3 * 0.3);
}

}  // namespace tandrel
