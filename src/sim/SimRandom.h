#pragma once
// The instrument stand-in's random numbers: seeded only by what it is given,
// so that the same seed makes the same card byte for byte on every run.
#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace tandrel {

inline uint64_t SplitMix64(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// One well-mixed value from several, in their order.
inline uint64_t MixHash(std::initializer_list<uint64_t> parts) {
    uint64_t state = 0x5A17E3D2C1B0A987ull;
    uint64_t h = 0;
    for (uint64_t p : parts) {
        state ^= p + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        h = SplitMix64(state);
    }
    return h;
}

// xoshiro256** seeded through splitmix64.
class SimRandom {
  public:
    explicit SimRandom(uint64_t seed) {
        uint64_t state = seed;
        for (auto& word : m_s) word = SplitMix64(state);
    }

    uint64_t next() {
        const uint64_t result = Rotl(m_s[1] * 5, 7) * 9;
        const uint64_t t = m_s[1] << 17;
        m_s[2] ^= m_s[0];
        m_s[3] ^= m_s[1];
        m_s[1] ^= m_s[2];
        m_s[0] ^= m_s[3];
        m_s[2] ^= t;
        m_s[3] = Rotl(m_s[3], 45);
        return result;
    }

    // [0, 1)
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double uniform(double low, double high) { return low + (high - low) * uniform(); }

    // Standard normal, by Box and Muller.
    double gauss() {
        if (m_hasSpare) {
            m_hasSpare = false;
            return m_spare;
        }
        const double u1 = 1.0 - uniform();  // (0, 1]: the logarithm stays finite
        const double u2 = uniform();
        const double r = std::sqrt(-2.0 * std::log(u1));
        constexpr double kTwoPi = 6.283185307179586;
        m_spare = r * std::sin(kTwoPi * u2);
        m_hasSpare = true;
        return r * std::cos(kTwoPi * u2);
    }

    // The magnitude of a complex normal value with this sigma per part.
    double rayleigh(double sigma) { return sigma * std::sqrt(-2.0 * std::log(1.0 - uniform())); }

  private:
    static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    uint64_t m_s[4];
    bool m_hasSpare = false;
    double m_spare = 0.0;
};

}  // namespace tandrel
