#pragma once
// The lookup index kept beside a table's entry array. For each length of ID
// path that lookups compare (0 to 6 slots, the qualifier from 5 slots on),
// the entries of equal key are chained in ascending index order, and an
// open-addressed table of the keys that occur (their hash, the first and the
// last entry of their chain, four to a cache line) finds a key's chain. A
// lookup thus reads one slot of that table and the first entry of the chain,
// however large the table grows, and walking a chain visits only entries of
// that key. Chains hold deleted entries as well: the caller filters them. A
// prefix is built on its first lookup and kept up to date afterwards. All of
// it lives in memory only.
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "storage/BigArray.h"
#include "storage/ObjectKey.h"

namespace tandrel {

class KeyChains {
  public:
    static constexpr int kPrefixes = 7;
    static constexpr uint32_t kNil = 0xFFFFFFFF;
    using Entries = std::vector<IndexEntry, BigArray<IndexEntry>>;

    explicit KeyChains(const Entries& entries) : m_entries(entries) {}

    // Whether the two keys agree in the GLID, the first `prefix` ID slots and,
    // for prefixes of 5 and 6, the qualifier.
    static bool SamePrefix(const ObjectKey& a, const ObjectKey& b, int prefix);

    // First index >= start in the chain of `key` at this prefix; kNil when
    // there is none. Then Next() walks on in ascending order.
    uint32_t First(int prefix, const ObjectKey& key, uint32_t start);
    uint32_t Next(int prefix, uint32_t i) const { return m_levels[prefix].next[i]; }

    // Builds the chains of this prefix now rather than on its first lookup;
    // when `stop` is set meanwhile, it leaves them to the first lookup.
    void Prepare(int prefix, const std::atomic<bool>& stop);
    // The entry array has grown by `count` entries at its end.
    void Appended(uint32_t count = 1);
    // Entry i is about to change its key from `before` to the entry now in the array.
    void Rekeyed(uint32_t i, const ObjectKey& before);
    // Forget everything (after bulk changes or a rebuild of the entries).
    void Reset();

  private:
    // The chain of one key. An empty slot has tag 0; a chain whose entries
    // all took other keys keeps its slot (head kNil) until the table grows,
    // so that the probing past it still reaches the keys behind it. A chain
    // that holds every index from its head to its tail (as appends of one
    // recording's records leave it) is walked without reading its links.
    struct Group {
        uint32_t tag = 0;   // high half of the key's hash, kUsed and kScattered
        uint32_t hash = 0;  // low half, which places the slot
        uint32_t head = kNil;
        uint32_t tail = kNil;
    };
    static constexpr uint32_t kScattered = 1, kUsed = 2;
    using Indexes = std::vector<uint32_t, BigArray<uint32_t>>;
    struct Level {
        bool built = false;
        uint32_t mask = 0;
        uint32_t used = 0;  // slots with a tag
        std::vector<Group, BigArray<Group>> groups;
        Indexes next, prev;  // per entry
    };

    static uint64_t Hash(int prefix, const ObjectKey& key);
    static uint32_t TagOf(uint64_t h) {
        return (static_cast<uint32_t>(h >> 32) & ~(kScattered | kUsed)) | kUsed;
    }
    static bool Matches(const Group& g, uint32_t tag, uint32_t low) {
        return (g.tag & ~kScattered) == tag && g.hash == low;
    }
    // The slot of the key's chain; kNil when the key has none.
    uint32_t Find(const Level& lv, int prefix, const ObjectKey& key, uint64_t h) const;
    // The slot of the key's chain, claimed when the key has none yet.
    uint32_t Claim(Level& lv, int prefix, const ObjectKey& key, uint64_t h);
    // The slot of the chain that holds entry i under the key `before`.
    uint32_t SlotHolding(const Level& lv, uint32_t i, const ObjectKey& before, int prefix) const;
    void Grow(Level& lv, uint32_t slots);
    // Without `stop`, or while it is not set: a level left unbuilt when it is.
    void Build(int prefix, const std::atomic<bool>* stop = nullptr);
    void LinkAtTail(Level& lv, Group& g, uint32_t i);
    void Unlink(Level& lv, Group& g, uint32_t i);
    void LinkInOrder(Level& lv, Group& g, uint32_t i);

    const Entries& m_entries;
    std::array<Level, kPrefixes> m_levels;
};

}  // namespace tandrel
