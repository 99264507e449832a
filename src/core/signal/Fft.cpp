#include "signal/Fft.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <new>
#include <numeric>
#include <tuple>

namespace tandrel::signal {
namespace {

constexpr double kPi = 3.141592653589793;

enum class PlanKind { RealForward, ComplexForward, ComplexInverse };

// Plans are made on FFTW's own (SIMD-aligned) arrays and run through the
// new-array interface, which is safe to call from any thread, on arrays of
// the same alignment (Buffer).
// The plans made so far, given back to FFTW when the program ends so that
// nothing it planned is left behind.
struct PlanCache {
    std::map<std::pair<PlanKind, size_t>, fftw_plan> plans;
    ~PlanCache() {
        for (const auto& [key, plan] : plans) fftw_destroy_plan(plan);
        fftw_cleanup();
    }
};

fftw_plan PlanFor(PlanKind kind, size_t n) {
    static std::mutex lock;
    static PlanCache cache;
    auto& plans = cache.plans;
    const std::lock_guard<std::mutex> guard(lock);
    auto found = plans.find({kind, n});
    if (found != plans.end()) return found->second;
    const int length = static_cast<int>(n);
    const unsigned flags = FFTW_ESTIMATE;
    fftw_plan plan = nullptr;
    if (kind == PlanKind::RealForward) {
        double* in = fftw_alloc_real(n);
        fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
        plan = fftw_plan_dft_r2c_1d(length, in, out, flags);
        fftw_free(in);
        fftw_free(out);
    } else {
        // In place, as ComplexFft runs it.
        fftw_complex* data = fftw_alloc_complex(n);
        plan = fftw_plan_dft_1d(length, data, data,
                                kind == PlanKind::ComplexInverse ? FFTW_BACKWARD : FFTW_FORWARD,
                                flags);
        fftw_free(data);
    }
    plans.emplace(std::make_pair(kind, n), plan);
    return plan;
}

fftw_complex* AsFftw(std::complex<double>* p) {
    return reinterpret_cast<fftw_complex*>(p);
}

// An array allocated by FFTW, aligned as the plans expect.
template <typename T>
class Buffer {
  public:
    explicit Buffer(size_t n)
        : m_data(static_cast<T*>(fftw_malloc(sizeof(T) * std::max<size_t>(n, 1)))) {
        if (!m_data) throw std::bad_alloc();
    }
    ~Buffer() { fftw_free(m_data); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    T* get() { return m_data; }

  private:
    T* m_data;
};

double Magnitude(const std::complex<double>& z) {
    return std::sqrt(std::norm(z));  // hypot's care for overflow is not needed here
}

// Window coefficients are made once per kind and length.
const std::vector<double>& CachedWindow(Window window, size_t n) {
    static std::mutex lock;
    static std::map<std::pair<Window, size_t>, std::vector<double>> windows;
    const std::lock_guard<std::mutex> guard(lock);
    auto found = windows.find({window, n});
    if (found == windows.end())
        found = windows.emplace(std::make_pair(window, n), WindowCoefficients(window, n)).first;
    return found->second;  // a node of a map: stays where it is
}

// Sum of the squared coefficients over the square of their sum: turns the sum
// of a block's power into a tone's peak amplitude squared.
double PeakScale(const std::vector<double>& w) {
    const double sum = std::accumulate(w.begin(), w.end(), 0.0);
    return sum > 0 ? 2.0 / sum : 0.0;
}

}  // namespace

std::vector<double> WindowCoefficients(Window window, size_t n) {
    std::vector<double> w(n, 1.0);
    if (n < 2) return w;
    const double step = 2.0 * kPi / static_cast<double>(n);  // periodic: spectra, not filters
    for (size_t i = 0; i < n; ++i) {
        const double a = step * static_cast<double>(i);
        switch (window) {
            case Window::Hanning:
                w[i] = 0.5 - 0.5 * std::cos(a);
                break;
            case Window::FlatTop:
                w[i] = 0.21557895 - 0.41663158 * std::cos(a) + 0.277263158 * std::cos(2 * a) -
                       0.083578947 * std::cos(3 * a) + 0.006947368 * std::cos(4 * a);
                break;
            case Window::Rectangular:
                break;
        }
    }
    return w;
}

std::vector<std::complex<double>> RealFft(std::span<const double> x) {
    const size_t n = x.size();
    std::vector<std::complex<double>> out(n / 2 + 1);
    if (n == 0) return out;
    Buffer<double> in(n);
    Buffer<std::complex<double>> bins(n / 2 + 1);
    std::copy(x.begin(), x.end(), in.get());
    fftw_execute_dft_r2c(PlanFor(PlanKind::RealForward, n), in.get(), AsFftw(bins.get()));
    std::copy(bins.get(), bins.get() + out.size(), out.begin());
    return out;
}

void ComplexFft(std::vector<std::complex<double>>& x, bool inverse) {
    if (x.empty()) return;
    Buffer<std::complex<double>> data(x.size());
    std::copy(x.begin(), x.end(), data.get());
    fftw_execute_dft(
        PlanFor(inverse ? PlanKind::ComplexInverse : PlanKind::ComplexForward, x.size()),
        AsFftw(data.get()), AsFftw(data.get()));
    std::copy(data.get(), data.get() + x.size(), x.begin());
}

Spectrum AmplitudeSpectrum(std::span<const double> x, double sampleRate,
                           const SpectrumOptions& options) {
    Spectrum s;
    if (x.size() < 4 || !(sampleRate > 0)) return s;
    size_t block = options.lines > 0 ? 2 * options.lines : x.size();
    block = std::min(block, x.size());
    const double overlap = std::clamp(options.overlap, 0.0, 0.9);
    const size_t hop = std::max<size_t>(1, static_cast<size_t>(block * (1.0 - overlap)));
    const std::vector<double>& w = CachedWindow(options.window, block);
    const double scale = PeakScale(w);
    s.df = sampleRate / static_cast<double>(block);
    std::vector<double> power(block / 2 + 1, 0.0);
    std::vector<double> piece(block);
    size_t blocks = 0;
    for (size_t start = 0; start + block <= x.size(); start += hop) {
        const auto part = x.subspan(start, block);
        const double mean = std::accumulate(part.begin(), part.end(), 0.0) / block;
        for (size_t i = 0; i < block; ++i) piece[i] = (part[i] - mean) * w[i];
        const auto bins = RealFft(piece);
        for (size_t k = 0; k < power.size(); ++k) power[k] += std::norm(bins[k]);
        ++blocks;
    }
    s.amplitude.resize(power.size());
    for (size_t k = 0; k < power.size(); ++k)
        s.amplitude[k] = std::sqrt(power[k] / static_cast<double>(blocks)) * scale;
    if (!s.amplitude.empty()) s.amplitude[0] *= 0.5;  // no mirror image at 0 Hz
    return s;
}

std::vector<double> Envelope(std::span<const double> x, double sampleRate, Band band) {
    const size_t n = x.size();
    std::vector<double> env(n, 0.0);
    if (n < 4 || !(sampleRate > 0)) return env;
    const auto bins = RealFft(x);
    const double df = sampleRate / static_cast<double>(n);
    std::vector<std::complex<double>> analytic(n, {0.0, 0.0});
    for (size_t k = 1; k < bins.size(); ++k) {
        const double f = df * static_cast<double>(k);
        if (f >= band.low && f <= band.high) analytic[k] = 2.0 * bins[k];
    }
    ComplexFft(analytic, true);
    const double norm = 1.0 / static_cast<double>(n);
    for (size_t i = 0; i < n; ++i) env[i] = Magnitude(analytic[i]) * norm;
    return env;
}

Spectrum EnvelopeSpectrum(std::span<const double> x, double sampleRate, Band band,
                          const SpectrumOptions& options) {
    const std::vector<double> env = Envelope(x, sampleRate, band);
    return AmplitudeSpectrum(env, sampleRate, options);
}

std::vector<double> Whitened(std::span<const double> x) {
    const size_t n = x.size();
    std::vector<double> out(n, 0.0);
    if (n < 4) return out;
    const auto bins = RealFft(x);
    // The full spectrum of a real signal: the bins and their mirror image.
    std::vector<std::complex<double>> full(n, {0.0, 0.0});
    for (size_t k = 1; k < bins.size(); ++k) {
        const double m = Magnitude(bins[k]);
        if (m <= 0) continue;
        full[k] = bins[k] / m;
        if (n - k != k) full[n - k] = std::conj(full[k]);
    }
    ComplexFft(full, true);
    for (size_t i = 0; i < n; ++i) out[i] = full[i].real() / static_cast<double>(n);
    return out;
}

double Kurtosis(std::span<const double> x) {
    if (x.size() < 4) return 0.0;
    const double n = static_cast<double>(x.size());
    const double mean = std::accumulate(x.begin(), x.end(), 0.0) / n;
    double m2 = 0, m4 = 0;
    for (double v : x) {
        const double c = (v - mean) * (v - mean);
        m2 += c;
        m4 += c * c;
    }
    m2 /= n;
    m4 /= n;
    return m2 > 0 ? m4 / (m2 * m2) - 3.0 : 0.0;
}

KurtogramPick FastKurtogram(std::span<const double> x, double sampleRate, double minWidth,
                            double minLow, int levels) {
    KurtogramPick best;
    const double nyquist = sampleRate / 2.0;
    best.band = {std::max(0.0, minLow), nyquist};
    if (x.size() < 64 || !(sampleRate > 0)) return best;
    const auto bins = RealFft(x);
    const double df = sampleRate / static_cast<double>(x.size());
    best.kurtosis = -1e300;
    bool found = false;
    // Level L holds 2^L bands and, between it and the next, 3 * 2^L thirds.
    for (int level = 1; level <= levels; ++level) {
        for (int thirds = 0; thirds < 2; ++thirds) {
            const double parts = thirds ? 3.0 * std::pow(2.0, level - 1) : std::pow(2.0, level);
            const double width = nyquist / parts;
            if (width < minWidth) continue;
            for (int i = 0; i < static_cast<int>(parts); ++i) {
                const Band band{width * i, width * (i + 1)};
                if (band.low < minLow) continue;
                const auto lo = static_cast<size_t>(std::ceil(band.low / df));
                const auto hi = std::min(bins.size(), static_cast<size_t>(band.high / df));
                if (hi <= lo + 16) continue;
                std::vector<std::complex<double>> c(bins.begin() + lo, bins.begin() + hi);
                ComplexFft(c, true);
                double s2 = 0, s4 = 0;
                for (const auto& v : c) {
                    const double p = std::norm(v);
                    s2 += p;
                    s4 += p * p;
                }
                const double m = static_cast<double>(c.size());
                if (s2 <= 0) continue;
                // Complex Gaussian noise gives 2: what is above it is impacts.
                const double sk = (s4 / m) / ((s2 / m) * (s2 / m)) - 2.0;
                if (sk > best.kurtosis) {
                    best = {band, sk, level};
                    found = true;
                }
            }
        }
    }
    if (!found) best = {{std::max(0.0, minLow), nyquist}, 0.0, 0};
    return best;
}

}  // namespace tandrel::signal
