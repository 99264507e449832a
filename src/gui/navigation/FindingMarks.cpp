#include "navigation/FindingMarks.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <memory>
#include <vector>

#include "diagnosis/NewestFinding.h"
#include "diagnosis/RecordingDiagnosis.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"

namespace tandrel::gui {

namespace {

// The object key of a measure kept as (GLID, unit, point, measure).
template <typename MeasureKey>
ObjectKey MeasureObject(const MeasureKey& key) {
    ObjectKey measure;
    measure.glid = std::get<0>(key);
    measure.ids[0] = std::get<1>(key);
    measure.ids[1] = std::get<2>(key);
    measure.ids[2] = std::get<3>(key);
    return measure;
}

}  // namespace

FindingMarks::FindingMarks(CTandrelDoc& doc, QObject* parent) : QObject(parent), m_doc(doc) {
    HoldDatabase(true);
    // Without the program's event loop the database is never let go, and no
    // recording is diagnosed.
    QCoreApplication* app = QCoreApplication::instance();
    QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance(thread());
    if (app && loop && app->thread() == thread()) {
        app->installEventFilter(this);
        connect(
            loop, &QAbstractEventDispatcher::aboutToBlock, this, [this] { HoldDatabase(false); },
            Qt::DirectConnection);
        connect(
            loop, &QAbstractEventDispatcher::awake, this, [this] { HoldDatabase(true); },
            Qt::DirectConnection);
    }
    m_worker = std::thread([this] { Work(); });
}

FindingMarks::~FindingMarks() {
    {
        const std::lock_guard<std::mutex> orders(m_orders);
        m_stop = true;
    }
    m_wake.notify_all();
    // The worker may be waiting for the database to finish what it reads.
    HoldDatabase(false);
    m_worker.join();
}

bool FindingMarks::eventFilter(QObject*, QEvent*) {
    HoldDatabase(true);
    return false;
}

void FindingMarks::HoldDatabase(bool hold) {
    if (hold == m_held) return;
    if (hold)
        m_database.lock();
    else
        m_database.unlock();
    m_held = hold;
}

void FindingMarks::refresh() {
    {
        const std::lock_guard<std::mutex> orders(m_orders);
        ++m_generation;
    }
    m_settled = false;
    m_wake.notify_all();
}

void FindingMarks::clear() {
    std::vector<MeasureKey> shown;
    for (const auto& [key, verdict] : m_verdicts)
        if (verdict.finding) shown.push_back(key);
    {
        const std::lock_guard<std::mutex> orders(m_orders);
        ++m_generation;
        m_forget = true;
        m_shown = m_generation;
    }
    m_verdicts.clear();
    m_settled = false;
    m_wake.notify_all();
    for (const MeasureKey& key : shown) {
        Q_EMIT measureChanged(MeasureObject(key));
    }
}

bool FindingMarks::settled() const {
    return m_settled;
}

std::optional<Finding> FindingMarks::findingOf(const ObjectKey& key, int level) const {
    const auto below = [&](const MeasureKey& m) {
        if (std::get<0>(m) != key.glid || std::get<1>(m) != key.ids[0]) return false;
        if (level >= 1 && std::get<2>(m) != key.ids[1]) return false;
        return level < 2 || std::get<3>(m) == key.ids[2];
    };
    const auto graver = [](const Finding& a, const Finding& b) {
        if (a.severity != b.severity) return a.severity > b.severity;
        return a.confidence > b.confidence;
    };
    std::optional<Finding> gravest;
    const auto from = m_verdicts.lower_bound({key.glid, key.ids[0], 0, 0});
    for (auto it = from; it != m_verdicts.end() && std::get<0>(it->first) == key.glid &&
                         std::get<1>(it->first) == key.ids[0];
         ++it) {
        if (!below(it->first) || !it->second.finding) continue;
        if (!gravest || graver(*it->second.finding, *gravest)) gravest = it->second.finding;
    }
    return gravest;
}

void FindingMarks::Deliver(uint64_t generation, MeasureKey key, Verdict verdict, bool last) {
    // A verdict read before the database was closed speaks of another one.
    if (generation < m_shown) return;
    if (verdict.dataIndex) {
        const bool was = m_verdicts.count(key) && m_verdicts[key].finding;
        const bool is = verdict.finding.has_value();
        const bool changed =
            was != is || (is && (m_verdicts[key].finding->fault != verdict.finding->fault ||
                                 m_verdicts[key].finding->severity != verdict.finding->severity));
        m_verdicts[key] = std::move(verdict);
        if (changed) {
            Q_EMIT measureChanged(MeasureObject(key));
        }
    } else if (m_verdicts.erase(key)) {
        Q_EMIT measureChanged(MeasureObject(key));
    }
    if (last) {
        uint64_t current = 0;
        {
            const std::lock_guard<std::mutex> orders(m_orders);
            current = m_generation;
        }
        if (generation == current && !m_settled) {
            m_settled = true;
            Q_EMIT allSettled();
        }
    }
}

void FindingMarks::Work() {
    for (;;) {
        uint64_t generation = 0;
        {
            std::unique_lock<std::mutex> orders(m_orders);
            m_wake.wait(orders, [&] { return m_stop || m_generation != m_worked; });
            if (m_stop) return;
            generation = m_generation;
            if (m_forget) {
                m_known.clear();
                m_forget = false;
            }
        }
        const auto overtaken = [&] {
            const std::lock_guard<std::mutex> orders(m_orders);
            return m_stop || m_generation != generation;
        };
        const auto post = [&](MeasureKey key, Verdict verdict, bool last) {
            QMetaObject::invokeMethod(
                this,
                [this, generation, key, verdict = std::move(verdict), last]() mutable {
                    Deliver(generation, key, std::move(verdict), last);
                },
                Qt::QueuedConnection);
        };

        // The newest recording of every measure the diagnosis reads.
        std::map<MeasureKey, Verdict> newest;
        {
            const std::lock_guard<std::mutex> database(m_database);
            if (overtaken()) continue;
            if (m_doc.IsLoaded() && !m_doc.IsNewUnsaved()) {
                CTableFile& data = m_doc.table(Table::Data);
                for (const DataSetRef& r : NewestDataSets(m_doc, {})) {
                    const auto* d = data.Get<DataRecord>(r.index);
                    if (!d || !DiagnosisReads(*d)) continue;
                    Verdict v;
                    v.dataIndex = r.index;
                    v.date = r.date;
                    v.dataSet = r.dataSet;
                    newest[{m_doc.glid(), r.unit, r.point, r.measure}] = v;
                }
            }
        }
        // What is gone goes from the marks; what is new or newer is diagnosed.
        std::vector<std::pair<MeasureKey, Verdict>> todo;
        for (auto it = m_known.begin(); it != m_known.end();) {
            if (newest.count(it->first)) {
                ++it;
                continue;
            }
            post(it->first, Verdict{}, false);
            it = m_known.erase(it);
        }
        for (const auto& [key, v] : newest) {
            const auto known = m_known.find(key);
            if (known != m_known.end() && known->second.dataIndex == v.dataIndex &&
                known->second.date == v.date && known->second.dataSet == v.dataSet)
                continue;
            todo.emplace_back(key, v);
        }
        bool finished = true;
        // The verdicts are kept beside the database as they are made, so
        // that the reports and the fleet find them ready; what the pass read
        // of the tables is dropped each time the database was let go.
        const std::unique_ptr<Screening> screening = ScreeningOf(m_doc);
        for (auto& [key, v] : todo) {
            {
                const std::lock_guard<std::mutex> database(m_database);
                if (overtaken()) {
                    finished = false;
                    break;
                }
                screening->Forget();
                // Still the recording it was when it was looked up?
                const auto ref = DataSetOfRecord(m_doc, v.dataIndex);
                if (!ref || ref->date != v.date || ref->dataSet != v.dataSet) {
                    finished = false;
                    break;
                }
                v.finding = MostLikelyFinding(*screening, v.dataIndex);
                ++m_diagnosed;
            }
            // Written a few at a time, out of the database's way.
            if (screening->pending() >= 16) screening->Flush();
            m_known[key] = v;
            post(key, v, false);
        }
        if (!finished) continue;
        {
            const std::lock_guard<std::mutex> orders(m_orders);
            m_worked = generation;
        }
        post({}, Verdict{}, true);
    }
}

}  // namespace tandrel::gui
