/*
 * Simulates what the instrument records for one measure on one channel. RecordChannel checks the
 * settings with CanRecord, builds a Take, and dispatches by measure and range type to one of four
 * recorders. Each recorder that makes samples first builds doubles (a Hanning line spectrum, an
 * order spectrum or a synthesized time signal). It then picks a scale that maps the largest
 * magnitude to 32000 counts, quantizes into rec.samples, and restores those samples to compute the
 * scalar values from what is stored. Every random draw comes from the one SimRandom passed in, so
 * for a given seed the order of draws fixes the output.
 */
#include "sim/SimRecording.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>

#include "editing/MeasureRules.h"
#include "instrument/CardFiles.h"
#include "storage/FloatValue.h"
#include "storage/PeakFit.h"

namespace tandrel {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 2.0 * kPi;
// Converts the tones' phases from degrees to radians.
constexpr double kDegree = kPi / 180.0;
// The energy of a tone seen through the Hanning window spreads over its
// neighbouring lines; summed line energies exceed the tone's by this factor.
constexpr double kHanningEnergy = 1.5;
// At 7 a spectrum has 100 << 7 = 12800 lines and a waveform has 256 << 7 = 32768 samples.
constexpr int kMaxResolution = 7;
// Upper bound on band edges and envelope ranges accepted by CanRecord.
constexpr double kMaxHz = 100000.0;

// The instrument's band filters: fourth-order high- and low-pass skirts.
struct BandFilter {
    double high = 0.0;  // Hz; 0 none
    double low = 0.0;   // Hz; 0 none
    // Gain at f: each edge that is set contributes 1/sqrt(1 + ratio^8). With high = 10 Hz, f = 10
    // Hz gives 0.707 and f = 5 Hz gives 1/sqrt(257), about 0.062. A high-pass edge blocks f <= 0
    // completely, which also keeps high / f from dividing by zero.
    double operator()(double f) const {
        double g = 1.0;
        if (high > 0.0) g = f <= 0.0 ? 0.0 : g / std::sqrt(1.0 + std::pow(high / f, 8.0));
        if (low > 0.0) g /= std::sqrt(1.0 + std::pow(f / low, 8.0));
        return g;
    }
};

using Density = std::function<double(double)>;

// Half-open test low < v <= high that rejects NaN and infinities. The parameter is a float, so a
// double argument is narrowed before the test.
bool Within(float v, double low, double high) {
    return std::isfinite(v) && v > low && v <= high;
}

uint32_t SpectrumLines(const AcquisitionDescriptor& d) {
    return 100u << d.resolution;
}

// Resolution 2 gives 1024 samples.
uint32_t WaveformLength(const AcquisitionDescriptor& d) {
    return 256u << d.resolution;
}

// The analysis range of a spectrum, as the loader reads it back: Hz, or
// orders for the harmonic range (whose band the card holds in ten-thousandths
// of an order: a hundredfold of the measure's hundredths).
double SpectrumRange(const AcquisitionDescriptor& d) {
    switch (d.rangeType) {
        // The standard range is fixed by quantity; any other quantity falls back to the stored
        // upper edge param2.
        case kRangeStandard:
            switch (d.quantity) {
                case kQuantityAcceleration:
                    return 10000.0;
                case kQuantityVelocity:
                    return 1000.0;
                case kQuantityDisplacement:
                    return 200.0;
                default:
                    return d.param2;
            }
        case kRangeFrequency:
            return d.param2;
        case kRangeHarmonic:
            // Divides the stored upper edge by the factor RecordedUnitsPerShown gives for the
            // second parameter.
            return d.param2 / RecordedUnitsPerShown(d, 1);
        case kRangeEnvelope:
            return d.param1;
        // An unknown range type gives 0, which every range check in CanRecord rejects because
        // Within needs a value above 0.
        default:
            return 0.0;
    }
}

// Lower and upper spectrum of a 1/3-octave measurement, Hz.
void ThirdOctaveRanges(uint8_t quantity, double& lower, double& upper) {
    // Only velocity takes the narrow pair; every other quantity gets 400 and 12000 Hz.
    const bool velocity = quantity == kQuantityVelocity;
    lower = velocity ? 50.0 : 400.0;
    upper = velocity ? 1600.0 : 12000.0;
}

// Band edges of the 1/3-octave bands: 10^(k/10) apart from 0.7071 Hz; the
// 33 bands start at edge 9 for acceleration and at edge 0 otherwise.
double ThirdOctaveEdge(int k) {
    // Edge 9 is about 5.6 Hz, edge 27 about 354 Hz (within 400) and edge 42 about 11207 Hz (within
    // 12000). For velocity, edge 18 is about 44.6 Hz and edge 33 about 1411 Hz, which fit 50 and
    // 1600.
    return 0.70710678 * std::pow(10.0, k / 10.0);
}

// Magnitude of the Hanning transform x lines away from a tone, normalized to 1 at x = 0. The
// removable singularities are set directly: 1 at 0 and 0.5 at ±1, so a tone centred on a line puts
// half its amplitude on each neighbour. For example, x = 0.5 gives (2/π) / 0.75, about 0.849.
double HanningKernel(double x) {
    x = std::fabs(x);
    if (x < 1e-9) return 1.0;
    if (std::fabs(x - 1.0) < 1e-6) return 0.5;
    const double sinc = std::sin(kPi * x) / (kPi * x);
    return std::fabs(sinc / (1.0 - x * x));
}

// Peak amplitudes per line, as a Hanning-windowed analyser with amplitude
// correction shows them: tones spread over their neighbours, a noise floor
// that scatters from line to line.
std::vector<double> HanningLines(const std::vector<Tone>& tones, const Density& noise,
                                 const BandFilter& filter, uint32_t lines, double range,
                                 SimRandom& rng) {
    const double df = range / lines;
    std::vector<double> energy(lines + 1, 0.0);
    for (const Tone& t : tones) {
        const double a = t.amplitude * filter(t.frequency);
        const double pos = t.frequency / df;
        // Tones muted by the filter, and tones more than 8 lines beyond the last line, contribute
        // nothing.
        if (a <= 0.0 || pos > lines + 8.0) continue;
        const long centre = std::lround(pos);
        // Each tone reaches the 17 lines nearest its position, clipped to 0..lines.
        for (long k = std::max(0L, centre - 8); k <= std::min<long>(lines, centre + 8); ++k) {
            const double w = a * HanningKernel(static_cast<double>(k) - pos);
            energy[k] += w * w;
        }
    }
    std::vector<double> amplitudes(lines + 1);
    for (uint32_t k = 0; k <= lines; ++k) {
        const double f = k * df;
        // Exactly one Rayleigh draw per line, in line order, scaled by density, filter gain and
        // sqrt(df). It adds to the tone energy in quadrature, so the floor scatters from line to
        // line.
        const double n = rng.rayleigh(noise(f) * filter(f) * std::sqrt(0.75 * df));
        amplitudes[k] = std::sqrt(energy[k] + n * n);
    }
    return amplitudes;
}

// Mean square of noise with this peak-terms density seen through the filter,
// up to fmax: half the integral of the squared density.
double NoisePower(const Density& noise, const BandFilter& filter, double fmax) {
    // Trapezoids on a logarithmic grid from 0.5 Hz give low frequencies as many points as high
    // ones. Nothing below 0.5 Hz counts, and fmax <= 0.5 gives 0. For fmax = 1000 each step is
    // ln(2000) / 400, about 0.019.
    const double fmin = 0.5;
    if (fmax <= fmin) return 0.0;
    constexpr int kSteps = 400;
    const double step = std::log(fmax / fmin) / kSteps;
    double sum = 0.0, previous = 0.0;
    for (int i = 0; i <= kSteps; ++i) {
        const double f = fmin * std::exp(step * i);
        const double g = noise(f) * filter(f);
        const double value = g * g * f;  // d f = f d(ln f)
        if (i > 0) sum += 0.5 * (value + previous) * step;
        previous = value;
    }
    return 0.5 * sum;
}

std::vector<double> Synthesize(const std::vector<Tone>& tones, double mean, double sigma, size_t n,
                               double dt, const BandFilter& filter, double toneWeight,
                               double foreignWeight, SimRandom& rng) {
    // Every sample starts at the mean; tones are added next and the noise last.
    std::vector<double> x(n, mean);
    const double nyquist = 0.5 / dt;
    for (const Tone& t : tones) {
        if (t.frequency >= 0.98 * nyquist) continue;  // the anti-alias filter takes it
        // toneWeight scales synchronous tones and foreignWeight scales all the others, so
        // synchronous averaging can weaken only the latter.
        const double a =
            t.amplitude * filter(t.frequency) * (t.synchronous ? toneWeight : foreignWeight);
        if (a <= 0.0) continue;
        const double w = kTwoPi * t.frequency * dt;
        // Subtracting the phase makes each tone a * cos(w i - phase).
        const double phase = t.phase * kDegree;
        // Multiplying z by this unit phasor advances it by one sample, so no cosine is computed
        // per sample.
        const std::complex<double> turn = std::polar(1.0, w);
        std::complex<double> z;
        for (size_t i = 0; i < n; ++i) {
            // Restart the rotation now and then, so that rounding never drifts.
            if (i % 256 == 0) z = std::polar(a, w * static_cast<double>(i) - phase);
            x[i] += z.real();
            z *= turn;
        }
    }
    // One Gaussian draw per sample, taken after all tones.
    for (double& v : x) v += sigma * rng.gauss();
    return x;
}

// The largest magnitude maps to 32000 counts, so a peak of 3.2 gives scale 0.0001. An empty or
// all-zero sequence gets scale 1, which keeps the division in Quantize finite.
float ScaleFor(const std::vector<double>& v) {
    double peak = 0.0;
    for (double s : v) peak = std::max(peak, std::fabs(s));
    return peak > 0.0 ? static_cast<float>(peak / 32000.0) : 1.0f;
}

void Quantize(const std::vector<double>& v, float scale, std::vector<int16_t>& out) {
    for (double s : v) {
        const double q = std::round(s / scale);
        // Rounds to the nearest count; the clamp keeps the cast within range and never produces
        // -32768.
        out.push_back(static_cast<int16_t>(std::clamp(q, -32767.0, 32767.0)));
    }
}

// What a reader of the card gets back: sample times its scale.
std::vector<double> Restore(const std::vector<int16_t>& samples, size_t from, size_t count,
                            double scale) {
    std::vector<double> v(count);
    // Decodes exactly as a reader does, so values match the stored, rounded samples; from + count
    // must not exceed samples.size().
    for (size_t i = 0; i < count; ++i) v[i] = samples[from + i] * scale;
    return v;
}

double SumSquares(const std::vector<double>& v, size_t from = 0, size_t to = SIZE_MAX) {
    double sum = 0.0;
    // Sums v[from, to), with to clipped to the size, so the default covers the whole vector.
    for (size_t i = from; i < std::min(to, v.size()); ++i) sum += v[i] * v[i];
    return sum;
}

// Energy of the lines at frequencies low <= k * df <= high.
double BandEnergy(const std::vector<double>& lines, double df, double low, double high) {
    double sum = 0.0;
    for (size_t k = 0; k < lines.size(); ++k) {
        const double f = k * df;
        // Both band ends are inclusive.
        if (f >= low && f <= high) sum += lines[k] * lines[k];
    }
    return sum;
}

void SetAll(ScalarValues& values, float v) {
    for (float& x : values.value) x = v;
}

double Mean(const std::vector<double>& x) {
    double sum = 0.0;
    for (double v : x) sum += v;
    // An empty vector gives 0 instead of dividing by zero.
    return x.empty() ? 0.0 : sum / static_cast<double>(x.size());
}

}  // namespace

