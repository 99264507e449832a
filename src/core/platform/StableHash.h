#pragma once
// A 64-bit hash of byte ranges, the same across runs, builds and machines:
// for fingerprints that are stored and compared later (the fleet server's
// row hashes, kept diagnosis verdicts). Not for secrets.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tandrel {

class StableHash {
  public:
    void Add(const void* data, size_t n);
    template <typename T>
    void AddValue(const T& v) {
        Add(&v, sizeof v);
    }
    // The length first, so that two texts in a row cannot trade bytes.
    void AddText(std::string_view text) {
        AddValue(text.size());
        Add(text.data(), text.size());
    }
    uint64_t value() const;

  private:
    uint64_t m_h = 0x9E3779B97F4A7C15ull;
    uint64_t m_length = 0;
};

}  // namespace tandrel
