#pragma once
// A waveform recording shown as its spectrum or as its envelope spectrum: an
// item like a recorded spectrum's, so that the same plot, cursors, markers
// and exports serve it.
#include <cstdint>
#include <optional>

#include "analysis/AnalysisItem.h"
#include "signal/Fft.h"

namespace tandrel {

enum class WaveformView : uint8_t { Spectrum, EnvelopeSpectrum };

struct WaveformSpectrumOptions {
    WaveformView view = WaveformView::Spectrum;
    signal::Window window = signal::Window::Hanning;
    // Lines of each averaged block; 0: the whole recording in one block.
    uint32_t lines = 0;
    double overlap = 0.5;  // of the averaged blocks
    // The band demodulated for the envelope, Hz; an empty band (high <= low)
    // is chosen where the impacts stand out most (a fast kurtogram).
    signal::Band band;
};

// The spectrum of a waveform item (both channels, peak amplitudes per line
// from 0 Hz, in the waveform's units): nothing for an item that is not a
// waveform in time (a synchronous one is in revolutions) or is too short.
// `chosen`, when given, receives the band that was demodulated.
std::optional<AnalysisItem> WaveformSpectrum(const AnalysisItem& waveform,
                                             const WaveformSpectrumOptions& options,
                                             signal::Band* chosen = nullptr);

}  // namespace tandrel