double SpectrumPeakSum(const std::vector<double>& a) {
    // Fewer than four values gives 0.
    if (a.size() < 4) return 0.0;
    const size_t n = a.size() - 1;
    std::vector<double> background(n + 1);
    for (size_t k = 0; k <= n; ++k) {
        const size_t from = k >= 10 ? k - 10 : 0, to = std::min(n, k + 10);
        double sum = 0.0;
        for (size_t i = from; i <= to; ++i) sum += a[i];
        background[k] = std::round(sum / static_cast<double>(to - from + 1));
    }
    AcquisitionDescriptor hanning{};
    hanning.window = 1;
    double total = 0.0;
    // j runs from 1 to n - 2, so j - 1 and j + 1 always exist.
    for (size_t j = 1; j + 2 <= n;) {
        if (a[j] > 2.0 * background[j]) {
            const float three[3] = {static_cast<float>(a[j - 1]), static_cast<float>(a[j]),
                                    static_cast<float>(a[j + 1])};
            PeakFitValues fit;
            // A negative return means no fit, and the scan moves on one line. A successful fit
            // adds (amplitude + background) squared and jumps 4 lines, so lines j+1..j+3 are never
            // tested as peaks.
            if (PeakFit(three, hanning, fit) >= 0) {
                const double peak = static_cast<double>(fit.amplitude) + fit.background;
                total += peak * peak;
                j += 4;
                continue;
            }
        }
        ++j;
    }
    return std::sqrt(total);
}

