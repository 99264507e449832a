#include "diagnosis/Screening.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "analysis/AnalysisLoading.h"
#include "diagnosis/NewestFinding.h"
#include "editing/DocumentStore.h"
#include "editing/StructureEditing.h"
#include "platform/StableHash.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/RecordHeader.h"
#include "storage/RecordText.h"
#include "storage/Samples.h"
#include "storage/StructureRecords.h"
#include "store/SideStore.h"
#include "strings/StringTable.h"

namespace tandrel {

namespace {

// The entry of a verdict: one per data set and language, under its measure.
std::string KindPrefix(Language language) {
    return std::string("verdict/") + (language == Language::Russian ? "ru" : "en") + "/";
}

// The verdict as the store keeps it: a tag, the rules' version, the
// fingerprint, then the diagnosis; numbers little-endian as the machine
// holds them (the store never leaves the machine's kind).
constexpr char kTag[4] = {'T', 'D', 'V', '1'};

class Writer {
  public:
    template <typename T>
    void Put(const T& v) {
        m_out.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    void Text(const std::string& s) {
        Put(static_cast<uint32_t>(s.size()));
        m_out += s;
    }
    std::string& out() { return m_out; }

  private:
    std::string m_out;
};

class Reader {
  public:
    explicit Reader(std::string_view in) : m_in(in) {}
    template <typename T>
    bool Get(T& v) {
        if (m_in.size() - m_at < sizeof v) return false;
        std::memcpy(&v, m_in.data() + m_at, sizeof v);
        m_at += sizeof v;
        return true;
    }
    bool Text(std::string& s) {
        uint32_t n = 0;
        if (!Get(n) || m_in.size() - m_at < n) return false;
        s.assign(m_in.data() + m_at, n);
        m_at += n;
        return true;
    }
    bool done() const { return m_at == m_in.size(); }

