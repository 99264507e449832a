// The structure, status, data-summary and free-data reports, and the head of
// the balancing report. The texts, styles and their order are the report
// window's; the children of a unit, point or measure are found through the
// key index, in table order.
#include "reports/ReportBuilder.h"

#include <memory>
#include <string>

#include "analysis/AnalysisLoading.h"
#include "analysis/DataValueText.h"
#include "diagnosis/NewestFinding.h"
#include "editing/DataFilter.h"
#include "editing/DataStatus.h"
#include "editing/ProjectedStatus.h"
#include "platform/Clock.h"
#include "reports/ReportBuilderDetail.h"
#include "settings/ProgramSettings.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/LogFile.h"
#include "storage/RecordLabels.h"
#include "storage/RecordText.h"
#include "storage/SchemeRecords.h"
#include "storage/StructureRecords.h"
#include "strings/DateText.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {
namespace report_detail {
namespace {

// The cells of DataValueText that each kind of data line shows.
constexpr uint8_t kSummaryMaskA =
    kValueUnitsCell | kValueSpeed | kValueTemperatureA | kValueChannelA;  // 53
// Shares three cells with kSummaryMaskA but takes channel B's temperature and value cells in place
// of channel A's. DataLine picks between the two masks by whether the record's channelA field is
// set.
constexpr uint8_t kSummaryMaskB =
    kValueUnitsCell | kValueSpeed | kValueTemperatureB | kValueChannelB;  // 58

// Key levels of the tables, as the identification lines look objects up.
constexpr uint8_t kUnitLevel = 0, kPointLevel = 1, kMeasureLevel = 2, kBalanceLevel = 1;

// Swaps the lowest and third bytes and keeps the middle one, so a colour held as 0x00BBGGRR comes
// out as 0x00RRGGBB. For example, 0x00112233 becomes 0x00332211, and any top byte is dropped.
uint32_t RgbFromColorRef(uint32_t bgr) {
    return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

// Gives each report kind its title from the string table. A kind that no case names falls through
// to the empty string below, which leaves the title line blank.
std::string Title(ReportKind kind) {
    switch (kind) {
        case ReportKind::Structure:
            return LoadString(str::kReportStructureTitle);
        case ReportKind::Status:
            return LoadString(str::kReportStatusTitle);
        case ReportKind::Data:
            return LoadString(str::kReportDataTitle);
        case ReportKind::FreeData:
            return LoadString(str::kReportFreeDataTitle);
        case ReportKind::Balancing:
            return LoadString(str::kReportBalancingTitle);
    }
    return {};
}

// Builds the key that child matching compares against: the GLID, then up to three IDs in order.
// ids[3] is not set here and keeps ObjectKey's default.
ObjectKey GroupKey(Glid glid, uint16_t a, uint16_t b = 0, uint16_t c = 0) {
    ObjectKey key;
    key.glid = glid;
    key.ids[0] = a;
    key.ids[1] = b;
    key.ids[2] = c;
    return key;
}

// Record indexes a level of the walk covers: the one object that the scope
// named, or, when there is none, the whole table.
struct Range {
    // Starts at 1 because record index 0 is never walked; both Of and the walk loops begin at 1.
    uint32_t first = 1;
    uint32_t last = 0;  // inclusive; last < first: empty
    bool single = false;

    // A nonzero found index gives a one-record range. Otherwise the range is records 1 to count-1;
    // a count of 5 gives 1..4, and a count of 0 or 1 gives 1..0, which is empty.
    static Range Of(CTableFile& table, uint32_t found) {
        if (found) return {found, found, true};
        return {1, table.count() > 0 ? table.count() - 1 : 0, false};
    }
    // The number of indexes in the range as a double, 0 when empty; 1..4 gives 4.0. doneAt(3) on
    // that range gives 3.0.
    double size() const { return last >= first ? double(last - first + 1) : 0.0; }
    // How many positions of the range are done once index i is.
    double doneAt(uint32_t i) const { return double(i - first + 1); }
};

// ShowProgress of the walk: 1 at its start, then after every unit, point and
// measure, the share of the nested ranges done; a value is passed on only
// when it differs from the last one.
class WalkProgress {
  public:
    // Splits 99 percent across units, each unit's share across points, and each point's share
    // across measures. Sizes are those of the whole ranges, not the children of one parent. With 4
    // units, 10 points and 20 measures, the steps are 24.75, 2.475 and 0.12375.
    WalkProgress(const ReportProgress& progress, const Range& units, const Range& points,
                 const Range& measures)
        : m_progress(progress) {
        m_unitStep = units.size() > 0 ? 99.0 / units.size() : 0.0;
        m_pointStep = points.size() > 0 ? m_unitStep / points.size() : 0.0;
        m_measureStep = measures.size() > 0 ? m_pointStep / measures.size() : 0.0;
    }
    // Adds the weighted counts to 1 and truncates to an int. With the steps above, 1 unit, 2
    // points and 3 measures done give 1 + 24.75 + 4.95 + 0.37125 = 31.07, so 31 is sent.
    void Report(double unitsDone, double pointsDone, double measuresDone) {
        Emit(static_cast<int>(1.0 + unitsDone * m_unitStep + pointsDone * m_pointStep +
                              measuresDone * m_measureStep));
    }
    // Does nothing without a callback or when the value repeats the last one sent. m_last starts
    // at -1, so the first value always goes through.
    void Emit(int percent) {
        if (!m_progress || percent == m_last) return;
        m_last = percent;
        m_progress(percent);
    }

  private:
    // A reference only: the caller's callback must stay alive while the walk runs.
    const ReportProgress& m_progress;
    double m_unitStep = 0, m_pointStep = 0, m_measureStep = 0;
    int m_last = -1;
};

// Builds one report. The order inside Build matters: Identification fills m_unit, m_point and
// m_measure, and Walk then turns them into ranges.
class Builder {
  public:
    // m_out is bound to m_report. m_report is declared before m_out, so it is constructed first
    // and the binding sees a live object.
    Builder(CTandrelDoc& doc, const ProgramSettings& settings, ReportKind kind, ReportScope scope,
            const ObjectKey& key, const ReportProgress& progress, ChildWalk walk)
        : m_doc(doc),
          m_kind(kind),
          m_scope(scope),
          m_key(key),
          m_progress(progress),
          m_walk(walk),
          m_out(m_report) {
        // The line colours come from the settings in the byte order RgbFromColorRef reverses, and
        // are stored in the report as RGB.
        m_report.channelARgb = RgbFromColorRef(settings.color(kColorChannelALine));
        m_report.channelBRgb = RgbFromColorRef(settings.color(kColorChannelBLine));
    }

    ReportDocument Build();

  private:
    void Identification();
    void IdentificationLine(unsigned labelId, const std::string& name, bool blank);
    void FilterSection();
    void FilterTimeLine(unsigned labelId, uint32_t bit, FilterBound bound);
    void FilterTypeLine(const std::string& label, uint32_t bit);
    void Walk();
    void UnitLine(const UnitRecord& unit);
    void PointLine(const PointRecord& point);
    void MeasureLine(const MeasureRecord& measure);
    void DataSummary(const MeasureRecord& measure);
    void FreeData();
    void DataPicture(const DataRecord& d);

    // Status frame of a picture: none for the structure report.
    int StatusFrame(uint8_t stored) const {
        // 0 means no frame. The structure report shows objects without their status.
        return m_kind == ReportKind::Structure ? 0 : StatusPicture(stored);
    }
    // A picture and, where it shows a status, the status in words beside it:
    // a coloured frame alone is lost on a black-and-white page.
    void StatusPictureAndText(int picture, uint8_t stored) {
        // In the structure report the picture goes out unframed and the status text is skipped.
        m_out.Picture(picture, StatusFrame(stored));
        if (m_kind == ReportKind::Structure) return;
        m_out.Append(ReportStyle::Label, " " + DataStatusText(stored));
    }
    void DataLine(const DataRecord& d, uint32_t index);
    void Finding(uint32_t index);
    void NewestResult(const MeasureRecord& measure, uint32_t measureIndex);
    void ProjectedCrossing(uint32_t measureIndex);
    bool Live(CTableFile& table, uint32_t i) const;
    // Calls fn(index) for every live record of `table` in `range` whose GLID
    // and first `slots` IDs are those of `parent`, in table order.
    template <typename Fn>
    void EachChild(CTableFile& table, const Range& range, int slots, const ObjectKey& parent,
                   Fn&& fn);

    CTandrelDoc& m_doc;
    // Created on the first Finding call and reused for every later data line of the same report.
    std::unique_ptr<Screening> m_screening;
    ReportKind m_kind;
    ReportScope m_scope;
    ObjectKey m_key;
    const ReportProgress& m_progress;
    // Chooses how Live tests a record and how EachChild finds children: TableScan or the key
    // index.
    ChildWalk m_walk;
    ReportDocument m_report;
    // Every Append and Picture call writes into m_report.
    ReportText m_out;
    // The objects the scope named (record indexes, 0 when not found or not named).
    uint32_t m_unit = 0, m_point = 0, m_measure = 0;
};

// Under TableScan, a record is live when its first byte is nonzero. Otherwise it is live when its
// index entry's flags are nonzero. A missing record or missing entry counts as not live.
bool Builder::Live(CTableFile& table, uint32_t i) const {
    if (m_walk == ChildWalk::TableScan) {
        const uint8_t* rec = table.GetRecord(i);
        return rec && rec[0] != 0;
    }
    const IndexEntry* e = table.GetIndexEntry(i);
    return e && e->flags != 0;
}

template <typename Fn>
void Builder::EachChild(CTableFile& table, const Range& range, int slots, const ObjectKey& parent,
                        Fn&& fn) {
    // Matches the header's GLID and its first `slots` slot IDs against the parent. For example, a
    // measure checked with slots 2 against {glid, unitId, pointId} needs slot[0] == unitId and
    // slot[1] == pointId.
    auto belongs = [&](uint32_t i) {
        const auto* h = reinterpret_cast<const RecordHeader*>(table.GetRecord(i));
        if (!h || h->glid != parent.glid) return false;
        // A record's ancestors are in its slots; the parent's own ID is the last of them.
        for (int s = 0; s < slots; ++s)
            if (h->slot[s] != parent.ids[s]) return false;
        return true;
    };
    // A single-object range, or a table scan, walks index by index and applies belongs itself. The
    // key-index path leaves the key matching to ForEachInGroup and only checks range and liveness.
    if (range.single || m_walk == ChildWalk::TableScan) {
        // i != 0 ends the loop if ++i wraps past the largest index. Without it, a last of
        // UINT32_MAX would loop forever.
        for (uint32_t i = range.first; i <= range.last && i != 0; ++i)
            if (Live(table, i) && belongs(i)) fn(i);
        return;
    }
    table.ForEachInGroup(slots, parent, [&](uint32_t i) {
        // Indexes the group hands back outside the range are dropped, as are dead records.
        if (i >= range.first && i <= range.last && Live(table, i)) fn(i);
    });
}

// Logs the request, then writes in order: the title line, the creation time, the identification
// lines, and the kind's body.
ReportDocument Builder::Build() {
    m_doc.Log(LogFormat("Create protocol, typeProtocol=%u, typeObject=%u, GLID=0x%016llx, "
                        "ID=0x%04x/0x%04x/0x%04x/0x%04x",
                        unsigned(m_kind), unsigned(m_scope),
                        static_cast<unsigned long long>(m_key.glid), unsigned(m_key.ids[0]),
                        unsigned(m_key.ids[1]), unsigned(m_key.ids[2]), unsigned(m_key.ids[3])),
              2);
    // Sent straight to the callback, not through WalkProgress. Walk later sends its own values
    // from 1 to 100.
    if (m_progress) m_progress(0);

    m_report.title = Title(m_kind);
    m_out.Append(ReportStyle::Title, m_report.title + "\r\n");

    // The current local time, shown as when the report was made.
    const SystemTime now = NowLocal();
    m_out.Append(ReportStyle::Label,
                 LoadString(str::kReportFrom) + " " + DateTimeText(now) + "\r\n\r\n");

    Identification();

    // The balancing report ends after its own body: no filter section, no walk and no closing line
    // break.
    if (m_kind == ReportKind::Balancing) {
        AppendBalancingBody(m_doc, m_key, m_out);
        return std::move(m_report);
    }
    // Every kind but the structure report states the filter settings in force, since those kinds
    // drop data that fails the filter.
    if (m_kind != ReportKind::Structure) {
        m_out.Append("\r\n");
        FilterSection();
    }
    // Free data hangs under no point or measure, so it is listed straight from the data table
    // rather than walked.
    if (m_kind == ReportKind::FreeData)
        FreeData();
    else
        Walk();
    m_out.Append("\r\n");
    return std::move(m_report);
}

// ---- Head -------------------------------------------------------------------------

void Builder::IdentificationLine(unsigned labelId, const std::string& name, bool blank) {
    m_out.Append(ReportStyle::Label, LoadString(labelId) + ": ");
    // blank puts one space before the name. Only the database line passes false.
    m_out.Append(ReportStyle::Value, (blank ? " " : "") + name + "\r\n");
}

// The database line always appears, and database scope stops there. Each deeper line appears only
// when the scope reaches that level.
void Builder::Identification() {
    IdentificationLine(str::kReportDatabase, m_doc.Title(), false);
    if (m_scope == ReportScope::Database) return;

    auto find = [&](Table t, uint8_t level) {
        return m_doc.table(t).FindRecord(level, 1, nullptr, m_key);
    };
    // Gives an empty name for index 0, a missing record, or a table the switch does not list.
    auto nameOf = [&](Table t, uint32_t index) -> std::string {
        if (!index) return {};
        const uint8_t* rec = m_doc.table(t).GetRecord(index);
        if (!rec) return {};
        switch (t) {
            case Table::Unit:
                return ReadText(reinterpret_cast<const UnitRecord*>(rec)->name);
            case Table::Point:
                return ReadText(reinterpret_cast<const PointRecord*>(rec)->name);
            case Table::Measure:
                return ReadText(reinterpret_cast<const MeasureRecord*>(rec)->name);
            case Table::Balance:
                return ReadText(reinterpret_cast<const BalanceRecord*>(rec)->name);
            default:
                return {};
        }
    };

    // Balancing at point scope names the unit, unless the key's first ID is the free-data unit,
    // and then the balance record. m_unit and its siblings stay 0, but Build never walks for this
    // kind.
    if (m_kind == ReportKind::Balancing && m_scope == ReportScope::Point) {
        if (m_key.ids[0] != kFreeDataUnit)
            IdentificationLine(str::kTrain, nameOf(Table::Unit, find(Table::Unit, kUnitLevel)),
                               true);
        IdentificationLine(str::kReportBalancing,
                           nameOf(Table::Balance, find(Table::Balance, kBalanceLevel)), true);
        return;
    }
    // A free-data report at unit scope shows only the database line. FreeData does not read m_unit
    // anyway.
    if (m_scope == ReportScope::Unit && m_kind == ReportKind::FreeData) return;

    // Each index found here narrows the walk to that one object. A failed lookup leaves 0, which
    // makes Range::Of cover the whole table at that level. For example, point scope with the unit
    // at 7 and the point at 12 walks units 7..7, points 12..12 and every measure.
    m_unit = find(Table::Unit, kUnitLevel);
    IdentificationLine(str::kTrain, nameOf(Table::Unit, m_unit), true);
    if (m_scope == ReportScope::Unit) return;
    m_point = find(Table::Point, kPointLevel);
    IdentificationLine(str::kPoint, nameOf(Table::Point, m_point), true);
    if (m_scope == ReportScope::Point) return;
    m_measure = find(Table::Measure, kMeasureLevel);
    IdentificationLine(str::kMeasure, nameOf(Table::Measure, m_measure), true);
}

void Builder::FilterTimeLine(unsigned labelId, uint32_t bit, FilterBound bound) {
    const DbSettings& s = m_doc.settings();
    m_out.Append(ReportStyle::Label, FormatText("   %s -\t", LoadString(labelId).c_str()));
    // The start or end time as stored in the database settings, read whether or not its bit is in
    // force.
    const FilterTime t = ReadFilterBound(s, bound);
    // An end in force whose time was never set is as open as one not in force.
    if ((s.filterMask & bit) && t.isSet())
        m_out.Append(ReportStyle::Value, DateTimeText(FilterSystemTime(t)));
    else
        m_out.Append(ReportStyle::Value, LoadString(str::kDateNotDefined));
    m_out.Append("\r\n");
}

void Builder::FilterTypeLine(const std::string& label, uint32_t bit) {
    m_out.Append(ReportStyle::Label, FormatText("%s -\t", label.c_str()));
    m_out.Append(
        ReportStyle::Value,
        LoadString((m_doc.settings().filterMask & bit) ? str::kReportOn : str::kReportOff));
    m_out.Append("\r\n");
}

void Builder::FilterSection() {
    // The time range, then one on/off line per data type, each read from a bit of filterMask in a
    // fixed order.
    m_out.Append(ReportStyle::Label, LoadString(str::kReportTimeRange) + ":");
    m_out.Append(ReportStyle::Value, "\r\n");
    FilterTimeLine(str::kReportStart, kFilterStartInForce, FilterBound::Start);
    FilterTimeLine(str::kReportEnd, kFilterEndInForce, FilterBound::End);
    m_out.Append(ReportStyle::Label, LoadString(str::kReportDataFilter) + ":");
    m_out.Append(ReportStyle::Value, "\r\n");
    FilterTypeLine(LoadString(str::kOverallLevel), kFilterOverall);
    FilterTypeLine(LoadString(str::kPeakFactor), kFilterPeakFactor);
    FilterTypeLine(LoadString(str::kExcess), kFilterExcess);
    FilterTypeLine(LoadString(str::kAmplitude) + "/" + LoadString(str::kPhase),
                   kFilterAmplitudePhase);
    FilterTypeLine(LoadString(str::kSpectraText), kFilterSpectra);
    FilterTypeLine(LoadString(str::kEnvelopeSpectraText), kFilterEnvelopeSpectra);
    FilterTypeLine(LoadString(str::kThirdOctaveText), kFilterThirdOctave);
    FilterTypeLine(LoadString(str::kWaveformText), kFilterWaveform);
    FilterTypeLine(LoadString(str::kEnvelopeWaveformText), kFilterEnvelopeWaveform);
}

// ---- The object walk ----------------------------------------------------------------

void Builder::Walk() {
    CTableFile& units = m_doc.table(Table::Unit);
    CTableFile& points = m_doc.table(Table::Point);
    CTableFile& measures = m_doc.table(Table::Measure);
    // Ranges come from the objects Identification found. Each unfound or unnamed level spans its
    // whole table.
    const Range unitRange = Range::Of(units, m_unit);
    const Range pointRange = Range::Of(points, m_point);
    const Range measureRange = Range::Of(measures, m_measure);
    WalkProgress progress(m_progress, unitRange, pointRange, measureRange);
    // Marks the walk's start. The fine steps that follow add to this 1.
    progress.Emit(1);
    const DbSettings& settings = m_doc.settings();
    m_out.BeginTable(ReportTableKind::Layout);

    // u != 0 ends the loop on index wrap, as in EachChild.
    for (uint32_t u = unitRange.first; u <= unitRange.last && u != 0; ++u) {
        if (!Live(units, u)) continue;
        // Get may still give null for a live index; such a unit is skipped with no line and no
        // progress.
        const UnitRecord* unit = units.Get<UnitRecord>(u);
        if (!unit) continue;
        // Points of this unit carry its ID in slot 0, so the key holds it as ids[0].
        const ObjectKey unitKey = GroupKey(unit->hdr.glid, unit->hdr.id);
        UnitLine(*unit);
        // Counts only the units before this one; u = 3 in 1..4 gives 2, so this unit's share is
        // not yet added.
        const double unitsDone = unitRange.doneAt(u) - 1;

        EachChild(points, pointRange, 1, unitKey, [&](uint32_t p) {
            const PointRecord* point = points.Get<PointRecord>(p);
            // Measures of this point carry the unit ID in slot 0 and the point ID in slot 1.
            const ObjectKey pointKey = GroupKey(point->hdr.glid, unitKey.ids[0], point->hdr.id);
            PointLine(*point);
            const double pointsDone = pointRange.doneAt(p) - 1;

            EachChild(measures, measureRange, 2, pointKey, [&](uint32_t m) {
                const MeasureRecord* measure = measures.Get<MeasureRecord>(m);
                // A measure failing the data filter gets no line, no data and no progress report.
                if (!PassesDataFilter(settings, *measure)) return;
                MeasureLine(*measure);
                // The data report lists every filtered recording of the measure; the status report
                // shows only the newest.
                if (m_kind == ReportKind::Data) DataSummary(*measure);
                if (m_kind == ReportKind::Status) NewestResult(*measure, m);
                // doneAt(m) is used without subtracting 1, so this measure counts as done.
                progress.Report(unitsDone, pointsDone, measureRange.doneAt(m));
            });
            // Once a point's measures are through, the point counts as done and the measure share
            // resets.
            progress.Report(unitsDone, pointsDone + 1, 0);
        });
        progress.Report(unitsDone + 1, 0, 0);
    }
    m_out.EndTable();
    // Sent whatever value the steps reached, so the bar always ends full.
    progress.Emit(100);
}

void Builder::UnitLine(const UnitRecord& unit) {
    // Units start a line with no indent; points, measures and data lines indent by one, two and
    // three tabs. The tabs after each name keep the columns of the layout table aligned.
    m_out.Append("\r\n");
    m_out.Append(ReportStyle::Label, FormatText("%s:", LoadString(str::kTrain).c_str()));
    m_out.Append(ReportStyle::Value, "\t\t\t" + ReadText(unit.name) + "\t");
    StatusPictureAndText(kPictureUnit, unit.hdr.status);
    m_out.Append(ReportStyle::Note, "\t" + ReadText(unit.description));
}

void Builder::PointLine(const PointRecord& point) {
    m_out.Append("\r\n\t");
    m_out.Append(ReportStyle::Label, FormatText("%s:", LoadString(str::kPoint).c_str()));
    m_out.Append(ReportStyle::Value, "\t\t" + ReadText(point.name) + "\t");
    StatusPictureAndText(PointPicture(point.kind, point.direction), point.hdr.status);
    m_out.Append(ReportStyle::Note, "\t" + ReadText(point.description));
}

void Builder::MeasureLine(const MeasureRecord& measure) {
    m_out.Append("\r\n\t\t");
    m_out.Append(ReportStyle::Label, FormatText("%s:", LoadString(str::kMeasure).c_str()));
    m_out.Append(ReportStyle::Value, "\t" + ReadText(measure.name) + "\t");
    StatusPictureAndText(MeasurePicture(measure.descriptor), measure.hdr.status);
    m_out.Append(ReportStyle::Note, "\t" + ReadText(measure.description));
}

void Builder::DataPicture(const DataRecord& d) {
    // Frames the picture with the status unconditionally. This path is reached only from the data,
    // status and free-data reports.
    m_out.Picture(MeasurePicture(d.descriptor), StatusPicture(d.hdr.status));
    m_out.Append(ReportStyle::Label, " " + DataStatusText(d.hdr.status));
}

// The value cells follow the recording's channel. A finding column is added only when
// DiagnosisReads accepts the recording.
void Builder::DataLine(const DataRecord& d, uint32_t index) {
    m_out.Append("\r\n\t\t\t");
    m_out.Append(ReportStyle::Label, FormatText("%s:\t", LoadString(str::kReportData).c_str()));
    DataPicture(d);
    m_out.Append(ReportStyle::Label, "\t" + StampLabel(d.hdr.stamp));
    m_out.Append(ReportStyle::Note,
                 DataValueText(m_doc, d, d.channelA ? kSummaryMaskA : kSummaryMaskB));
    if (DiagnosisReads(d)) Finding(index);
}

// The fault the recording shows, in a column after its values; a recording
// that names none keeps its line as it was.
void Builder::Finding(uint32_t index) {
    // One screening for the whole report: the kept verdicts are read once.
    if (!m_screening) m_screening = ScreeningOf(m_doc);
    // A recording with no likely finding gets no extra column.
    if (const auto finding = MostLikelyFinding(*m_screening, index))
        m_out.Append(ReportStyle::Value, "\t" + FindingSummary(*finding));
}

// When the measure's levels are expected to reach its alarm (or warning)
// level within the forecast horizon, and its newest level has not reached
// it yet: the date, after its newest result.
void Builder::ProjectedCrossing(uint32_t measureIndex) {
    // Nothing is shown for a missing measure or one with no forecast limits.
    const MeasureRecord* measure = m_doc.table(Table::Measure).Get<MeasureRecord>(measureIndex);
    if (!measure || ForecastLimitsOf(*measure).empty()) return;
    // Forecasts the measure over the horizon from ForecastHorizonDays and keeps the worst channel.
    const MeasureProjection projection = ProjectMeasure(m_doc, measureIndex, ForecastHorizonDays());
    const ChannelForecast* worst = projection.Worst();
    // A level already past the limit has nothing left to expect.
    if (!worst || !worst->projected ||
        WithProjection(worst->newestEvaluated, worst->projected) != worst->projected)
        return;
    // Any projected status other than kStatusProjectedAlarm takes the warning crossing.
    const bool alarm = worst->projected == kStatusProjectedAlarm;
    const Crossing& at = alarm ? worst->forecast.alarm : worst->forecast.warning;
    // A limit the forecast does not reach within the horizon prints no date.
    if (!at.reached()) return;
    m_out.Append(
        ReportStyle::Value,
        "\t" +
            FormatText(
                LoadString(alarm ? str::kForecastAlarmLabel : str::kForecastWarningLabel).c_str(),
                DateOnlyText(FromOleDate(at.expected)).c_str()));
}

// The status report shows under each measure its newest result that the data
// filter lets through: the one the measure's status tells of.
void Builder::NewestResult(const MeasureRecord& measure, uint32_t measureIndex) {
    // Finds the newest recording of the measure that passes the data filter, then shows it and any
    // projected crossing.
    const DbSettings& settings = m_doc.settings();
    CTableFile& data = m_doc.table(Table::Data);
    const ObjectKey key =
        GroupKey(measure.hdr.glid, measure.hdr.slot[0], measure.hdr.slot[1], measure.hdr.id);
    // Packs the stamp fields from year down to second into one integer, year in the highest bits.
    // Comparing two packed values orders stamps by year first, provided each field below the year
    // fits in 8 bits.
    auto when = [](const RecordStamp& s) {
        return (uint64_t{s.year} << 40) | (uint64_t{s.month} << 32) | (uint64_t{s.day} << 24) |
               (uint64_t{s.hour} << 16) | (uint64_t{s.minute} << 8) | uint64_t{s.second};
    };
    const DataRecord* newest = nullptr;
    uint32_t newestIndex = 0;
    // Searches the whole data table. Three slots match the unit, point and measure IDs; the
    // measure's own ID is in the key's ids[2].
    EachChild(data, Range::Of(data, 0), 3, key, [&](uint32_t i) {
        const DataRecord* d = data.Get<DataRecord>(i);
        if (!d || !PassesDataFilter(settings, *d)) return;
        // On equal times the later record, as the data summary lists it last.
        if (!newest || when(d->hdr.stamp) >= when(newest->hdr.stamp)) {
            newest = d;
            newestIndex = i;
        }
    });
    // With no recording passing the filter, the measure shows neither a data line nor a forecast
    // date.
    if (!newest) return;
    DataLine(*newest, newestIndex);
    ProjectedCrossing(measureIndex);
}

void Builder::DataSummary(const MeasureRecord& measure) {
    const DbSettings& settings = m_doc.settings();
    // Only quantities below kQuantityOther get a units heading, and q indexes unitsCalibration
    // only in that case.
    const uint8_t q = measure.descriptor.quantity;
    if (q < kQuantityOther) {
        // A convention outside the list is read as peak values, as the value texts read it.
        const uint8_t convention = settings.unitsCalibration[q];
        // Conventions up to kAmplitudePeakPeak pick string IDs counted on from str::kRms. Any
        // larger value shows the kAmplitudePeak text.
        const unsigned detection =
            str::kRms + (convention <= kAmplitudePeakPeak ? convention : unsigned{kAmplitudePeak});
        m_out.Append(ReportStyle::Label,
                     "\t" + QuantityUnitText(q, {}) + ", " + LoadString(detection));
    }
    CTableFile& data = m_doc.table(Table::Data);
    const ObjectKey key =
        GroupKey(measure.hdr.glid, measure.hdr.slot[0], measure.hdr.slot[1], measure.hdr.id);
    // Every filtered recording of the measure is listed in the order EachChild yields them.
    const Range all = Range::Of(data, 0);
    EachChild(data, all, 3, key, [&](uint32_t i) {
        const DataRecord* d = data.Get<DataRecord>(i);
        if (!PassesDataFilter(settings, *d)) return;
        DataLine(*d, i);
    });
}

// Scans data records 1 to count-1 directly, whatever m_walk says. It keeps live records whose
// slot[0] is the free-data unit and that pass the filter. No progress is reported here beyond the
// 0 from Build.
void Builder::FreeData() {
    const DbSettings& settings = m_doc.settings();
    CTableFile& data = m_doc.table(Table::Data);
    m_out.BeginTable(ReportTableKind::Layout);
    for (uint32_t i = 1; i < data.count(); ++i) {
        if (!Live(data, i)) continue;
        const DataRecord* d = data.Get<DataRecord>(i);
        if (!d || d->hdr.slot[0] != kFreeDataUnit || !PassesDataFilter(settings, *d)) continue;
        m_out.Append("\r\n");
        DataPicture(*d);
        m_out.Append(ReportStyle::Label, "\t" + StampLabel(d->hdr.stamp));
        // Each value cell goes out as its own run, so channel A and B values and their extras take
        // their own styles.
        m_out.Append(ReportStyle::Note, DataValueText(m_doc, *d, kValueUnitsCell));
        m_out.Append(ReportStyle::ChannelAValue, DataValueText(m_doc, *d, kValueChannelA));
        m_out.Append(ReportStyle::ChannelAExtra, DataValueText(m_doc, *d, kValueTemperatureA));
        m_out.Append(ReportStyle::ChannelBValue, DataValueText(m_doc, *d, kValueChannelB));
        m_out.Append(ReportStyle::ChannelBExtra, DataValueText(m_doc, *d, kValueTemperatureB));
        m_out.Append(ReportStyle::Label, DataValueText(m_doc, *d, kValueSpeed));
    }
    m_out.EndTable();
}

}  // namespace

// Exposes the ChildWalk choice. The public overload below always passes KeyIndex.
ReportDocument BuildReport(CTandrelDoc& doc, const ProgramSettings& settings, ReportKind kind,
                           ReportScope scope, const ObjectKey& key, const ReportProgress& progress,
                           ChildWalk walk) {
    // A fresh Builder per report, so the screening and the found indexes never carry over between
    // reports.
    return Builder(doc, settings, kind, scope, key, progress, walk).Build();
}

}  // namespace report_detail

ReportDocument BuildReport(CTandrelDoc& doc, const ProgramSettings& settings, ReportKind kind,
                           ReportScope scope, const ObjectKey& key,
                           const ReportProgress& progress) {
    return report_detail::BuildReport(doc, settings, kind, scope, key, progress,
                                      report_detail::ChildWalk::KeyIndex);
}

}  // namespace tandrel