bool CanRecord(const AcquisitionDescriptor& d) {
    // A mode beyond start-stop or an unknown quantity rejects every measure type.
    if (d.mode > kModeStartStop || d.quantity >= kQuantityCount) return false;
    switch (d.measureType) {
        case kMeasureManual:
            return true;
        case kMeasureOverall:
            // Envelope and temperature overall levels use no band, so their parameters go
            // unchecked.
            if (d.rangeType == kRangeEnvelope || d.quantity == kQuantityTemperature) return true;
            // Other overall levels need low < high and a high edge in (0, 100 kHz]. param1 only
            // has to be finite, because ValuesOnly treats a negative value as 0.
            return d.rangeType <= kRangeFrequency && std::isfinite(d.param1) &&
                   Within(d.param2, 0.0, kMaxHz) && d.param1 < d.param2;
        case kMeasurePeakFactor:
        case kMeasureExcess:
            // param3 is the duration in milliseconds, since TimeSignal divides it by 1000 to get
            // seconds.
            return d.rangeType <= kRangeTimeDomain && d.resolution <= kMaxResolution &&
                   Within(d.param2, 0.0, kMaxHz) && Within(d.param3, 0.0, 1e7) &&
                   std::isfinite(d.param1);
        case kMeasureAmplitudePhase:
            // Both orders, divided by kCardHarmonicScale, must lie in (0, 1000].
            return Within(d.param1 / kCardHarmonicScale, 0.0, 1000.0) &&
                   Within(d.param2 / kCardHarmonicScale, 0.0, 1000.0);
        case kMeasureSpectrum:
            if (d.resolution > kMaxResolution || d.rangeType > kRangeThirdOctave) return false;
            // Third-octave spectra use fixed ranges and need no parameters.
            if (d.rangeType == kRangeThirdOctave) return true;
            if (d.rangeType == kRangeHarmonic)
                return Within(static_cast<float>(SpectrumRange(d)), 0.0, 1000.0) &&
                       std::isfinite(d.param1);
            // For the standard range this tests the fixed range, or param2 for a quantity without
            // one.
            return Within(static_cast<float>(SpectrumRange(d)), 0.0, kMaxHz) &&
                   std::isfinite(d.param1) && std::isfinite(d.param2);
        case kMeasureWaveform:
            if (d.resolution > kMaxResolution || d.rangeType > kRangeEnvelope) return false;
            if (d.rangeType == kRangeSynchronous)
                return Within(d.param3 / RecordedUnitsPerShown(d, 2), 0.0, 1000.0) &&
                       std::isfinite(d.param1) && std::isfinite(d.param2);
            if (d.rangeType == kRangeEnvelope)
                return Within(d.param1, 0.0, kMaxHz) && Within(d.param3, 0.0, 1e7);
            return Within(d.param3, 0.0, 1e7) && std::isfinite(d.param1) && std::isfinite(d.param2);
        default:
            return false;
    }
}

