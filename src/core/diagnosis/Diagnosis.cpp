#include "diagnosis/Diagnosis.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "analysis/AnalysisItem.h"
#include "diagnosis/DiagnosisRules.h"
#include "signal/Fft.h"
#include "storage/StructureRecords.h"

namespace tandrel {

const char* FaultName(Fault fault) {
    switch (fault) {
        case Fault::Unbalance:
            return "unbalance";
        case Fault::Misalignment:
            return "misalignment";
        case Fault::Looseness:
            return "looseness";
        case Fault::BearingOuterRace:
            return "bearing-outer-race";
        case Fault::BearingInnerRace:
            return "bearing-inner-race";
        case Fault::BearingBall:
            return "bearing-ball";
        case Fault::BearingCage:
            return "bearing-cage";
        case Fault::GearMesh:
            return "gear-mesh";
        case Fault::Electrical:
            return "electrical";
        case Fault::Resonance:
            return "resonance";
    }
    return "";
}

const char* SeverityName(Severity severity) {
    switch (severity) {
        case Severity::Slight:
            return "slight";
        case Severity::Moderate:
            return "moderate";
        case Severity::Severe:
            return "severe";
    }
    return "";
}

namespace {

using diagnosis::Lines;

constexpr double kTwoPi = 6.283185307179586;

// Velocity in mm/s from acceleration in m/s^2 or displacement in um, line by
// line; lines below lowHz (where integration only lifts the noise) are 0.
Lines VelocityLines(const Lines& s, uint8_t quantity, double lowHz) {
    Lines v = s;
    for (size_t k = 0; k < v.amplitude.size(); ++k) {
        const double f = v.df * static_cast<double>(k);
        if (f < lowHz) {
            v.amplitude[k] = 0;
        } else if (quantity == kQuantityVelocity) {
            continue;
        } else if (quantity == kQuantityAcceleration) {
            v.amplitude[k] *= 1000.0 / (kTwoPi * f);
        } else {
            v.amplitude[k] *= kTwoPi * f / 1000.0;
        }
    }
    return v;
}

bool Vibration(uint8_t quantity) {
    return quantity == kQuantityAcceleration || quantity == kQuantityVelocity ||
           quantity == kQuantityDisplacement;
}

// An envelope spectrum and the mean of the envelope it was made from (0 when
// it was recorded as a spectrum).
struct EnvelopeLines {
    Lines lines;
    double mean = 0;
};

// What the rules read from one recording: its spectrum (as velocity where it
// can be) and its envelope spectra where it has them.
struct Prepared {
    Lines velocity;  // mm/s
    Lines spectrum;  // as recorded (acceleration for bearings and gears)
    std::vector<EnvelopeLines> envelopes;
};

EnvelopeLines Demodulated(std::span<const double> x, double fs, signal::Band band,
                          double highestToneHz) {
    EnvelopeLines out;
    const auto env = signal::Envelope(x, fs, band);
    double mean = 0;
    for (double e : env) mean += e;
    out.mean = env.empty() ? 0 : mean / static_cast<double>(env.size());
    // Averaged blocks fine enough to part the tones from their sidebands:
    // the noise between the lines then reads as an even floor, not as a row
    // of random peaks.
    signal::SpectrumOptions averaged;
    const double df = std::max(fs / static_cast<double>(env.size()), highestToneHz / 200.0);
    averaged.lines = static_cast<size_t>(std::ceil(fs / df / 2.0));
    const auto es = signal::AmplitudeSpectrum(env, fs, averaged);
    out.lines = {es.amplitude, es.df};
    return out;
}

Prepared Prepare(const SignalRecording& r, double highestToneHz) {
    Prepared p;
    if (r.values.size() < 16 || !(r.step > 0)) return p;
    switch (r.kind) {
        case SignalKind::Waveform: {
            const double fs = 1.0 / r.step;
            const auto s = signal::AmplitudeSpectrum(r.values, fs);
            p.spectrum = {s.amplitude, s.df};
            if (r.quantity == kQuantityAcceleration) {
                // Two looks at the impacts: the band where they ring loudest
                // (wide enough for the bearing tones' harmonics and their
                // sidebands, above the shaft's own lines), and the whole
                // recording whitened, where the lines that repeat every turn
                // no longer hide them.
                const double width = std::clamp(4.0 * highestToneHz, fs / 40.0, fs / 4.0);
                const double low = std::min(fs / 8.0, std::max(2.0 * highestToneHz, 200.0));
                const auto pick = signal::FastKurtogram(r.values, fs, width, low);
                p.envelopes.push_back(Demodulated(r.values, fs, pick.band, highestToneHz));
                const auto white = signal::Whitened(r.values);
                p.envelopes.push_back(Demodulated(white, fs, {low, fs / 2.0}, highestToneHz));
            }
            break;
        }
        case SignalKind::Spectrum:
            p.spectrum = {r.values, r.step};
            break;
        case SignalKind::EnvelopeWaveform: {
            const auto es = signal::AmplitudeSpectrum(r.values, 1.0 / r.step);
            p.envelopes.push_back({{es.amplitude, es.df}, 0.0});
            break;
        }
        case SignalKind::EnvelopeSpectrum:
            p.envelopes.push_back({{r.values, r.step}, 0.0});
            break;
    }
    if (!p.spectrum.amplitude.empty() && Vibration(r.quantity))
        p.velocity = VelocityLines(p.spectrum, r.quantity, std::max(2.0, r.lowHz));
    return p;
}

// Mains frequency: the one whose synchronous speeds (for some number of pole
// pairs) the shaft runs just below, as an induction motor does.
double GuessLineHz(double shaftHz) {
    if (!(shaftHz > 0)) return 50.0;
    double best = 50.0, bestSlip = 1e9;
    for (double mains : {50.0, 60.0})
        for (int pairs = 1; pairs <= 6; ++pairs) {
            const double sync = mains / pairs;
            const double slip = (sync - shaftHz) / sync;
            if (slip > -0.005 && slip < 0.08 && slip < bestSlip) {
                bestSlip = slip;
                best = mains;
            }
        }
    return best;
}

}  // namespace

Diagnosis Diagnose(const DiagnosisInput& input) {
    Diagnosis out;
    const SignalRecording& r = input.recording;
    if (!Vibration(r.quantity) || r.values.size() < 16 || !(r.step > 0)) return out;
    out.diagnosable = true;

    const double guessHz = input.shaftHz > 0 ? input.shaftHz : 25.0;
    double highest = 0;
    if (input.bearing) {
        const auto f = BearingFaultFrequencies(*input.bearing, guessHz);
        highest = std::max({f.bpfo, f.bpfi, 2.0 * f.bsf});
    }
    if (!(highest > 0)) highest = 6.0 * guessHz;

    const Prepared main = Prepare(r, highest);
    std::vector<Prepared> others;
    for (const SignalRecording& o : input.related)
        if (Vibration(o.quantity)) others.push_back(Prepare(o, highest));

    // The speed: as recorded, nudged onto the 1x line it names; else the
    // fundamental of the strongest family of shaft orders.
    double shaftHz = input.shaftHz;
    if (shaftHz > 0) {
        shaftHz = diagnosis::RefineSpeed(main.velocity, shaftHz);
    } else {
        shaftHz = diagnosis::SearchSpeed(main.velocity);
        out.speedMeasured = false;
    }
    out.shaftHz = shaftHz;
    if (!(shaftHz > 0)) return out;

    diagnosis::Context c;
    c.shaftHz = shaftHz;
    c.speedMeasured = out.speedMeasured;
    c.lineHz = input.lineHz > 0 ? input.lineHz : GuessLineHz(shaftHz);
    c.gearTeeth = input.gearTeeth;
    c.language = input.language;
    c.quantity = r.quantity;
    c.axial = r.axial;
    c.velocity = &main.velocity;
    c.spectrum = &main.spectrum;
    if (input.bearing) c.bearing = BearingFaultFrequencies(*input.bearing, shaftHz);
    for (const EnvelopeLines& e : main.envelopes) c.envelopes.push_back({&e.lines, e.mean});
    // A related envelope stands in for a recording that has none of its own.
    if (c.envelopes.empty())
        for (const Prepared& o : others)
            for (const EnvelopeLines& e : o.envelopes) c.envelopes.push_back({&e.lines, e.mean});

    out.findings = diagnosis::ShaftFindings(c);
    const auto bearing = diagnosis::BearingFindings(c);
    out.findings.insert(out.findings.end(), bearing.begin(), bearing.end());
    std::stable_sort(out.findings.begin(), out.findings.end(),
                     [](const Finding& a, const Finding& b) {
                         if (a.severity != b.severity) return a.severity > b.severity;
                         return a.confidence > b.confidence;
                     });
    return out;
}

std::optional<SignalRecording> SignalOf(const AnalysisItem& item, int channel) {
    if (channel < 0 || channel > 1 || !item.hasChannel(channel) || item.count < 16)
        return std::nullopt;
    const AcquisitionDescriptor& d = item.descriptor;
    SignalRecording s;
    s.quantity = d.quantity;
    const double step = item.step();
    if (!(step > 0)) return std::nullopt;
    if (d.measureType == kMeasureWaveform) {
        if (d.rangeType == kRangeSynchronous) return std::nullopt;
        s.kind =
            d.rangeType == kRangeEnvelope ? SignalKind::EnvelopeWaveform : SignalKind::Waveform;
        s.step = step / 1000.0;  // the X axis of a waveform is in milliseconds
    } else if (d.measureType == kMeasureSpectrum) {
        if (d.rangeType == kRangeHarmonic || d.rangeType == kRangeThirdOctave) return std::nullopt;
        s.kind =
            d.rangeType == kRangeEnvelope ? SignalKind::EnvelopeSpectrum : SignalKind::Spectrum;
        s.step = step;
        if (item.x0 != 0) return std::nullopt;  // lines are read as k * step from 0 Hz
    } else {
        return std::nullopt;
    }
    if (d.rangeType == kRangeStandard || d.rangeType == kRangeFrequency)
        s.lowHz = std::isfinite(d.param1) ? std::max(0.0, static_cast<double>(d.param1)) : 0.0;
    const float calibration = item.calibration != 0 ? item.calibration : 1.0f;
    const auto& v = item.samplesOf(channel);
    s.values.reserve(v.size());
    for (float x : v) s.values.push_back(static_cast<double>(x) / calibration);
    return s;
}

}  // namespace tandrel
