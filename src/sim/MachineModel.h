#pragma once
// The machine that the instrument stand-in measures: a rotating shaft with
// its harmonics, a rolling bearing (its outer-race tone, the tone's harmonics
// and running-speed sidebands, and the impacts that ring a structural
// resonance), the magnetic pull at twice the mains frequency, and a noise
// floor. A fault makes one part of that grow with its severity (0 to 1).
//
// Everything is described as tones, each with a frequency, a peak amplitude
// in the measured quantity's units and a phase lag in degrees against the
// once-per-revolution mark: x(t) = A cos(2 pi f t - phase). Waveforms, spectra
// and scalar values are all made from the same tones, so they agree.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "sim/SimRandom.h"
#include "storage/RecordText.h"

namespace tandrel {

enum class FaultKind : uint8_t { None, Imbalance, Misalignment, Bearing, Looseness };

// "none", "imbalance", "misalignment", "bearing", "looseness".
std::optional<FaultKind> ParseFaultKind(std::string_view text);
const char* FaultKindName(FaultKind kind);

inline constexpr double kDefaultRpm = 2980.0;
// Ball-pass frequency of the outer race, in orders of the running speed.
inline constexpr double kBearingOrder = 3.56;
// Structural resonance rung by bearing impacts, Hz, and its decay time, s.
inline constexpr double kResonanceHz = 3300.0;
inline constexpr double kResonanceDecay = 0.0006;
inline constexpr double kMainsHz = 50.0;

struct Tone {
    double frequency = 0.0;  // Hz
    double amplitude = 0.0;  // peak, in the quantity's units
    double phase = 0.0;      // degrees of lag
    // An order of the running speed (whole or half): kept by synchronous
    // averaging, which removes everything else.
    bool synchronous = false;
};

// What is measured: the point's identity (its own phases and strengths), its
// direction, the shaft speed, and the fault of its unit with its severity.
struct MachineSite {
    uint64_t identity = 0;
    double rpm = kDefaultRpm;
    uint8_t direction = 1;  // Direction: axial points see misalignment best
    FaultKind fault = FaultKind::None;
    double severity = 0.0;
};

// The machine at the moment of one recording: the site plus this recording's
// scatter of speed, amplitudes and phases (drawn from the generator once).
class MachineModel {
  public:
    MachineModel(const MachineSite& site, SimRandom& rng);

    double rpm() const { return m_rpm; }
    double runningHz() const { return m_rpm / 60.0; }
    double bearingHz() const { return runningHz() * kBearingOrder; }

    // Tones of a quantity (Quantity) on channel 0 (A) or 1 (B). Channel B
    // looks at the shaft from 90 degrees further on.
    std::vector<Tone> Tones(uint8_t quantity, int channel) const;
    // Peak-terms noise amplitude per square root of Hz at frequency f.
    double NoiseDensity(uint8_t quantity, double f) const;

    // The demodulated high-frequency band in m/s^2: its mean, its tones and
    // its noise floor.
    double EnvelopeMean() const;
    std::vector<Tone> EnvelopeTones(int channel) const;
    double EnvelopeNoiseDensity() const;
    // Peak-terms level of the high-frequency band (14 to 38 kHz), m/s^2.
    double HighFrequencyLevel() const;

    // Bearing housing temperature, degrees C.
    double Temperature() const { return m_temperature; }
    // What the operator reads off a gauge at a manual-entry point.
    double ManualReading() const { return m_manual; }

  private:
    double Severity(FaultKind kind) const;
    std::vector<Tone> VelocityTones(int channel) const;
    std::vector<Tone> CurrentTones(int channel) const;

    MachineSite m_site;
    double m_rpm;
    double m_gain[6];         // scatter of the tone groups of this recording
    double m_phaseJitter[6];  // degrees
    double m_pointFactor[6];  // the point's own strengths
    double m_pointPhase[24];  // the point's own phases
    double m_channelB;        // amplitude of channel B against channel A
    double m_temperature;
    double m_manual;
};

}  // namespace tandrel