uint32_t SamplesPerBlock(const AcquisitionDescriptor& d) {
    // Zero for anything CanRecord rejects and for measures that record only values.
    if (!CanRecord(d)) return 0;
    switch (d.measureType) {
        case kMeasureSpectrum:
            return SpectrumLines(d) + 1;
        case kMeasurePeakFactor:
        case kMeasureExcess:
        case kMeasureWaveform:
            return WaveformLength(d);
        default:
            return 0;
    }
}

int BlockCount(const AcquisitionDescriptor& d) {
    if (SamplesPerBlock(d) == 0) return 0;
    // Harmonic and third-octave spectra store two blocks of SamplesPerBlock each; every other
    // measure with samples stores one.
    const bool twoBlocks = d.measureType == kMeasureSpectrum &&
                           (d.rangeType == kRangeHarmonic || d.rangeType == kRangeThirdOctave);
    return twoBlocks ? 2 : 1;
}

namespace {

// What one recording of one channel works from.
struct Take {
    // The references mean a Take must not outlive the descriptor, machine and generator it was
    // built from.
    const AcquisitionDescriptor& d;
    const MachineModel& machine;
    int channel;
    SimRandom& rng;
    double fr;         // running speed, Hz
    // Equals 1 for 0 or 1 averages; averaged noise sigmas are divided by it.
    double averaging;  // square root of the number of averages
    // Noise density of the measured quantity at frequency f.
    Density noise;

