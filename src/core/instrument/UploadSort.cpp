// The order of the data sets after an upload: by recording time.
//
// The order is the one a selection sort gives that, for each position from
// the first, swaps in the earliest record of the rest (the first among equal
// times). Such a sort is not stable: a swap carries the displaced record
// behind records of its own time. The swaps are therefore played through on
// the times alone, with a tree that yields the earliest remaining record in
// log n steps, and only then are the records moved, each once, along the
// cycles of the resulting permutation (storage/RecordMoves.h, which makes
// the moves safe against a process killed half-way).
#include <algorithm>
#include <cstring>
#include <vector>

#include "instrument/Upload.h"
#include "instrument/UploadDetail.h"
#include "storage/DataRecords.h"
#include "storage/RecordMoves.h"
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

uint32_t SortDataSetsByTime(CTandrelDoc& doc, const UploadProgress& progress,
                            std::string* failure) {
    if (failure) failure->clear();
    CTableFile& data = doc.table(Table::Data);
    const uint32_t count = data.count();
    if (count < 3) return 0;
    const size_t n = count - 1;  // records 1 .. count - 1, at positions 0 .. n - 1

    const auto timeAt = [&](size_t p) {
        const auto* h = data.Get<RecordHeader>(static_cast<uint32_t>(p + 1));
        return h ? StampOrder(h->stamp) : 0;
    };
    // In order already: the sort would swap nothing. Every upload asks, so
    // that one cut short before its sort is put right by the next; the
    // look reads one stamp after the other and keeps none of them.
    size_t inOrder = 1;
    for (uint64_t last = timeAt(0); inOrder < n; ++inOrder) {
        const uint64_t t = timeAt(inOrder);
        if (t < last) break;
        last = t;
    }
    if (inOrder == n) return 0;
    std::vector<uint64_t> times(n);
    for (size_t p = 0; p < n; ++p) times[p] = timeAt(p);

    const std::string text = LoadString(str::kSortingText);
    // from[i]: the record that ends at record i.
    std::vector<uint32_t> from(count);
    for (uint32_t i = 0; i < count; ++i) from[i] = i;

    EarliestTree tree(times);
    int shown = -1;
    for (size_t i = 0; i + 1 < n; ++i) {
        const uint32_t j = tree.Earliest();
        if (j != i) {
            std::swap(from[i + 1], from[j + 1]);
            std::swap(times[i], times[j]);
            tree.Changed(j);
        }
        tree.Remove(i);
        const int percent = static_cast<int>(i * 100 / (count - 2));
        if (progress && percent != shown) progress(shown = percent, text);
    }

    const MoveOutcome outcome = MoveRecords(data, from);
    if (!outcome.ok() && failure)
        *failure = FormatText(LoadString(str::kDataSortNotDone).c_str(), outcome.failedPath.c_str(),
                              std::strerror(outcome.error));
    if (outcome.moved) doc.SetModified();
    if (progress) progress(100, text);
    return outcome.moved;
}

}  // namespace tandrel
