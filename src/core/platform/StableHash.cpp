/*
 * Mixes input into a 64-bit state eight bytes at a time, tagging a shorter tail with its length;
 * value() folds in the byte count without changing the state. The same bytes split differently
 * over Add calls hash differently.
 */
#include "platform/StableHash.h"

#include <cstring>

namespace tandrel {

namespace {
inline uint64_t Mix(uint64_t h, uint64_t w) {
    h ^= w * 0xBF58476D1CE4E5B9ull;
    h = (h << 27) | (h >> 37);
    return h * 0x94D049BB133111EBull + 0x2545F4914F6CDD1Dull;
}
}  // namespace

void StableHash::Add(const void* data, size_t n) {
    const auto* b = static_cast<const unsigned char*>(data);
    m_length += n;
    while (n >= 8) {
        uint64_t w;
        std::memcpy(&w, b, 8);
        m_h = Mix(m_h, w);
        b += 8;
        n -= 8;
    }
    if (n) {
        uint64_t w = 0;
        std::memcpy(&w, b, n);
        m_h = Mix(m_h, w ^ (uint64_t{n} << 56));
    }
}

uint64_t StableHash::value() const {
    uint64_t h = Mix(m_h, m_length);
    h ^= h >> 31;
    return h;
}

}  // namespace tandrel
