#include "fleet/SyncAnalysis.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>

#include "analysis/BearingFaults.h"
#include "diagnosis/NewestFinding.h"
#include "diagnosis/RecordingDiagnosis.h"
#include "editing/ProjectedStatus.h"
#include "fleet/CopyText.h"
#include "fleet/SyncTables.h"
#include "platform/Clock.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/StructureRecords.h"
#include "strings/StringTable.h"

namespace tandrel::fleet {
namespace {

// Raised when the rules behind a kind of row change, so that every measure's
// rows are worked out again at the next sync.
constexpr uint32_t kFindingForm = 1;
constexpr uint32_t kForecastForm = 1;

std::string Signed(uint64_t v) {
    return std::to_string(static_cast<int64_t>(v));
}

struct MeasureId {
    uint64_t glid = 0;
    uint16_t unit = 0, point = 0, measure = 0;
    auto operator<=>(const MeasureId&) const = default;
};

// The rows of one measure as COPY text (without the plant), and each row's hash.
struct MeasureRows {
    std::vector<std::string> lines;
};

struct Kind {
    const char* table;
    const char* keyColumns;      // after the plant
    const char* contentColumns;  // before row_hash
    std::map<MeasureId, uint64_t> sources;
    std::function<MeasureRows(const MeasureId&)> work;
};

std::vector<std::string> Columns(std::string_view list) {
    std::vector<std::string> names;
    while (!list.empty()) {
        const size_t comma = list.find(',');
        std::string name(list.substr(0, comma));
        while (!name.empty() && name.front() == ' ') name.erase(0, 1);
        names.push_back(std::move(name));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return names;
}

bool Live(CTableFile& table, uint32_t i) {
    const IndexEntry* e = table.GetIndexEntry(i);
    return e && e->flags != 0;
}

// A local time of the plant as the session (in the plant's zone) reads a
// timestamptz; NULL for a time that is not a date of the calendar.
void OleTime(CopyText& row, double date) {
    if (!std::isfinite(date) || date < 0 || date > 2958465) {  // up to 9999-12-31
        row.Null();
        return;
    }
    const SystemTime t = FromOleDate(date);
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    row.Text(text);
}

const char* ModelName(GrowthModel model) {
    switch (model) {
        case GrowthModel::Linear:
            return "linear";
        case GrowthModel::Exponential:
            return "exponential";
        case GrowthModel::None:
            break;
    }
    return "none";
}

class AnalysisSyncer {
  public:
    AnalysisSyncer(CTandrelDoc& doc, PgConnection& db, const std::string& s, uint64_t plant)
        : m_doc(doc), m_db(db), m_s(s), m_plant(plant) {}

    bool Run(std::vector<TableCounts>& tables) {
        bool wrote = false;
        Kind findings{"finding", "glid, unit, point, measure, dataset, recorded_at, fault",
                      "rank, severity, confidence, sentence", FindingSources(),
                      [this](const MeasureId& m) { return FindingRows(m); }};
        Kind forecasts{"forecast", "glid, unit, point, measure",
                       "channel, recorded_at, model, status, recordings, warning_expected, "
                       "warning_earliest, warning_latest, alarm_expected, alarm_earliest, "
                       "alarm_latest",
                       ForecastSources(), [this](const MeasureId& m) { return ForecastRows(m); }};
        for (Kind* kind : {&findings, &forecasts}) {
            TableCounts counts;
            counts.table = kind->table;
            wrote = Sync(*kind, counts) || wrote;
            tables.push_back(counts);
        }
        return wrote;
    }

  private:
    static ObjectKey KeyOf(const MeasureId& m) {
        return MakeKeyFromIds(2, m.glid, {m.unit, m.point, m.measure});
    }

    // The newest live data record of a measure, 0 when it has none.
    uint32_t NewestData(const MeasureId& m) {
        CTableFile& data = m_doc.table(Table::Data);
        uint32_t newest = 0;
        double newestTime = 0;
        uint16_t newestId = 0;
        data.ForEachInGroup(3, KeyOf(m), [&](uint32_t i) {
            if (!Live(data, i)) return;
            const auto* d = data.Get<DataRecord>(i);
            if (!d || !d->hdr.valid) return;
            const double t = StampToOleDate(d->hdr.stamp);
            if (!newest || t > newestTime || (t == newestTime && d->hdr.id > newestId)) {
                newest = i;
                newestTime = t;
                newestId = d->hdr.id;
            }
        });
        return newest;
    }

    // A diagnosis reads the newest recording of its measure and those of the
    // point's other measures, the point's direction and texts, its train's
    // text and its bearing: a measure's source is all of that.
    std::map<MeasureId, uint64_t> FindingSources() {
        std::map<MeasureId, uint64_t> sources;
        CTableFile& measures = m_doc.table(Table::Measure);
        std::map<std::tuple<uint64_t, uint16_t, uint16_t>, std::vector<MeasureId>> byPoint;
        std::set<std::tuple<uint64_t, uint16_t, uint16_t>> diagnosable;
        for (uint32_t i = 1; i < measures.count(); ++i) {
            if (!Live(measures, i)) continue;
            const auto* m = measures.Get<MeasureRecord>(i);
            if (!m || !m->hdr.valid) continue;
            const MeasureId id{m->hdr.glid, m->hdr.slot[0], m->hdr.slot[1], m->hdr.id};
            const auto point = std::make_tuple(id.glid, id.unit, id.point);
            byPoint[point].push_back(id);
            if (m->descriptor.measureType == kMeasureWaveform ||
                m->descriptor.measureType == kMeasureSpectrum)
                diagnosable.insert(point);
        }
        const uint8_t language = static_cast<uint8_t>(CurrentLanguage());
        for (const auto& point : diagnosable) {
            const auto& [glid, unit, pointId] = point;
            RowHash base;
            base.AddValue(kFindingForm);
            base.AddValue(language);
            if (const uint32_t p = m_doc.Find(Table::Point, glid, {unit, pointId}))
                base.Add(m_doc.table(Table::Point).GetRecord(p),
                         m_doc.table(Table::Point).recordSize());
            if (const uint32_t u = m_doc.Find(Table::Unit, glid, {unit}))
                base.Add(m_doc.table(Table::Unit).GetRecord(u),
                         m_doc.table(Table::Unit).recordSize());
            if (const auto bearing = FindBearing(m_doc.Path(), unit, pointId)) {
                base.AddValue(bearing->rollingElements);
                base.AddValue(bearing->ballDiameter);
                base.AddValue(bearing->pitchDiameter);
                base.AddValue(bearing->contactAngleDeg);
            }
            std::vector<std::pair<MeasureId, uint32_t>> newest;
            CTableFile& data = m_doc.table(Table::Data);
            for (const MeasureId& id : byPoint[point]) {
                const uint32_t i = NewestData(id);
                base.AddValue(i);
                if (i) base.Add(data.GetRecord(i), data.recordSize());
                newest.emplace_back(id, i);
            }
            for (const auto& [id, index] : newest) {
                const auto* d = index ? data.Get<DataRecord>(index) : nullptr;
                if (!d || !DiagnosisReads(*d)) continue;
                RowHash h = base;
                h.AddValue(id.measure);
                sources[id] = h.value();
                m_newest[id] = index;
            }
        }
        return sources;
    }

    MeasureRows FindingRows(const MeasureId& id) {
        MeasureRows rows;
        const auto found = m_newest.find(id);
        if (found == m_newest.end()) return rows;
        const std::optional<DataSetRef> target = DataSetOfRecord(m_doc, found->second);
        if (!target) return rows;
        if (!m_screening) m_screening = ScreeningOf(m_doc);
        const RecordingDiagnosis r = ScreenDataSet(*m_screening, *target);
        if (!r.loaded || !r.diagnosis.diagnosable) return rows;
        const auto* d = m_doc.table(Table::Data).Get<DataRecord>(found->second);
        std::set<Fault> seen;
        int rank = 0;
        for (const Finding& f : r.diagnosis.findings) {
            if (!seen.insert(f.fault).second) continue;  // the key holds each fault once
            std::string line;
            CopyText row([&line](std::string_view text) { line += text; });
            row.Glid(id.glid);
            row.Int(id.unit);
            row.Int(id.point);
            row.Int(id.measure);
            row.Int(d->hdr.id);
            row.Stamp(d->hdr.stamp);
            row.Text(FaultName(f.fault));
            row.Int(rank++);
            row.Text(SeverityName(f.severity));
            row.Real(static_cast<float>(f.confidence));
            row.Text(f.why);
            row.Flush();
            rows.lines.push_back(std::move(line));
        }
        return rows;
    }

    // A forecast reads the measure (its alarm levels), its scalar results,
    // the database's terms and the forecast horizon.
    std::map<MeasureId, uint64_t> ForecastSources() {
        std::map<MeasureId, uint64_t> sources;
        CTableFile& measures = m_doc.table(Table::Measure);
        CTableFile& scalars = m_doc.table(Table::Scalar);
        const double horizon = ForecastHorizonDays();
        const uint64_t terms = ShownTerms(m_doc.settings());
        for (uint32_t i = 1; i < measures.count(); ++i) {
            if (!Live(measures, i)) continue;
            const auto* m = measures.Get<MeasureRecord>(i);
            if (!m || !m->hdr.valid || ForecastLimitsOf(*m).empty()) continue;
            const MeasureId id{m->hdr.glid, m->hdr.slot[0], m->hdr.slot[1], m->hdr.id};
            RowHash h;
            h.AddValue(kForecastForm);
            h.AddValue(horizon);
            h.AddValue(terms);
            h.Add(m, sizeof *m);
            scalars.ForEachInGroup(3, KeyOf(id), [&](uint32_t s) {
                if (!Live(scalars, s)) return;
                h.AddValue(s);
                h.Add(scalars.GetRecord(s), sizeof(ScalarRecord));
            });
            sources[id] = h.value();
            m_measureIndex[id] = i;
        }
        return sources;
    }

    MeasureRows ForecastRows(const MeasureId& id) {
        MeasureRows rows;
        const auto found = m_measureIndex.find(id);
        if (found == m_measureIndex.end()) return rows;
        const MeasureProjection projection =
            ProjectMeasure(m_doc, found->second, ForecastHorizonDays());
        const ChannelForecast* worst = projection.Worst();
        if (!worst || !worst->forecast.enough) return rows;
        const TrendForecast& f = worst->forecast;
        std::string line;
        CopyText row([&line](std::string_view text) { line += text; });
        row.Glid(id.glid);
        row.Int(id.unit);
        row.Int(id.point);
        row.Int(id.measure);
        row.Int(worst->channel);
        OleTime(row, f.last);
        row.Text(ModelName(f.model));
        // The projected status the newest recording takes: none where its
        // own level already says as much.
        row.Int(WithProjection(worst->newestEvaluated, worst->projected) == worst->projected
                    ? worst->projected
                    : 0);
        row.Int(static_cast<int64_t>(f.used));
        for (const Crossing* c : {&f.warning, &f.alarm}) {
            OleTime(row, c->expected);
            OleTime(row, c->earliest);
            OleTime(row, c->latest);
        }
        row.Flush();
        rows.lines.push_back(std::move(line));
        return rows;
    }

    // Works out the rows of every measure whose source changed since the
    // last sync and brings the server's rows of those measures (and of
    // measures that have no source any more) up to date.
    bool Sync(Kind& kind, TableCounts& counts) {
        const std::string tbl = kind.table;
        const std::string target = m_s + "." + tbl;
        std::map<MeasureId, uint64_t> server;
        const PgResult known = m_db.Exec("SELECT glid, unit, point, measure, hash FROM " + m_s +
                                             ".sync_source WHERE plant = $1 AND tbl = $2",
                                         {Signed(m_plant), tbl});
        for (int r = 0; r < known.rows(); ++r)
            server[{static_cast<uint64_t>(known.integer(r, 0)),
                    static_cast<uint16_t>(known.integer(r, 1)),
                    static_cast<uint16_t>(known.integer(r, 2)),
                    static_cast<uint16_t>(known.integer(r, 3))}] =
                static_cast<uint64_t>(known.integer(r, 4));
        std::vector<std::pair<MeasureId, uint64_t>> changed;
        // Measures whose rows may change: those worked out again, and those
        // that have nothing to work out from any more.
        std::vector<MeasureId> touched;
        for (const auto& [id, hash] : kind.sources) {
            const auto at = server.find(id);
            if (at != server.end() && at->second == hash) continue;
            changed.emplace_back(id, hash);
            touched.push_back(id);
        }
        for (const auto& [id, hash] : server)
            if (!kind.sources.count(id)) touched.push_back(id);
        if (touched.empty()) return false;

        m_db.Exec("CREATE TEMP TABLE fleet_analysis (LIKE " + target + ") ON COMMIT DROP");
        m_db.Exec("ALTER TABLE fleet_analysis DROP COLUMN deleted_at");
        const std::string columns =
            "plant, " + std::string(kind.keyColumns) + ", " + kind.contentColumns + ", row_hash";
        // Each row: the plant, the row's own fields as written for it, and
        // the hash of those fields.
        m_db.CopyBegin("COPY fleet_analysis (" + columns + ") FROM STDIN");
        std::string buffer;
        for (const auto& [id, hash] : changed) {
            for (const std::string& line : kind.work(id).lines) {
                RowHash h;
                h.Add(line.data(), line.size());
                buffer += Signed(m_plant) + "\t" + line + "\t" + Signed(h.value()) + "\n";
                ++counts.sent;
            }
            if (buffer.size() > (1u << 20)) {
                m_db.CopyPut(buffer);
                buffer.clear();
            }
        }
        if (!buffer.empty()) m_db.CopyPut(buffer);
        m_db.CopyEnd();

        std::string match = "t.plant = r.plant", set;
        for (const std::string& name : Columns(kind.keyColumns))
            match += " AND t." + name + " = r." + name;
        for (const std::string& name : Columns(kind.contentColumns))
            set += name + " = r." + name + ", ";
        counts.changed +=
            m_db.Exec("UPDATE " + target + " AS t SET " + set +
                      "row_hash = r.row_hash, deleted_at = NULL FROM fleet_analysis r WHERE " +
                      match + " AND (t.row_hash <> r.row_hash OR t.deleted_at IS NOT NULL)")
                .affected();
        counts.added += m_db.Exec("INSERT INTO " + target + " (" + columns + ") SELECT " + columns +
                                  " FROM fleet_analysis ON CONFLICT DO NOTHING")
                            .affected();
        // The rows of a touched measure that its new results no longer hold
        // (a newer recording came, a fault is no longer named) stay, marked.
        std::string glids = "{", units = "{", points = "{", measures = "{";
        for (size_t k = 0; k < touched.size(); ++k) {
            const char* comma = k ? "," : "";
            glids += comma + Signed(touched[k].glid);
            units += comma + std::to_string(touched[k].unit);
            points += comma + std::to_string(touched[k].point);
            measures += comma + std::to_string(touched[k].measure);
        }
        glids += "}";
        units += "}";
        points += "}";
        measures += "}";
        counts.deleted +=
            m_db.Exec("UPDATE " + target +
                          " AS t SET deleted_at = now() FROM unnest($2::bigint[], $3::integer[], "
                          "$4::integer[], $5::integer[]) AS m(glid, unit, point, measure) "
                          "WHERE t.plant = $1 AND t.glid = m.glid AND t.unit = m.unit AND "
                          "t.point = m.point AND t.measure = m.measure AND t.deleted_at IS NULL "
                          "AND NOT EXISTS (SELECT 1 FROM fleet_analysis r WHERE " +
                          match + ")",
                      {Signed(m_plant), glids, units, points, measures})
                .affected();
        m_db.Exec("DROP TABLE fleet_analysis");

        m_db.Exec("DELETE FROM " + m_s +
                      ".sync_source AS t USING unnest($3::bigint[], $4::integer[], "
                      "$5::integer[], $6::integer[]) AS m(glid, unit, point, measure) "
                      "WHERE t.plant = $1 AND t.tbl = $2 AND t.glid = m.glid AND "
                      "t.unit = m.unit AND t.point = m.point AND t.measure = m.measure",
                  {Signed(m_plant), tbl, glids, units, points, measures});
        std::string hashes = "{";
        glids = units = points = measures = "{";
        for (size_t k = 0; k < changed.size(); ++k) {
            const char* comma = k ? "," : "";
            const MeasureId& id = changed[k].first;
            glids += comma + Signed(id.glid);
            units += comma + std::to_string(id.unit);
            points += comma + std::to_string(id.point);
            measures += comma + std::to_string(id.measure);
            hashes += comma + Signed(changed[k].second);
        }
        m_db.Exec("INSERT INTO " + m_s +
                      ".sync_source (plant, tbl, glid, unit, point, measure, hash) "
                      "SELECT $1, $2, g, u, p, m, h FROM unnest($3::bigint[], $4::integer[], "
                      "$5::integer[], $6::integer[], $7::bigint[]) AS x(g, u, p, m, h)",
                  {Signed(m_plant), tbl, glids + "}", units + "}", points + "}", measures + "}",
                   hashes + "}"});
        return true;
    }

    CTandrelDoc& m_doc;
    PgConnection& m_db;
    const std::string& m_s;
    uint64_t m_plant;
    std::map<MeasureId, uint32_t> m_newest;        // data record a finding is read from
    std::map<MeasureId, uint32_t> m_measureIndex;  // measure record of a forecast
    std::unique_ptr<Screening> m_screening;        // the findings' kept verdicts
};

}  // namespace

bool SyncAnalysis(CTandrelDoc& doc, PgConnection& db, const std::string& quotedSchema,
                  uint64_t plant, std::vector<TableCounts>& tables) {
    return AnalysisSyncer(doc, db, quotedSchema, plant).Run(tables);
}

}  // namespace tandrel::fleet