    // Rebuilt from the machine on every call.
    std::vector<Tone> tones() const { return machine.Tones(d.quantity, channel); }
};

// Overall levels, amplitude/phase, manual readings and temperatures: values
// without samples.
void ValuesOnly(const Take& t, ChannelRecording& rec) {
    const AcquisitionDescriptor& d = t.d;
    float* v = rec.values.value;
    if (d.measureType == kMeasureManual) {
        v[0] = static_cast<float>(t.machine.ManualReading());
    } else if (d.measureType == kMeasureAmplitudePhase) {
        const auto all = t.tones();
        for (int n = 0; n < 2; ++n) {
            // Values 0 and 1 hold the first order's amplitude and phase, values 2 and 3 the
            // second's.
            const double order = (n == 0 ? d.param1 : d.param2) / kCardHarmonicScale;
            // An order the machine does not run at shows only the noise.
            double amplitude = t.noise(order * t.fr) * std::sqrt(0.01 * t.fr);
            // The phase is drawn even when a tone replaces it, so each order always uses one draw.
            double phase = t.rng.uniform(0.0, 360.0);
            for (const Tone& tone : all)
                if (tone.synchronous && std::fabs(tone.frequency / t.fr - order) < 0.01) {
                    amplitude = tone.amplitude;
                    phase = tone.phase;
                }
            v[2 * n] = static_cast<float>(amplitude);
            v[2 * n + 1] = static_cast<float>(phase);
        }
    } else if (d.quantity == kQuantityTemperature) {
        v[0] = static_cast<float>(t.machine.Temperature());
    } else if (d.rangeType == kRangeEnvelope) {
        v[0] = static_cast<float>(t.machine.HighFrequencyLevel());
    } else {
        const BandFilter band{std::max(0.0, static_cast<double>(d.param1)), d.param2};
        // The noise is integrated up to 4 * param2, where the low-pass skirt has fallen to
        // 1/sqrt(1 + 4^8), about 0.004; twice NoisePower's mean square gives energy in peak terms.
        double energy = 2.0 * NoisePower(t.noise, band, 4.0 * d.param2);
        for (const Tone& tone : t.tones()) {
            const double a = tone.amplitude * band(tone.frequency);
            energy += a * a;
        }
        v[0] = static_cast<float>(std::sqrt(energy));
    }
}

// The order lines of synchronous averaging: in-phase and quadrature parts.
void HarmonicSpectrum(const Take& t, ChannelRecording& rec) {
    const uint32_t lines = SpectrumLines(t.d), count = lines + 1;
    const double orders = SpectrumRange(t.d);
    // A range of 10 orders at resolution 0 gives 0.1 order per line.
    const double step = orders / lines;  // orders per line
    std::vector<double> re(count, 0.0), im(count, 0.0);
    for (const Tone& tone : t.tones()) {
        if (!tone.synchronous) continue;  // averaged away
        // Each tone lands whole on its nearest line with no window spread. Tones sharing a line
        // add as phasors, so they can cancel.
        const long k = std::lround(tone.frequency / t.fr / step);
        if (k < 0 || k > static_cast<long>(lines)) continue;
        re[k] += tone.amplitude * std::cos(tone.phase * kDegree);
        im[k] += tone.amplitude * std::sin(tone.phase * kDegree);
    }
    for (uint32_t k = 0; k < count; ++k) {
        // The sigma for each part scales with the density at that line's frequency and the root of
        // the line width in Hz, and shrinks with averaging.
        const double sigma = 0.5 * t.noise(k * step * t.fr) * std::sqrt(step * t.fr) / t.averaging;
        re[k] += sigma * t.rng.gauss();
        // Two draws per line, in-phase first, in line order.
        im[k] += sigma * t.rng.gauss();
    }
    std::vector<double> both(re);
    both.insert(both.end(), im.begin(), im.end());
    // One scale comes from the larger peak of both blocks, so the in-phase and quadrature parts
    // stay comparable.
    rec.scale = ScaleFor(both);
    rec.scale2 = 1.0f;  // the second block is read with scale * scale2
    Quantize(both, rec.scale, rec.samples);

    const auto back = Restore(rec.samples, 0, 2 * count, rec.scale);
    // The lower edge in orders, converted from the stored param1.
    const double low = t.d.param1 / RecordedUnitsPerShown(t.d, 0);
    double energy = 0.0;
    for (uint32_t k = 0; k < count; ++k) {
        const double o = k * step;
        if (o >= low && o <= orders)
            energy += back[k] * back[k] + back[count + k] * back[count + k];
    }
    rec.values.value[0] = static_cast<float>(std::sqrt(energy));
}

// Two spectra from which the band levels are made: the lower one for bands
// 0-17, the upper one for bands 18-32. The value is the power of all bands.
void ThirdOctaveSpectra(const Take& t, ChannelRecording& rec) {
    const uint32_t lines = SpectrumLines(t.d), count = lines + 1;
    double lowerRange, upperRange;
    ThirdOctaveRanges(t.d.quantity, lowerRange, upperRange);
    const auto all = t.tones();
    const auto lower = HanningLines(all, t.noise, {}, lines, lowerRange, t.rng);
    // Neither spectrum gets a band filter. The lower one is drawn first, which fixes the order in
    // which the generator is used.
    const auto upper = HanningLines(all, t.noise, {}, lines, upperRange, t.rng);
    rec.scale = ScaleFor(lower);
    // Each block gets its own scale, and the upper block follows the lower one in the samples.
    rec.scale2 = ScaleFor(upper);
    Quantize(lower, rec.scale, rec.samples);
    Quantize(upper, rec.scale2, rec.samples);

    const auto a = Restore(rec.samples, 0, count, rec.scale);
    const auto b = Restore(rec.samples, count, count, rec.scale2);
    // Acceleration bands start at edge 9; all other quantities start at edge 0.
    const int s = t.d.quantity == kQuantityAcceleration ? 9 : 0;
    const double energy =
        BandEnergy(a, lowerRange / lines, ThirdOctaveEdge(s), ThirdOctaveEdge(s + 18)) +
        BandEnergy(b, upperRange / lines, ThirdOctaveEdge(s + 18) + 1e-9, ThirdOctaveEdge(s + 33));
    // Dividing by kHanningEnergy removes the energy added by the window's spread.
    rec.values.value[0] = static_cast<float>(std::sqrt(energy / kHanningEnergy));
}

// Standard, frequency and envelope spectra.
void Spectrum(const Take& t, ChannelRecording& rec) {
    const AcquisitionDescriptor& d = t.d;
    const uint32_t lines = SpectrumLines(d);
    const double range = SpectrumRange(d);
    std::vector<double> amplitudes;
    if (d.rangeType == kRangeEnvelope) {
        const double floor = t.machine.EnvelopeNoiseDensity();
        // Envelope spectra use the machine's envelope tones over a flat noise floor, with no band
        // filter.
        amplitudes = HanningLines(
            t.machine.EnvelopeTones(t.channel), [floor](double) { return floor; }, {}, lines, range,
            t.rng);
    } else {
        // The standard range has the instrument's fixed band filters; the
        // frequency range shows the band as it is.
        BandFilter filter;
        if (d.rangeType == kRangeStandard) filter = {std::max(0.0, double(d.param1)), d.param2};
        amplitudes = HanningLines(t.tones(), t.noise, filter, lines, range, t.rng);
    }
    rec.scale = ScaleFor(amplitudes);
    Quantize(amplitudes, rec.scale, rec.samples);

    const auto back = Restore(rec.samples, 0, lines + 1, rec.scale);
    if (d.rangeType == kRangeEnvelope) {
        rec.values.value[0] = static_cast<float>(std::sqrt(SumSquares(back, 1) / kHanningEnergy));
        rec.values.value[1] = static_cast<float>(SpectrumPeakSum(back));
    } else {
        // Lines inside [param1, param2] count, whichever range the spectrum covers.
        rec.values.value[0] = static_cast<float>(
            std::sqrt(BandEnergy(back, range / lines, d.param1, d.param2) / kHanningEnergy));
    }
}

// Waveforms, peak-factors and excess: a stretch of the time signal.
void TimeSignal(const Take& t, ChannelRecording& rec) {
    const AcquisitionDescriptor& d = t.d;
    const uint32_t count = WaveformLength(d);
    const bool envelope = d.measureType == kMeasureWaveform && d.rangeType == kRangeEnvelope;
    std::vector<double> signal;
    if (d.measureType == kMeasureWaveform && d.rangeType == kRangeSynchronous) {
        // Whole revolutions, averaged: only the shaft's orders stay at full
        // strength. The card holds the band and the period in ten-thousandths
        // of an order and of a revolution (the measure's hundredths, times 100).
        const double revolutions = d.param3 / RecordedUnitsPerShown(d, 2);
        // The count samples span exactly the revolutions: 4 revolutions at 25 Hz over 1024 samples
        // gives 0.16 s / 1023, about 156 µs.
        const double dt = revolutions / t.fr / (count - 1);
        // Band edges are converted from orders to Hz by multiplying by the running speed.
        const BandFilter band{std::max(0.0, d.param1 / RecordedUnitsPerShown(d, 0) * t.fr),
                              std::max(0.0, d.param2 / RecordedUnitsPerShown(d, 1) * t.fr)};
        // Noise mean square up to the Nyquist frequency, reduced by averaging like the
        // non-synchronous tones.
        const double sigma = std::sqrt(NoisePower(t.noise, band, 0.5 / dt)) / t.averaging;
        signal = Synthesize(t.tones(), 0.0, sigma, count, dt, band, 1.0, 1.0 / t.averaging, t.rng);
    } else if (envelope) {
        // Duration in milliseconds converted to seconds, then spread over count - 1 intervals.
        const double dt = d.param3 / 1000.0 / (count - 1);
        // Only a low-pass at param1.
        const BandFilter band{0.0, d.param1};
        const double floor = t.machine.EnvelopeNoiseDensity();
        const double sigma =
            std::sqrt(NoisePower([floor](double) { return floor; }, band, 0.5 / dt));
        signal = Synthesize(t.machine.EnvelopeTones(t.channel), t.machine.EnvelopeMean(), sigma,
                            count, dt, band, 1.0, 1.0, t.rng);
        for (double& e : signal) e = std::max(e, 0.0);  // a demodulated amplitude
    } else {
        const double dt = d.param3 / 1000.0 / (count - 1);
        const BandFilter band{std::max(0.0, static_cast<double>(d.param1)), d.param2};
        // Noise is taken through the band up to the Nyquist frequency of this sampling.
        const double sigma = std::sqrt(NoisePower(t.noise, band, 0.5 / dt));
        signal = Synthesize(t.tones(), 0.0, sigma, count, dt, band, 1.0, 1.0, t.rng);
    }
    rec.scale = ScaleFor(signal);
    Quantize(signal, rec.scale, rec.samples);

    const auto x = Restore(rec.samples, 0, count, rec.scale);
    const double n = static_cast<double>(count);
    const double mean = Mean(x);
    double m2 = 0.0, m4 = 0.0, peak = 0.0;
    // m2 and m4 are central moments of the restored samples, while the peak is measured from zero.
    for (double v : x) {
        const double c = (v - mean) * (v - mean);
        m2 += c / n;
        m4 += c * c / n;
        peak = std::max(peak, std::fabs(v));
    }
    // The RMS includes the mean, unlike m2.
    const double rms = std::sqrt(SumSquares(x) / n);
    float* v = rec.values.value;
    if (d.measureType == kMeasurePeakFactor) {
        // A silent signal has no peak factor and leaves the value not set.
        v[0] = rms > 0.0 ? static_cast<float>(peak / rms) : NotSet();
        v[1] = static_cast<float>(rms);  // shown as it stands: a true RMS
    } else if (d.measureType == kMeasureExcess) {
        // The kurtosis m4 / m2^2 is 1.5 for a pure sine and about 3 for Gaussian noise.
        v[0] = m2 > 0.0 ? static_cast<float>(m4 / (m2 * m2)) : NotSet();
    } else if (envelope) {
        v[0] = static_cast<float>(std::sqrt(2.0 * m2));  // the modulation about the mean
    } else {
        v[0] = static_cast<float>(std::sqrt(2.0) * rms);  // the overall level in peak terms
    }
}

}  // namespace