  private:
    std::string_view m_in;
    size_t m_at = 0;
};

std::string Serialize(uint32_t rules, uint64_t print, const Diagnosis& d) {
    Writer w;
    w.out().append(kTag, sizeof kTag);
    w.Put(rules);
    w.Put(print);
    w.Put(static_cast<uint8_t>((d.diagnosable ? 1 : 0) | (d.speedMeasured ? 2 : 0)));
    w.Put(d.shaftHz);
    w.Put(static_cast<uint32_t>(d.findings.size()));
    for (const Finding& f : d.findings) {
        w.Put(static_cast<uint8_t>(f.fault));
        w.Put(static_cast<uint8_t>(f.severity));
        w.Put(f.confidence);
        w.Text(f.why);
        w.Put(static_cast<uint32_t>(f.evidence.size()));
        for (const EvidenceLine& e : f.evidence) {
            w.Put(e.hz);
            w.Put(e.order);
            w.Put(e.amplitude);
            w.Text(e.what);
        }
    }
    return std::move(w.out());
}

// The kept diagnosis when the entry is whole and was made by these rules
// from this fingerprint; nothing otherwise.
std::optional<Diagnosis> Parse(std::string_view value, uint32_t rules, uint64_t print) {
    if (value.size() < sizeof kTag || std::memcmp(value.data(), kTag, sizeof kTag) != 0)
        return std::nullopt;
    Reader r(value.substr(sizeof kTag));
    uint32_t keptRules = 0, findings = 0;
    uint64_t keptPrint = 0;
    uint8_t flags = 0;
    Diagnosis d;
    if (!r.Get(keptRules) || keptRules != rules || !r.Get(keptPrint) || keptPrint != print ||
        !r.Get(flags) || !r.Get(d.shaftHz) || !r.Get(findings))
        return std::nullopt;
    d.diagnosable = flags & 1;
    d.speedMeasured = flags & 2;
    for (uint32_t k = 0; k < findings; ++k) {
        Finding f;
        uint8_t fault = 0, severity = 0;
        uint32_t lines = 0;
        if (!r.Get(fault) || !r.Get(severity) || !r.Get(f.confidence) || !r.Text(f.why) ||
            !r.Get(lines))
            return std::nullopt;
        if (fault > static_cast<uint8_t>(Fault::Resonance) ||
            severity < static_cast<uint8_t>(Severity::Slight) ||
            severity > static_cast<uint8_t>(Severity::Severe))
            return std::nullopt;
        f.fault = static_cast<Fault>(fault);
        f.severity = static_cast<Severity>(severity);
        for (uint32_t j = 0; j < lines; ++j) {
            EvidenceLine e;
            if (!r.Get(e.hz) || !r.Get(e.order) || !r.Get(e.amplitude) || !r.Text(e.what))
                return std::nullopt;
            f.evidence.push_back(std::move(e));
        }
        d.findings.push_back(std::move(f));
    }
    if (!r.done()) return std::nullopt;
    return d;
}

bool Live(CTableFile& t, uint32_t i) {
    const IndexEntry* e = t.GetIndexEntry(i);
    return e && e->flags != 0;
}

}  // namespace

// What the diagnosis of any recording of one point reads besides the
// recording: the point's direction and descriptions, its bearing, and the
// newest data set of each of its measures.
struct Screening::PointState {
    bool axial = false;
    std::string description;  // the point's and its unit's, for a speed written there
    std::optional<BearingGeometry> bearing;
    uint64_t context = 0;  // all of the above
    std::vector<DataSetRef> newest;
};

Screening::Screening(CTandrelDoc& doc, ScreeningOptions options)
    : m_doc(doc), m_options(std::move(options)) {}

Screening::~Screening() {
    Flush();
}

void Screening::Forget() {
    m_points.clear();
    m_prints.clear();
}

SideStore* Screening::Store() {
    if (!m_storeLooked) {
        m_storeLooked = true;
        m_path = m_options.dbPath ? *m_options.dbPath : m_doc.Path();
        m_kindPrefix = KindPrefix(CurrentLanguage());
        // A database never saved has no place for a store; a refused one is
        // left alone (whoever opened the database told the user).
        if (!m_path.empty() && !(m_path == m_doc.Path() && m_doc.IsNewUnsaved()))
            m_store = OpenDocumentStore(m_path, nullptr);
    }
    return m_store.get();
}

std::optional<std::string> Screening::Kept(const std::string& kind, uint16_t unit, uint16_t point,
                                           uint16_t measure) {
    SideStore* store = Store();
    if (!store) return std::nullopt;
    if (m_options.many && !m_allRead) {
        m_allRead = true;
        for (SideStore::Entry& e : store->ListKindsFrom(m_kindPrefix))
            m_all[{e.key.unit, e.key.point, e.key.measure, std::move(e.kind)}] = std::move(e.value);
    }
    if (m_allRead) {
        const auto found = m_all.find({unit, point, measure, kind});
        if (found == m_all.end()) return std::nullopt;
        return found->second;
    }
    return store->Get(kind, {unit, point, measure});
}

const Screening::PointState& Screening::PointOf(uint16_t unit, uint16_t point) {
    auto& slot = m_points[{unit, point}];
    if (slot) return *slot;
    slot = std::make_unique<PointState>();
    PointState& p = *slot;
    Store();
    if (!m_bearingsRead) {
        m_bearingsRead = true;
        if (!m_path.empty())
            for (const PointBearing& b : LoadBearings(m_path))
                m_bearings[{b.unit, b.point}] = b.geometry;
    }
    if (const uint32_t i = m_doc.Find(Table::Point, m_doc.glid(), {unit, point})) {
        const auto* r = m_doc.table(Table::Point).Get<PointRecord>(i);
        p.axial = r->direction == kDirectionAxial;
        p.description = ReadText(r->description);
    }
    if (const uint32_t u = FindUnit(m_doc, unit))
        p.description += " " + ReadText(m_doc.table(Table::Unit).Get<UnitRecord>(u)->description);
    const auto bearing = m_bearings.find({unit, point});
    p.bearing = bearing != m_bearings.end() ? std::optional(bearing->second) : m_options.bearing;
    p.newest = NewestDataSets(m_doc, {unit, point});

    StableHash h;
    h.AddValue(p.axial);
    h.AddText(p.description);
    h.AddValue(p.bearing.has_value());
    if (p.bearing) {
        h.AddValue(p.bearing->rollingElements);
        h.AddValue(p.bearing->ballDiameter);
        h.AddValue(p.bearing->pitchDiameter);
        h.AddValue(p.bearing->contactAngleDeg);
    }
    h.AddValue(m_options.rpm);
    p.context = h.value();
    return p;
}

// What the analysis loads of a data set: its record's identity, time and
// acquisition, the speed and scales of its channels, and its samples.
uint64_t Screening::RecordingPrint(uint32_t dataIndex) {
    const auto known = m_prints.find(dataIndex);
    if (known != m_prints.end()) return known->second;
    StableHash h;
    const auto* d = m_doc.table(Table::Data).Get<DataRecord>(dataIndex);
    if (d) {
        h.AddValue(d->hdr.id);
        h.Add(d->hdr.slot, 3 * sizeof(uint16_t));
        h.AddValue(d->hdr.stamp);
        h.AddValue(d->descriptor);
        const ObjectKey key = DataSetKey(*d);
        CTableFile& scalars = m_doc.table(Table::Scalar);
        scalars.ForEachInGroup(4, key, [&](uint32_t i) {
            if (!Live(scalars, i)) return;
            const auto* s = scalars.Get<ScalarRecord>(i);
            h.AddValue(s->hdr.qualifier);
            h.AddValue(s->rotationSpeed);
            h.AddValue(s->scale);
            h.AddValue(s->scale2);
        });
        CTableFile& arrays = m_doc.table(Table::Array);
        arrays.ForEachInGroup(4, key, [&](uint32_t i) {
            if (!Live(arrays, i)) return;
            const auto* a = arrays.Get<ArrayRecord>(i);
            h.AddValue(a->hdr.qualifier);
            h.AddValue(a->hdr.instrumentWord);
            h.Add(a->samples, sizeof a->samples);
        });
    }
    return m_prints[dataIndex] = h.value();
}

uint64_t Screening::Fingerprint(const DataSetRef& t, const PointState& point) {
    StableHash h;
    h.AddValue(m_options.rulesVersion);
    h.AddValue(static_cast<int>(CurrentLanguage()));
    h.AddValue(point.context);
    h.AddValue(RecordingPrint(t.index));
    // The other measures' newest recordings stand beside this one in the
    // diagnosis; a newer one there may change the verdict.
    CTableFile& data = m_doc.table(Table::Data);
    for (const DataSetRef& other : point.newest) {
        if (other.measure == t.measure) continue;
        const auto* d = data.Get<DataRecord>(other.index);
        if (!d || !DiagnosisReads(*d)) continue;
        h.AddValue(other.measure);
        h.AddValue(RecordingPrint(other.index));
    }
    return h.value();
}

RecordingDiagnosis Screening::Run(const DataSetRef& t, const PointState& point) {
    RecordingDiagnosis o;
    DrawState s;
    BeginLoading(s);
    if (LoadForAnalysis(m_doc, t.index, s) < 0 || s.items.empty()) return o;
    o.loaded = true;
    const AnalysisItem& item = s.items.front();
    const int channel = item.mainChannel >= 0 ? item.mainChannel : (item.hasChannel(0) ? 0 : 1);
    o.name = item.sourceText[static_cast<size_t>(channel)];

    DiagnosisInput in;
    in.language = CurrentLanguage();
    const auto signal = SignalOf(item, channel);
    if (!signal) return o;
    in.recording = *signal;
    in.recording.axial = point.axial;
    // The recording's own speed, else the one given, else the one the
    // point or its train names in its description; else the spectrum's.
    if (item.speed > 0 && std::isfinite(item.speed))
        in.shaftHz = item.speed / 60.0;
    else if (m_options.rpm > 0)
        in.shaftHz = m_options.rpm / 60.0;
    else
        in.shaftHz = RunningSpeedHz(item, point.description);
    in.bearing = point.bearing;
    // The newest recordings of the point's other measures: an envelope among
    // them shows the bearing's tones that a plain spectrum hides.
    for (const DataSetRef& other : point.newest) {
        if (other.measure == t.measure) continue;
        DrawState related;
        BeginLoading(related);
        if (LoadForAnalysis(m_doc, other.index, related) < 0 || related.items.empty()) continue;
        const AnalysisItem& r = related.items.front();
        if (auto rs = SignalOf(r, r.mainChannel >= 0 ? r.mainChannel : 0)) {
            rs->axial = in.recording.axial;
            in.related.push_back(std::move(*rs));
        }
    }
    o.diagnosis = tandrel::Diagnose(in);
    return o;
}

RecordingDiagnosis Screening::Diagnose(const DataSetRef& target) {
    CTableFile& data = m_doc.table(Table::Data);
    const auto* d =
        target.index && target.index < data.count() ? data.Get<DataRecord>(target.index) : nullptr;
    if (!d || !d->hdr.valid || !Live(data, target.index)) return {};
    // The store names a unit by its ID alone: only the database's own
    // recordings are kept there.
    const bool own = d->hdr.glid == m_doc.glid();
    // The record says where it belongs, whatever the caller took it for.
    DataSetRef t = target;
    t.unit = d->hdr.slot[0];
    t.point = d->hdr.slot[1];
    t.measure = d->hdr.slot[2];
    t.dataSet = d->hdr.id;

    // The log keeps what the user loaded, not what was screened; the level
    // is put back whatever happens, as the settings are saved with the database.
    struct Quiet {
        DbSettings& settings;
        uint8_t level;
        bool on;
        ~Quiet() {
            if (on) settings.logLevel = level;
        }
    } quiet{m_doc.settings(), m_doc.settings().logLevel, m_options.quiet};
    if (quiet.on) m_doc.settings().logLevel = 0;

    const PointState& point = PointOf(t.unit, t.point);
    const uint64_t print = Fingerprint(t, point);
    Store();
    const std::string kind = m_kindPrefix + std::to_string(t.dataSet);
    if (const auto value = own ? Kept(kind, t.unit, t.point, t.measure) : std::nullopt) {
        if (auto kept = Parse(*value, m_options.rulesVersion, print)) {
            ++m_reused;
            RecordingDiagnosis o;
            o.loaded = true;
            o.diagnosis = std::move(*kept);
            if (m_options.names) {
                DrawState s;
                BeginLoading(s);
                if (LoadForAnalysis(m_doc, t.index, s) >= 0 && !s.items.empty()) {
                    const AnalysisItem& item = s.items.front();
                    const int c =
                        item.mainChannel >= 0 ? item.mainChannel : (item.hasChannel(0) ? 0 : 1);
                    o.name = item.sourceText[static_cast<size_t>(c)];
                }
            }
            return o;
        }
    }
    RecordingDiagnosis o = Run(t, point);
    ++m_diagnosed;
    if (o.loaded && m_store && own) {
        std::string value = Serialize(m_options.rulesVersion, print, o.diagnosis);
        if (m_allRead) m_all[{t.unit, t.point, t.measure, kind}] = value;
        m_pending.push_back({kind, t.unit, t.point, t.measure, std::move(value)});
    }
    // A recording looked at on its own is kept at once.
    if (!m_options.many) Flush();
    return o;
}

std::optional<Finding> Screening::MostLikely(uint32_t dataIndex) {
    const auto* d = dataIndex ? m_doc.table(Table::Data).Get<DataRecord>(dataIndex) : nullptr;
    if (!d || !DiagnosisReads(*d)) return std::nullopt;
    const std::optional<DataSetRef> target = DataSetOfRecord(m_doc, dataIndex);
    if (!target) return std::nullopt;
    RecordingDiagnosis r = Diagnose(*target);
    if (!r.loaded || !r.diagnosis.diagnosable || r.diagnosis.findings.empty()) return std::nullopt;
    return std::move(r.diagnosis.findings.front());
}

void Screening::Flush() {
    if (m_pending.empty()) return;
    std::vector<Pending> pending = std::move(m_pending);
    m_pending.clear();
    if (!m_store) return;
    // One transaction for all: a failure keeps none, and they are made again.
    m_store->Transaction([&] {
        for (const Pending& p : pending)
            if (!m_store->Put(p.kind, {p.unit, p.point, p.measure}, p.value)) return false;
        return true;
    });
}

}  // namespace tandrel
