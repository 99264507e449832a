#pragma once
// Spectra and envelopes of sampled signals, over FFTW. The rest of the
// program sees only these functions: plain vectors in, plain vectors out.
// Every function may be called from several threads at once: FFTW's planner
// is not thread-safe, so plans are made under a lock, once per length, and
// kept for the life of the program.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tandrel::signal {

// The window kinds a measure knows (0 none, 1 Hanning), and a flat-top for
// reading amplitudes between lines.
enum class Window : uint8_t { Rectangular = 0, Hanning = 1, FlatTop = 2 };

std::vector<double> WindowCoefficients(Window window, size_t n);

// The n / 2 + 1 bins of the real signal's transform (no scaling).
std::vector<std::complex<double>> RealFft(std::span<const double> x);
// The transform of a complex sequence in place, unscaled either way.
void ComplexFft(std::vector<std::complex<double>>& x, bool inverse);

// Peak amplitudes per line, df Hz apart from 0 Hz: a tone of amplitude A that
// falls on a line reads A there.
struct Spectrum {
    std::vector<double> amplitude;
    double df = 0;
};

struct SpectrumOptions {
    Window window = Window::Hanning;
    // Lines of each averaged block (its length is twice that); 0 takes the
    // whole recording as one block.
    size_t lines = 0;
    // Blocks overlap by this share of their length (0 to 0.9).
    double overlap = 0.5;
};

// The averaged amplitude spectrum (blocks averaged in power, the mean of each
// block removed). An empty spectrum when there are fewer than 4 samples or the
// sample rate is not positive.
Spectrum AmplitudeSpectrum(std::span<const double> x, double sampleRate,
                           const SpectrumOptions& options = {});

struct Band {
    double low = 0;   // Hz
    double high = 0;  // Hz
};

// The magnitude of the analytic signal of x band-passed to band (an ideal
// filter in the frequency domain): the envelope of the band, one value per
// sample.
std::vector<double> Envelope(std::span<const double> x, double sampleRate, Band band);

// The amplitude spectrum of the envelope of the band, mean removed.
Spectrum EnvelopeSpectrum(std::span<const double> x, double sampleRate, Band band,
                          const SpectrumOptions& options = {});

// The signal with every line of its spectrum brought to the same height and
// its phases kept: what repeats (the shaft's and the mains' lines) no longer
// hides what is impulsive. Same length as x.
std::vector<double> Whitened(std::span<const double> x);

// Excess kurtosis of the values (0 for Gaussian noise); 0 for fewer than 4.
double Kurtosis(std::span<const double> x);

// The band where impacts stand out most: a fast kurtogram over a tree of
// bands (halves and thirds of the band above, `levels` deep) whose spectral
// kurtosis of the complex envelope is highest. Bands that start below minLow
// Hz (they hold the shaft's own lines, not impacts) or are narrower than
// minWidth Hz (their envelope could not hold the tones looked for) are left
// out; the whole band above minLow when none is left.
struct KurtogramPick {
    Band band;
    double kurtosis = 0;
    int level = 0;
};
KurtogramPick FastKurtogram(std::span<const double> x, double sampleRate, double minWidth,
                            double minLow = 0, int levels = 7);

}  // namespace tandrel::signal
