#pragma once
// Stored floats that hold no value carry all 32 bits set. That pattern is a
// quiet NaN, so it survives loads and stores unchanged; readers must test it
// with a NaN test, since any comparison with it is false.
#include <bit>
#include <cmath>
#include <cstdint>

namespace tandrel {

inline constexpr uint32_t kNotSetBits = 0xFFFFFFFF;

// The "no value" float, bit for bit as the records and the instrument store it.
inline float NotSet() {
    return std::bit_cast<float>(kNotSetBits);
}

inline bool IsSet(float value) {
    return !std::isnan(value);
}

}  // namespace tandrel
