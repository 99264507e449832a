/*
 * Turns a waveform item into a spectrum item that the plot, cursors and exports already handle. It
 * rejects anything that is not a time waveform of at least 16 samples, derives the sample rate
 * from the millisecond step, and for an envelope view with no band given picks one on the main
 * channel by a fast kurtogram. Each present channel's amplitude or envelope spectrum then replaces
 * the samples in a copy of the item, whose descriptor, X range and title are rewritten for
 * frequency.
 */
#include "analysis/WaveformSpectrum.h"

#include <algorithm>
#include <cmath>

#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {

std::optional<AnalysisItem> WaveformSpectrum(const AnalysisItem& waveform,
                                             const WaveformSpectrumOptions& options,
                                             signal::Band* chosen) {
    const AcquisitionDescriptor& d = waveform.descriptor;
    if (d.measureType != kMeasureWaveform || d.rangeType == kRangeSynchronous ||
        waveform.count < 16)
        return std::nullopt;
    const double stepSeconds = waveform.step() / 1000.0;  // the X axis is in milliseconds
    // A zero, negative or NaN step fails here. Example: a step of 0.5 ms gives 0.0005 s and fs =
    // 2000 Hz.
    if (!(stepSeconds > 0)) return std::nullopt;
    const double fs = 1.0 / stepSeconds;

    signal::SpectrumOptions spectrum;
    spectrum.window = options.window;
    spectrum.lines = options.lines;
    spectrum.overlap = options.overlap;

    // The band is picked on the main channel when it has samples, else on channel 0, else on
    // channel 1.
    const int first = waveform.mainChannel >= 0 && waveform.hasChannel(waveform.mainChannel)
                          ? waveform.mainChannel
                          : (waveform.hasChannel(0) ? 0 : 1);
    const auto valuesOf = [&](int c) {
        const auto& v = waveform.samplesOf(c);
        return std::vector<double>(v.begin(), v.end());
    };
    signal::Band band = options.band;
    const bool envelope = options.view == WaveformView::EnvelopeSpectrum;
    // The main channel chooses the band; both channels are demodulated in it.
    // A sixteenth of the sample rate is wide enough for the sidebands of a
    // bearing's tones and their first harmonics.
    if (envelope && !(band.high > band.low) && waveform.hasChannel(first))
        band = signal::FastKurtogram(valuesOf(first), fs, fs / 16.0, fs / 100.0).band;
    // For a plain spectrum this is options.band, left unchanged.
    if (chosen) *chosen = band;

    AnalysisItem item = waveform;
    item.descriptor.measureType = kMeasureSpectrum;
    item.descriptor.rangeType = envelope ? kRangeEnvelope : kRangeFrequency;
    item.descriptor.window = static_cast<uint8_t>(options.window);
    item.recordedSamples = {};
    item.recordedYTitle.clear();
    item.tags = {};  // their places were times
    size_t count = 0;
    double df = 0;
    for (int c = 0; c < 2; ++c) {
        item.samples[static_cast<size_t>(c)].clear();
        if (!waveform.hasChannel(c)) continue;
        const auto values = valuesOf(c);
        const signal::Spectrum s = envelope ? signal::EnvelopeSpectrum(values, fs, band, spectrum)
                                            : signal::AmplitudeSpectrum(values, fs, spectrum);
        // A channel that yields fewer than two lines drops the whole item, even when the other
        // channel succeeded.
        if (s.amplitude.size() < 2) return std::nullopt;
        item.samples[static_cast<size_t>(c)].assign(s.amplitude.begin(), s.amplitude.end());
        // Count and df are taken from the last channel computed; both channels use the same fs and
        // options.
        count = s.amplitude.size();
        df = s.df;
    }
    if (count < 2) return std::nullopt;
    item.count = static_cast<int>(count);
    item.x0 = 0;
    // X runs from 0 to the last line: e.g. 1025 lines at df 0.5 Hz end at 512 Hz.
    item.x1 = df * static_cast<double>(count - 1);
    item.xTitle = LoadString(str::kHz);
    if (envelope) {
        item.descriptor.param1 = static_cast<float>(item.x1);  // an envelope spectrum's range
    } else {
        // Diagnosis reads param1 of a frequency-range spectrum as its low cut, so 0 means no lines
        // are dropped as below it.
        item.descriptor.param1 = 0;
        item.descriptor.param2 = static_cast<float>(item.x1);
    }
    return item;
}

}  // namespace tandrel
