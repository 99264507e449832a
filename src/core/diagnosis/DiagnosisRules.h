#pragma once
// The rules of the diagnosis, each reading the lines of one prepared
// spectrum: kept apart from the preparation so that each can be tried on
// spectra made by hand.
#include <vector>

#include "analysis/BearingFaults.h"
#include "diagnosis/Diagnosis.h"

namespace tandrel::diagnosis {

// Peak amplitudes per line, df Hz apart from 0 Hz.
struct Lines {
    std::vector<double> amplitude;
    double df = 0;
};

// The highest line within tolerance of a frequency and how far it stands
// above the spectrum around it.
struct Peak {
    double hz = 0;
    double amplitude = 0;
    double floor = 0;  // median of the lines around, the peak's own left out
    double db = 0;     // 20 log10(amplitude / floor); 0 when not measurable
    bool found = false;
};

Peak PeakNear(const Lines& s, double hz, double toleranceHz);

// The speed nudged onto the highest line within 2% of it (a recorded speed
// is the instrument's, the 1x line the shaft's own); as given when no line
// there stands out.
double RefineSpeed(const Lines& velocity, double shaftHz);
// The fundamental (3 to 200 Hz) whose first orders hold the most energy; 0
// when no family stands out.
double SearchSpeed(const Lines& velocity);

struct Context {
    double shaftHz = 0;
    bool speedMeasured = true;
    double lineHz = 50;
    int gearTeeth = 0;
    Language language = Language::English;
    uint8_t quantity = 0;
    bool axial = false;
    const Lines* velocity = nullptr;  // mm/s; empty for an envelope recording
    const Lines* spectrum = nullptr;  // as recorded
    // Envelope spectra of the recording, each read on its own, the best
    // reading of a family counting; none when there is none.
    struct Envelope {
        const Lines* lines = nullptr;
        double mean = 0;  // the envelope's mean; 0 when it was recorded as a spectrum
    };
    std::vector<Envelope> envelopes;
    std::optional<BearingFrequencies> bearing;
};

std::vector<Finding> ShaftFindings(const Context& c);
std::vector<Finding> BearingFindings(const Context& c);

}  // namespace tandrel::diagnosis
