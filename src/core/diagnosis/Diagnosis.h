#pragma once
// What fault a recording shows: the machine's shaft faults from the lines of
// its spectrum, the rolling bearing's from the tones of its envelope, each
// named with how bad it is, how sure the verdict is and the lines that prove
// it. A recording in which nothing stands out names nothing: the screening
// must send the analyst's eye to the few machines that need it, not to all.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/BearingFaults.h"
#include "strings/StringTable.h"

namespace tandrel {

struct AnalysisItem;  // analysis/AnalysisItem.h

enum class Fault : uint8_t {
    Unbalance,
    Misalignment,
    Looseness,
    BearingOuterRace,
    BearingInnerRace,
    BearingBall,
    BearingCage,
    GearMesh,
    Electrical,
    Resonance,
};

// The names the command line prints: "unbalance", "bearing-outer-race", ...
const char* FaultName(Fault fault);

enum class Severity : uint8_t { Slight = 1, Moderate = 2, Severe = 3 };
// "slight", "moderate", "severe".
const char* SeverityName(Severity severity);

struct EvidenceLine {
    double hz = 0;
    double order = 0;      // of the shaft speed; 0 when the speed is not known
    double amplitude = 0;  // in the units of the spectrum it was read from
    std::string what;      // "1x", "BPFI", "2xBPFI", "BPFI-1x", ...
};

struct Finding {
    Fault fault = Fault::Unbalance;
    Severity severity = Severity::Slight;
    double confidence = 0;  // 0 to 1
    std::vector<EvidenceLine> evidence;
    std::string why;  // one sentence in the language asked for
};

enum class SignalKind : uint8_t { Waveform, Spectrum, EnvelopeWaveform, EnvelopeSpectrum };

// One recording as the diagnosis reads it: samples in the quantity's units
// (m/s^2, mm/s, um: the units the recordings are stored in), `step` seconds
// apart for waveforms and Hz apart (from 0 Hz) for spectra.
struct SignalRecording {
    SignalKind kind = SignalKind::Waveform;
    uint8_t quantity = 0;  // Quantity of storage/StructureRecords.h
    std::vector<double> values;
    double step = 0;
    bool axial = false;  // measured along the shaft
    // The instrument's high-pass edge, Hz: lines below it were filtered
    // away, so their absence says nothing about the machine.
    double lowHz = 0;
};

struct DiagnosisInput {
    SignalRecording recording;
    // The other recordings of the same point (another quantity, the envelope,
    // another direction): their lines back up or settle what this one shows.
    std::vector<SignalRecording> related;
    double shaftHz = 0;  // the shaft speed when known; 0 searches for it
    std::optional<BearingGeometry> bearing;
    int gearTeeth = 0;  // teeth of the gear on the shaft; 0 when none
    double lineHz = 0;  // mains frequency; 0 guesses 50 or 60 Hz from the speed
    Language language = Language::English;
};

struct Diagnosis {
    double shaftHz = 0;             // the speed the verdicts used; 0 when none was found
    bool speedMeasured = true;      // false when it was searched for in the spectrum
    bool diagnosable = false;       // false: a kind of recording the rules cannot read
    std::vector<Finding> findings;  // the most likely first
};

Diagnosis Diagnose(const DiagnosisInput& input);

// A loaded recording's channel in the diagnosis's terms: waveforms and
// spectra (envelope ones too); nothing for other measures, third-octave and
// order spectra, synchronous waveforms or a channel that was not recorded.
std::optional<SignalRecording> SignalOf(const AnalysisItem& item, int channel);

}  // namespace tandrel
