#include "storage/KeyChains.h"

#include <cstring>

namespace tandrel {
namespace {

uint64_t Mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x;
}

constexpr uint32_t kFirstSlots = 64;

}  // namespace

bool KeyChains::SamePrefix(const ObjectKey& a, const ObjectKey& b, int prefix) {
    if (a.glid != b.glid) return false;
    for (int k = 0; k < prefix; ++k)
        if (a.ids[k] != b.ids[k]) return false;
    return prefix < 5 || a.qualifier == b.qualifier;
}

uint64_t KeyChains::Hash(int prefix, const ObjectKey& key) {
    // The compared slots as two words, the ones past the prefix cleared.
    uint64_t low = 0, high = 0;
    std::memcpy(&low, key.ids, sizeof low);
    std::memcpy(&high, key.ids + 4, 2 * sizeof(uint16_t));
    if (prefix < 4) low &= (uint64_t{1} << (16 * prefix)) - 1;
    if (prefix < 5) high = 0;
    if (prefix == 5) high &= 0xFFFF;
    if (prefix >= 5) high |= uint64_t{0x100u | key.qualifier} << 32;
    uint64_t h = Mix(key.glid + static_cast<uint64_t>(prefix));
    h = Mix(h ^ low);
    return Mix(h ^ high);
}

uint32_t KeyChains::Find(const Level& lv, int prefix, const ObjectKey& key, uint64_t h) const {
    const uint32_t tag = TagOf(h), low = static_cast<uint32_t>(h);
    for (uint32_t s = low & lv.mask;; s = (s + 1) & lv.mask) {
        const Group& g = lv.groups[s];
        if (g.tag == 0) return kNil;
        if (Matches(g, tag, low) && g.head != kNil && SamePrefix(m_entries[g.head], key, prefix))
            return s;
    }
}

void KeyChains::Grow(Level& lv, uint32_t live) {
    uint32_t slots = kFirstSlots;
    while (slots < 2 * (static_cast<uint64_t>(live) + 1)) slots <<= 1;
    std::vector<Group, BigArray<Group>> old;
    old.swap(lv.groups);
    lv.groups.assign(slots, Group{});
    lv.mask = slots - 1;
    lv.used = 0;
    for (const Group& g : old) {
        if (g.tag == 0 || g.head == kNil) continue;  // emptied chains go
        uint32_t s = g.hash & lv.mask;
        while (lv.groups[s].tag != 0) s = (s + 1) & lv.mask;
        lv.groups[s] = g;
        ++lv.used;
    }
}

uint32_t KeyChains::Claim(Level& lv, int prefix, const ObjectKey& key, uint64_t h) {
    // At most three slots in four taken, so that probing always meets an empty one.
    if ((uint64_t{lv.used} + 1) * 4 > uint64_t{lv.mask + 1} * 3 || lv.groups.empty())
        Grow(lv, lv.used + 1);
    const uint32_t tag = TagOf(h), low = static_cast<uint32_t>(h);
    uint32_t emptied = kNil, s = low & lv.mask;
    for (;; s = (s + 1) & lv.mask) {
        const Group& g = lv.groups[s];
        if (g.tag == 0) break;
        if (g.head == kNil) {
            if (emptied == kNil) emptied = s;
        } else if (Matches(g, tag, low) && SamePrefix(m_entries[g.head], key, prefix)) {
            return s;
        }
    }
    if (emptied != kNil) {
        s = emptied;
    } else {
        ++lv.used;
    }
    lv.groups[s] = Group{tag, low, kNil, kNil};
    return s;
}

uint32_t KeyChains::SlotHolding(const Level& lv, uint32_t i, const ObjectKey& before,
                                int prefix) const {
    // The entry no longer carries the key its chain was found by, so the
    // chain is known by its hash; should two chains share all 64 bits of it,
    // by its first entry.
    const uint64_t h = Hash(prefix, before);
    const uint32_t tag = TagOf(h), low = static_cast<uint32_t>(h);
    uint32_t found = kNil, candidates = 0;
    for (uint32_t s = low & lv.mask; lv.groups[s].tag != 0; s = (s + 1) & lv.mask) {
        const Group& g = lv.groups[s];
        if (Matches(g, tag, low) && g.head != kNil) {
            found = s;
            ++candidates;
        }
    }
    if (candidates <= 1) return found;
    uint32_t head = i;
    while (lv.prev[head] != kNil) head = lv.prev[head];
    for (uint32_t s = low & lv.mask; lv.groups[s].tag != 0; s = (s + 1) & lv.mask)
        if (lv.groups[s].head == head) return s;
    return kNil;
}

