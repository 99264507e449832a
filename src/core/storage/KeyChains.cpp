#include "storage/KeyChains.h"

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

}  // namespace

bool KeyChains::SamePrefix(const ObjectKey& a, const ObjectKey& b, int prefix) {
    if (a.glid != b.glid) return false;
    for (int k = 0; k < prefix; ++k)
        if (a.ids[k] != b.ids[k]) return false;
    return prefix < 5 || a.qualifier == b.qualifier;
}

uint32_t KeyChains::Bucket(int prefix, const ObjectKey& key) const {
    uint64_t h = Mix(key.glid + static_cast<uint64_t>(prefix));
    for (int k = 0; k < prefix; ++k) h = Mix(h ^ key.ids[k]);
    if (prefix >= 5) h = Mix(h ^ (0x100u | key.qualifier));
    return static_cast<uint32_t>(h) & m_levels[prefix].mask;
}

void KeyChains::Build(int prefix) {
    Level& lv = m_levels[prefix];
    const auto n = static_cast<uint32_t>(m_entries.size());
    uint32_t buckets = 16;
    while (buckets < n) buckets <<= 1;
    lv.mask = buckets - 1;
    lv.head.assign(buckets, kNil);
    lv.tail.assign(buckets, kNil);
    lv.next.assign(n, kNil);
    lv.prev.assign(n, kNil);
    lv.built = true;
    for (uint32_t i = 0; i < n; ++i) LinkAtTail(lv, Bucket(prefix, m_entries[i]), i);
}

void KeyChains::LinkAtTail(Level& lv, uint32_t b, uint32_t i) {
    lv.prev[i] = lv.tail[b];
    lv.next[i] = kNil;
    if (lv.tail[b] == kNil)
        lv.head[b] = i;
    else
        lv.next[lv.tail[b]] = i;
    lv.tail[b] = i;
}

void KeyChains::Unlink(Level& lv, uint32_t b, uint32_t i) {
    const uint32_t p = lv.prev[i], n = lv.next[i];
    if (p == kNil)
        lv.head[b] = n;
    else
        lv.next[p] = n;
    if (n == kNil)
        lv.tail[b] = p;
    else
        lv.prev[n] = p;
    lv.prev[i] = lv.next[i] = kNil;
}

void KeyChains::LinkInOrder(Level& lv, uint32_t b, uint32_t i) {
    // Walk back from the tail: re-keyed entries are nearly always the newest.
    uint32_t after = lv.tail[b];
    while (after != kNil && after > i) after = lv.prev[after];
    if (after == lv.tail[b]) {
        LinkAtTail(lv, b, i);
        return;
    }
    const uint32_t before = after == kNil ? lv.head[b] : lv.next[after];
    lv.prev[i] = after;
    lv.next[i] = before;
    if (after == kNil)
        lv.head[b] = i;
    else
        lv.next[after] = i;
    lv.prev[before] = i;
}

uint32_t KeyChains::First(int prefix, const ObjectKey& key, uint32_t start) {
    Level& lv = m_levels[prefix];
    if (!lv.built) Build(prefix);
    const auto n = static_cast<uint32_t>(m_entries.size());
    if (start >= n) return kNil;
    // Walking a group in steps (find, then find again from the match + 1)
    // continues from the previous match instead of from the head.
    if (start > 0 && SamePrefix(m_entries[start - 1], key, prefix)) return lv.next[start - 1];
    uint32_t i = lv.head[Bucket(prefix, key)];
    while (i != kNil && i < start) i = lv.next[i];
    return i;
}

void KeyChains::Appended() {
    const auto i = static_cast<uint32_t>(m_entries.size() - 1);
    for (int p = 0; p < kPrefixes; ++p) {
        Level& lv = m_levels[p];
        if (!lv.built) continue;
        if (m_entries.size() > 2ull * (lv.mask + 1)) {
            Build(p);  // keep chains short: at most two entries per bucket on average
            continue;
        }
        lv.next.push_back(kNil);
        lv.prev.push_back(kNil);
        LinkAtTail(lv, Bucket(p, m_entries[i]), i);
    }
}

void KeyChains::Rekeyed(uint32_t i, const ObjectKey& before) {
    const ObjectKey& after = m_entries[i];
    for (int p = 0; p < kPrefixes; ++p) {
        Level& lv = m_levels[p];
        if (!lv.built || SamePrefix(before, after, p)) continue;
        Unlink(lv, Bucket(p, before), i);
        LinkInOrder(lv, Bucket(p, after), i);
    }
}

void KeyChains::Reset() {
    for (Level& lv : m_levels) lv = Level{};
}

}  // namespace tandrel
