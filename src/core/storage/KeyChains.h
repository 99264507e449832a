#pragma once
// The lookup index kept beside a table's entry array. For each length of ID
// path that lookups compare (0 to 6 slots, the qualifier from 5 slots on), a
// hash table chains the entries of equal key in ascending index order, so
// that "the first live match at or after index s" costs about the size of the
// matching group, not the size of the table. Chains hold deleted entries as
// well: the caller filters them. A prefix is built on its first lookup and
// kept up to date afterwards.
#include <array>
#include <cstdint>
#include <vector>

#include "storage/ObjectKey.h"

namespace tandrel {

class KeyChains {
  public:
    static constexpr int kPrefixes = 7;
    static constexpr uint32_t kNil = 0xFFFFFFFF;

    explicit KeyChains(const std::vector<IndexEntry>& entries) : m_entries(entries) {}

    // Whether the two keys agree in the GLID, the first `prefix` ID slots and,
    // for prefixes of 5 and 6, the qualifier.
    static bool SamePrefix(const ObjectKey& a, const ObjectKey& b, int prefix);

    // First index >= start in the chain of `key` at this prefix; kNil when
    // there is none. Then Next() walks on in ascending order.
    uint32_t First(int prefix, const ObjectKey& key, uint32_t start);
    uint32_t Next(int prefix, uint32_t i) const { return m_levels[prefix].next[i]; }

    // The entry array has grown by one entry at its end.
    void Appended();
    // Entry i is about to change its key from `before` to the entry now in the array.
    void Rekeyed(uint32_t i, const ObjectKey& before);
    // Forget everything (after bulk changes or a rebuild of the entries).
    void Reset();

  private:
    struct Level {
        bool built = false;
        uint32_t mask = 0;
        std::vector<uint32_t> head, tail;  // per bucket
        std::vector<uint32_t> next, prev;  // per entry
    };

    uint32_t Bucket(int prefix, const ObjectKey& key) const;
    void Build(int prefix);
    void LinkAtTail(Level& lv, uint32_t bucket, uint32_t i);
    void Unlink(Level& lv, uint32_t bucket, uint32_t i);
    void LinkInOrder(Level& lv, uint32_t bucket, uint32_t i);

    const std::vector<IndexEntry>& m_entries;
    std::array<Level, kPrefixes> m_levels;
};

}  // namespace tandrel