void KeyChains::Build(int prefix, const std::atomic<bool>* stop) {
    Level& lv = m_levels[prefix];
    lv = Level{};
    const auto n = static_cast<uint32_t>(m_entries.size());
    lv.next.assign(n, kNil);
    lv.prev.assign(n, kNil);
    Grow(lv, 0);
    uint32_t slot = kNil;
    for (uint32_t i = 0; i < n; ++i) {
        if (stop && i % 65536 == 0 && stop->load(std::memory_order_relaxed)) {
            lv = Level{};  // left to the first lookup
            return;
        }
        // Records of one key mostly lie side by side.
        if (slot == kNil || !SamePrefix(m_entries[i - 1], m_entries[i], prefix))
            slot = Claim(lv, prefix, m_entries[i], Hash(prefix, m_entries[i]));
        LinkAtTail(lv, lv.groups[slot], i);
    }
    lv.built = true;
}

void KeyChains::Prepare(int prefix, const std::atomic<bool>& stop) {
    if (!m_levels[prefix].built) Build(prefix, &stop);
}

void KeyChains::LinkAtTail(Level& lv, Group& g, uint32_t i) {
    if (g.tail != kNil && i != g.tail + 1) g.tag |= kScattered;
    lv.prev[i] = g.tail;
    lv.next[i] = kNil;
    if (g.tail == kNil)
        g.head = i;
    else
        lv.next[g.tail] = i;
    g.tail = i;
}

void KeyChains::Unlink(Level& lv, Group& g, uint32_t i) {
    const uint32_t p = lv.prev[i], n = lv.next[i];
    if (p != kNil && n != kNil) g.tag |= kScattered;  // a gap in the middle
    if (p == kNil)
        g.head = n;
    else
        lv.next[p] = n;
    if (n == kNil)
        g.tail = p;
    else
        lv.prev[n] = p;
    lv.prev[i] = lv.next[i] = kNil;
}

void KeyChains::LinkInOrder(Level& lv, Group& g, uint32_t i) {
    // Walk back from the tail: re-keyed entries are nearly always the newest.
    uint32_t after = g.tail;
    while (after != kNil && after > i) after = lv.prev[after];
    if (after == g.tail) {
        LinkAtTail(lv, g, i);
        return;
    }
    const uint32_t before = after == kNil ? g.head : lv.next[after];
    g.tag |= kScattered;
    lv.prev[i] = after;
    lv.next[i] = before;
    if (after == kNil)
        g.head = i;
    else
        lv.next[after] = i;
    lv.prev[before] = i;
}

uint32_t KeyChains::First(int prefix, const ObjectKey& key, uint32_t start) {
    Level& lv = m_levels[prefix];
    if (!lv.built) Build(prefix);
    const auto n = static_cast<uint32_t>(m_entries.size());
    if (start >= n) return kNil;
    const uint32_t s = Find(lv, prefix, key, Hash(prefix, key));
    if (s == kNil) return kNil;
    const Group& g = lv.groups[s];
    if (start <= g.head) return g.head;
    if (start > g.tail) return kNil;
    if (!(g.tag & kScattered)) return start;
    // Walking a group in steps (find, then find again from the match + 1)
    // continues from the previous match instead of from the head.
    if (SamePrefix(m_entries[start - 1], key, prefix)) return lv.next[start - 1];
    uint32_t i = g.head;
    while (i != kNil && i < start) i = lv.next[i];
    return i;
}

void KeyChains::Appended(uint32_t count) {
    const auto n = static_cast<uint32_t>(m_entries.size());
    if (count == 0 || count > n) return;
    const uint32_t first = n - count;
    for (int p = 0; p < kPrefixes; ++p) {
        Level& lv = m_levels[p];
        if (!lv.built) continue;
        if (lv.next.size() != first) {
            Build(p);  // out of step with the entries: made again from them
            continue;
        }
        lv.next.resize(n, kNil);
        lv.prev.resize(n, kNil);
        uint32_t slot = kNil;
        for (uint32_t i = first; i < n; ++i) {
            if (slot == kNil || !SamePrefix(m_entries[i - 1], m_entries[i], p))
                slot = Claim(lv, p, m_entries[i], Hash(p, m_entries[i]));
            LinkAtTail(lv, lv.groups[slot], i);
        }
    }
}

void KeyChains::Rekeyed(uint32_t i, const ObjectKey& before) {
    const ObjectKey& after = m_entries[i];
    for (int p = 0; p < kPrefixes; ++p) {
        Level& lv = m_levels[p];
        if (!lv.built || SamePrefix(before, after, p)) continue;
        const uint32_t held = SlotHolding(lv, i, before, p);
        if (held == kNil) {
            Build(p);  // the chains did not hold the entry: made again from the entries
            continue;
        }
        // Out of the old chain before the new one is looked up: a chain is
        // recognised by its first entry, which must carry the chain's key.
        Unlink(lv, lv.groups[held], i);
        const uint32_t slot = Claim(lv, p, after, Hash(p, after));
        LinkInOrder(lv, lv.groups[slot], i);
    }
}

void KeyChains::Reset() {
    for (Level& lv : m_levels) lv = Level{};
}

}  // namespace tandrel