std::optional<ChannelRecording> RecordChannel(const AcquisitionDescriptor& d, uint16_t averages,
                                              const MachineModel& machine, int channel,
                                              SimRandom& rng) {
    if (!CanRecord(d)) return std::nullopt;
    ChannelRecording rec;
    // Every field starts out not set; each recorder overwrites only what its measure has.
    rec.scale = NotSet();
    rec.scale2 = NotSet();
    SetAll(rec.values, NotSet());
    // Every measure records the housing temperature.
    rec.temperature = static_cast<float>(machine.Temperature());

    const uint8_t q = d.quantity;
    const Take take{d,
                    machine,
                    channel,
                    rng,
                    machine.runningHz(),
                    std::sqrt(std::max<double>(1.0, averages)),
                    [&machine, q](double f) { return machine.NoiseDensity(q, f); }};
    switch (d.measureType) {
        case kMeasureSpectrum:
            if (d.rangeType == kRangeHarmonic)
                HarmonicSpectrum(take, rec);
            else if (d.rangeType == kRangeThirdOctave)
                ThirdOctaveSpectra(take, rec);
            else
                Spectrum(take, rec);
            break;
        case kMeasurePeakFactor:
        case kMeasureExcess:
        case kMeasureWaveform:
            TimeSignal(take, rec);
            break;
        default:
            ValuesOnly(take, rec);
    }
    return rec;
}

}  // namespace tandrel
