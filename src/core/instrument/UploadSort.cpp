// The order of the data sets after an upload: by recording time.
//
// The order is the one a selection sort gives that, for each position from
// the first, swaps in the earliest record of the rest (the first among equal
// times). Such a sort is not stable: a swap carries the displaced record
// behind records of its own time. The swaps are therefore played through on
// the times alone, with a tree that yields the earliest remaining record in
// log n steps, and only then are the records moved, each once, along the
// cycles of the resulting permutation.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "instrument/Upload.h"
#include "instrument/UploadDetail.h"
#include "storage/DataRecords.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {
namespace {

using upload_detail::StampOrder;

// The smallest (time, position) of the positions not yet placed.
class EarliestTree {
  public:
    explicit EarliestTree(const std::vector<uint64_t>& times) : m_times(times) {
        m_leaves = 1;
        while (m_leaves < times.size()) m_leaves <<= 1;
        m_node.assign(2 * m_leaves, kNone);
        for (size_t p = 0; p < times.size(); ++p) m_node[m_leaves + p] = static_cast<uint32_t>(p);
        for (size_t n = m_leaves - 1; n >= 1; --n)
            m_node[n] = Better(m_node[2 * n], m_node[2 * n + 1]);
    }
    uint32_t Earliest() const { return m_node[1]; }
    // Position p holds another time now (m_times changed by the caller).
    void Changed(size_t p) { Update(p, static_cast<uint32_t>(p)); }
    // Position p is placed and takes no further part.
    void Remove(size_t p) { Update(p, kNone); }

  private:
    static constexpr uint32_t kNone = 0xFFFFFFFF;

    uint32_t Better(uint32_t a, uint32_t b) const {
        if (a == kNone) return b;
        if (b == kNone) return a;
        if (m_times[a] != m_times[b]) return m_times[a] < m_times[b] ? a : b;
        return std::min(a, b);
    }
    void Update(size_t p, uint32_t value) {
        size_t n = m_leaves + p;
        m_node[n] = value;
        for (n >>= 1; n >= 1; n >>= 1) m_node[n] = Better(m_node[2 * n], m_node[2 * n + 1]);
    }

    const std::vector<uint64_t>& m_times;
    size_t m_leaves;
    std::vector<uint32_t> m_node;
};

}  // namespace

uint32_t SortDataSetsByTime(CTandrelDoc& doc, const UploadProgress& progress) {
    CTableFile& data = doc.table(Table::Data);
    const uint32_t count = data.count();
    if (count < 3) return 0;
    const size_t n = count - 1;  // records 1 .. count - 1, at positions 0 .. n - 1
    const std::string text = LoadString(str::kSortingText);

    std::vector<uint64_t> times(n);
    for (size_t p = 0; p < n; ++p) {
        const auto* h = data.Get<RecordHeader>(static_cast<uint32_t>(p + 1));
        times[p] = h ? StampOrder(h->stamp) : 0;
    }
    // from[p]: the position whose record ends at position p.
    std::vector<uint32_t> from(n);
    for (size_t p = 0; p < n; ++p) from[p] = static_cast<uint32_t>(p);

    EarliestTree tree(times);
    int shown = -1;
    for (size_t i = 0; i + 1 < n; ++i) {
        const uint32_t j = tree.Earliest();
        if (j != i) {
            std::swap(from[i], from[j]);
            std::swap(times[i], times[j]);
            tree.Changed(j);
        }
        tree.Remove(i);
        const int percent = static_cast<int>(i * 100 / (count - 2));
        if (progress && percent != shown) progress(shown = percent, text);
    }

    // A record being written over is not live until it is whole: a process
    // killed in the middle of a move leaves a deleted record there, never one
    // made of two halves.
    auto move = [](uint8_t* target, const uint8_t* source, size_t size) {
        target[0] = 0;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        std::memcpy(target + 1, source + 1, size - 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        target[0] = source[0];
    };

    // Each record moves once: along every cycle, position q takes the record
    // of position from[q], the first record of the cycle waiting aside.
    const size_t size = data.recordSize();
    std::vector<uint8_t> aside(size);
    std::vector<bool> placed(n, false);
    uint32_t moved = 0;
    for (size_t p = 0; p < n; ++p) {
        if (placed[p] || from[p] == p) continue;
        std::memcpy(aside.data(), data.GetRecord(static_cast<uint32_t>(p + 1)), size);
        size_t q = p;
        while (true) {
            placed[q] = true;
            ++moved;
            const size_t source = from[q];
            uint8_t* target = data.GetRecord(static_cast<uint32_t>(q + 1));
            if (source == p) {
                move(target, aside.data(), size);
                break;
            }
            move(target, data.GetRecord(static_cast<uint32_t>(source + 1)), size);
            q = source;
        }
    }

    // A few moved entries are brought up to date one by one; many at once
    // are cheaper to build again from the records.
    if (moved > 256 && moved > n / 64) {
        data.RebuildIndex();
    } else {
        for (size_t p = 0; p < n; ++p)
            if (from[p] != p) data.RefreshIndexEntry(static_cast<uint32_t>(p + 1));
    }
    if (moved) doc.SetModified();
    if (progress) progress(100, text);
    return moved;
}

}  // namespace tandrel
