#pragma once
// Verdicts kept beside the database. A recording's diagnosis depends only on
// what the diagnosis reads: the recording (its samples, speed, kind), the
// newest recordings of its point's other measures, the point's direction
// and descriptions, the bearing geometry, the language of the sentences and
// the rules themselves. All of it is summed up in a fingerprint that is kept
// with the verdict in the store ("<base>.store.sqlite"), one entry per data
// set; a verdict whose fingerprint no longer matches, or that cannot be read,
// is simply made again. Each recording is thus diagnosed once, by whoever
// looks at it first (the pane, a screening, the command line).
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "analysis/BearingFaults.h"
#include "diagnosis/Diagnosis.h"
#include "diagnosis/RecordingDiagnosis.h"

namespace tandrel {

class CTandrelDoc;
class SideStore;

// The version of the diagnosis rules: raise it with every change of what
// Diagnose concludes, so that the verdicts kept under the old rules are made
// again.
inline constexpr uint32_t kDiagnosisRulesVersion = 1;

struct ScreeningOptions {
    // Where the store and the bearing geometries are; the database's own
    // path when not given. An empty path keeps nothing and knows no bearing.
    std::optional<std::string> dbPath;
    // Used where the point has no geometry and the recording no speed.
    std::optional<BearingGeometry> bearing;
    double rpm = 0;
    // Many recordings are looked at: every kept verdict is read in one query
    // at the first look, rather than one query per recording.
    bool many = false;
    // The name of each recording (as the tree names it) is wanted even when
    // its verdict was kept; that costs a load of the recording.
    bool names = true;
    // The diagnosis loads recordings without a log line for each (a
    // screening; the log keeps what the user loaded).
    bool quiet = false;
    uint32_t rulesVersion = kDiagnosisRulesVersion;
};

// One look at some recordings of an open database. The verdicts it makes are
// written to the store together when it is flushed or destroyed; a store
// that is refused, damaged or cannot be written only means that nothing is
// kept. The database must not change while a Screening holds what it read
// of it: call Forget() after letting others change it.
class Screening {
  public:
    explicit Screening(CTandrelDoc& doc, ScreeningOptions options = {});
    ~Screening();
    Screening(const Screening&) = delete;
    Screening& operator=(const Screening&) = delete;

    RecordingDiagnosis Diagnose(const DataSetRef& target);
    // The most likely finding of the data set that data record `dataIndex`
    // belongs to; nothing when the diagnosis names none or cannot read it.
    std::optional<Finding> MostLikely(uint32_t dataIndex);

    // Drops what was read of the tables (the store's verdicts stay).
    void Forget();
    // Writes the verdicts made so far to the store.
    void Flush();

    // Verdicts made and not yet written.
    size_t pending() const { return m_pending.size(); }
    // How many recordings were diagnosed rather than read from the store.
    size_t diagnosed() const { return m_diagnosed; }
    // How many verdicts were read from the store.
    size_t reused() const { return m_reused; }

  private:
    struct PointState;
    const PointState& PointOf(uint16_t unit, uint16_t point);
    uint64_t RecordingPrint(uint32_t dataIndex);
    uint64_t Fingerprint(const DataSetRef& target, const PointState& point);
    std::optional<std::string> Kept(const std::string& kind, uint16_t unit, uint16_t point,
                                    uint16_t measure);
    SideStore* Store();
    RecordingDiagnosis Run(const DataSetRef& target, const PointState& point);

    CTandrelDoc& m_doc;
    ScreeningOptions m_options;
    std::string m_path;
    std::string m_kindPrefix;
    bool m_storeLooked = false;
    std::unique_ptr<SideStore> m_store;
    bool m_bearingsRead = false;
    std::map<std::pair<uint16_t, uint16_t>, BearingGeometry> m_bearings;
    bool m_allRead = false;
    std::map<std::tuple<uint16_t, uint16_t, uint16_t, std::string>, std::string> m_all;
    std::map<std::pair<uint16_t, uint16_t>, std::unique_ptr<PointState>> m_points;
    std::map<uint32_t, uint64_t> m_prints;
    struct Pending {
        std::string kind;
        uint16_t unit, point, measure;
        std::string value;
    };
    std::vector<Pending> m_pending;
    size_t m_diagnosed = 0;
    size_t m_reused = 0;
};

}  // namespace tandrel
