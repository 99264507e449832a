#include "analysis/AnalysisLoading.h"

#include <algorithm>
#include <cmath>

#include "analysis/PlotLabels.h"
#include "analysis/ThirdOctave.h"
#include "analysis/TrendProjection.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "storage/FloatValue.h"
#include "storage/LogFile.h"
#include "storage/RecordLabels.h"
#include "storage/RecordText.h"
#include "storage/Samples.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {
namespace {

// The names of the objects a data record hangs under, as stored (UTF-8);
// empty for an object that does not exist.
struct RecordNames {
    std::string unit, point, measure;
    std::string measureUnits;
    std::vector<AlarmLine> alarmLines;
};

RecordNames NamesOf(CTandrelDoc& doc, const DataRecord& d) {
    RecordNames n;
    const Glid g = d.hdr.glid;
    const uint16_t unit = d.hdr.slot[0], point = d.hdr.slot[1], measure = d.hdr.slot[2];
    if (const uint32_t i = doc.Find(Table::Unit, g, {unit}))
        n.unit = ReadText(doc.table(Table::Unit).Get<UnitRecord>(i)->name);
    if (const uint32_t i = doc.Find(Table::Point, g, {unit, point}))
        n.point = ReadText(doc.table(Table::Point).Get<PointRecord>(i)->name);
    if (const uint32_t i = doc.Find(Table::Measure, g, {unit, point, measure})) {
        const auto* m = doc.table(Table::Measure).Get<MeasureRecord>(i);
        n.measure = ReadText(m->name);
        n.measureUnits = ReadText(m->units);
        n.alarmLines = MeasureAlarmLines(*m, doc.settings());
    }
    return n;
}

std::string StampText(const RecordStamp& t) {
    return LogFormat("%02u.%02u.%u %02u:%02u:%02u", t.day, t.month, t.year + 2000u, t.hour,
                     t.minute, t.second);
}

// Where the recording was made (unit, point, measure, or what names a free
// recording) and its data label: what a display of several recordings names.
std::string SourceText(const DataRecord& d, const RecordNames& n, const ScalarRecord* s) {
    const bool free = d.hdr.slot[0] == kFreeDataUnit;
    std::string text = free && n.unit.empty() ? LoadString(str::kFreeData) : n.unit;
    const auto add = [&](const std::string& part) {
        if (!part.empty()) text += "/" + part;
    };
    add(n.point);
    add(n.measure);
    // A free recording has no measure; the instrument's designation names it.
    if (n.measure.empty()) add(ReadText(d.designation));
    if (s && s->hasLabel) add(ReadText(s->label));
    return ShowSquared(text);
}

// The title block's line of a channel: the source and the recording's time,
// so that the lines of a waterfall or a comparison tell their recordings apart.
std::string ChannelText(const DataRecord& d, const RecordNames& n, const ScalarRecord* s) {
    return SourceText(d, n, s) + " " + StampLabel(d.hdr.stamp);
}

bool LiveData(CTandrelDoc& doc, uint32_t index) {
    CTableFile& t = doc.table(Table::Data);
    if (index == 0 || index >= t.count()) return false;
    const IndexEntry* e = t.GetIndexEntry(index);
    const auto* d = t.Get<DataRecord>(index);
    return e && e->flags != 0 && d && d->hdr.valid != 0;
}

// The live scalar record of each channel of the data set; 0 where there is none.
std::array<uint32_t, 2> ScalarsOf(CTandrelDoc& doc, const ObjectKey& key) {
    std::array<uint32_t, 2> found{0, 0};
    CTableFile& scalars = doc.table(Table::Scalar);
    scalars.ForEachInGroup(4, key, [&](uint32_t i) {
        const IndexEntry* e = scalars.GetIndexEntry(i);
        if (!e || e->flags == 0 || e->qualifier > 1 || found[e->qualifier] != 0) return;
        found[e->qualifier] = i;
    });
    return found;
}

bool SameDataSet(const DataRecord& a, const DataRecord& b) {
    return a.hdr.glid == b.hdr.glid && a.hdr.slot[0] == b.hdr.slot[0] &&
           a.hdr.slot[1] == b.hdr.slot[1] && a.hdr.slot[2] == b.hdr.slot[2] && a.hdr.id == b.hdr.id;
}

// a names b as the recording made together with it.
bool Links(const DataRecord& a, const DataRecord& b) {
    return a.hasLinked() && a.hdr.glid == b.hdr.glid && a.hdr.slot[0] == b.hdr.slot[0] &&
           a.linkedPoint == b.hdr.slot[1] && a.linkedMeasure == b.hdr.slot[2] &&
           a.linkedDataSet == b.hdr.id;
}

// Two channels share one item's count, axes and calibration only when they
// were recorded the same way.
bool SameShape(const AcquisitionDescriptor& a, const AcquisitionDescriptor& b) {
    return a.measureType == b.measureType && a.rangeType == b.rangeType &&
           a.resolution == b.resolution && a.quantity == b.quantity;
}

// The item that the recording is the other channel of: its own data set
// loaded before, or the recording it is linked with (either way round).
int PartnerItem(CTandrelDoc& doc, const DrawState& s, const DataRecord& d, int offered) {
    for (int k = s.itemCount() - 1; k >= 0; --k) {
        const AnalysisItem& item = s.items[static_cast<size_t>(k)];
        if (!SameShape(item.descriptor, d.descriptor)) continue;
        for (int c = 0; c < 2; ++c) {
            const uint32_t other = item.dataIndex[static_cast<size_t>(c)];
            if (other == 0) continue;
            const auto* o = doc.table(Table::Data).Get<DataRecord>(other);
            if (!o) continue;
            if (SameDataSet(*o, d)) return k;
            // A linked recording that brings no channel of its own is shown apart.
            if ((Links(d, *o) || Links(*o, d)) && (offered & ~item.channels) != 0) return k;
        }
    }
    return -1;
}

// The first recording of a selection starts the time axis whatever the state
// held before, so that a caller that skipped BeginLoading still gets it right.
void Widen(DrawState& s, double date) {
    if (s.itemCount() == 1 || std::isnan(s.timeMin) || std::isnan(s.timeMax)) {
        s.timeMin = s.timeMax = date;
        return;
    }
    s.timeMin = std::min(s.timeMin, date);
    s.timeMax = std::max(s.timeMax, date);
}

// The parts of an item that its first recording decides.
void StartItem(AnalysisItem& item, const DataRecord& d, const RecordNames& names,
               const DbSettings& settings) {
    item.descriptor = d.descriptor;
    for (auto& channel : item.tags) channel.fill(ItemTag{});
    for (auto& v : item.values) v.fill(NotSet());
    item.bandLevel = {0, 0};
    item.date = StampToOleDate(d.hdr.stamp);
    item.trendX = item.date;
    item.alarmLines = names.alarmLines;

    const SampleShape shape = SampleShapeOf(d.descriptor);
    item.count = static_cast<int>(shape.count);
    const XAxis x = XAxisOf(d.descriptor, shape.count);
    item.x0 = 0;
    item.x1 = x.x1;
    item.xTitle = LoadString(x.titleId);
    std::string own = ReadText(d.units);
    if (own.empty()) own = names.measureUnits;
    item.yTitle = YTitleOf(d.descriptor, own);
    const UnitsScale u = UnitsScaleOf(d.descriptor, settings);
    item.calibration = u.factor;
    item.decibelOffset = u.decibelOffset;
    item.amplitudeForm = u.form;

    if (item.isOctave()) {
        item.count = kOctaveBands;
        item.yTitle = LoadString(144);
    }
}

// Samples of one channel in shown units: the two blocks combined as the kind
// asks, then the units calibration.
std::vector<float> ChannelCurve(CTandrelDoc& doc, const DataRecord& d, const ScalarRecord& sc,
                                uint8_t channel, const AnalysisItem& item) {
    const SampleShape shape = SampleShapeOf(d.descriptor);
    const ChannelSamples raw =
        ReadSamples(doc.table(Table::Array), DataSetKey(d), channel, shape, sc.scale, sc.scale2);
    std::vector<float> curve = raw.first;
    if (item.isOctave()) {
        const DbSettings& settings = doc.settings();
        const uint8_t q = d.descriptor.quantity;
        const auto bands = ThirdOctaveLevels(raw.first, raw.second, d.descriptor, q,
                                             OctaveZeroLevel(q, settings), item.decibelOffset);
        curve.assign(bands.begin(), bands.end());
    } else if (!raw.second.empty()) {
        for (size_t k = 0; k < curve.size() && k < raw.second.size(); ++k)
            curve[k] = std::hypot(curve[k], raw.second[k]);
    }
    if (item.calibration != 1.0f)
        for (float& v : curve) v *= item.calibration;
    // count + 1 entries, the last one zero, as every reader of the item expects.
    curve.resize(static_cast<size_t>(item.count) + 1, 0.0f);
    return curve;
}

void TakeChannel(CTandrelDoc& doc, AnalysisItem& item, uint32_t dataIndex, uint32_t scalarIndex,
                 uint8_t c, const RecordNames& names) {
    const auto* d = doc.table(Table::Data).Get<DataRecord>(dataIndex);
    const auto* sc = doc.table(Table::Scalar).Get<ScalarRecord>(scalarIndex);
    if (!d || !sc) return;
    item.samples[c] = ChannelCurve(doc, *d, *sc, c, item);
    // The curve read the arrays table only; the records are still in place.
    item.channels |= 1 << c;
    if (item.mainChannel < 0) item.mainChannel = c;
    item.dataIndex[c] = dataIndex;
    item.scalarIndex[c] = scalarIndex;
    item.status[c] = sc->hdr.status;
    item.values[c] = ChannelValues(sc->values, c == 0 ? d->temperatureA : d->temperatureB,
                                   item.descriptor, doc.settings());
    if (d->descriptor.mode != kModeSingle) item.trendX = sc->characteristicPosition;
    item.speed = sc->rotationSpeed;
    for (int t = 0; t < kTagSlots; ++t) {
        ItemTag& tag = item.tags[c][static_cast<size_t>(t)];
        tag.position = sc->tagPosition[t];
        tag.value = sc->tagValue[t];
        tag.name = ReadText(sc->tagName[t]);
        tag.description = ReadText(sc->tagDescription[t]);
    }
    item.channelText[c] = ChannelText(*d, names, sc);
    item.sourceText[c] = SourceText(*d, names, sc);
}

}  // namespace

void BeginLoading(DrawState& s) {
    s.items.clear();
    s.displayMode = kDisplayNone;
    s.trendOn = s.waterfallOn = s.orbitOn = false;
    s.currentItem = 0;
    s.markerItem = -1;
    s.cursorIndex = s.markerIndex = -1;
    s.cursorExact = s.markerExact = -1;
    s.cursorExactAmplitude = {-1, -1};
    s.markerExactAmplitude = {-1, -1};
    // Not a number until a recording gives the time axis its first value
    // (a characteristic's axis may well start below zero).
    s.timeMin = s.timeMax = std::nan("");
    s.timeStart = s.timeSpan = 0;
    s.yZoom = 1;
    s.zoomStart = s.zoomLength = 0;
    s.trendKind = 0;
    s.balancing.reset();
}

int LoadForAnalysis(CTandrelDoc& doc, uint32_t dataIndex, DrawState& s, std::string* error) {
    if (!LiveData(doc, dataIndex)) {
        if (error) *error = FormatText(LoadString(str::kNoRecording).c_str(), dataIndex);
        return -1;
    }
    // Copied: the record is read again after other tables were searched.
    const DataRecord d = *doc.table(Table::Data).Get<DataRecord>(dataIndex);
    const RecordNames names = NamesOf(doc, d);
    const ObjectKey key = DataSetKey(d);
    doc.Log(LogFormat("Loading data '%s/%s/%s/%s' for analysis, index=0x%04x, GLID=0x%016llx, "
                      "ID=0x%04x/0x%04x/0x%04x/0x%04x",
                      names.unit.c_str(), names.point.c_str(), names.measure.c_str(),
                      StampText(d.hdr.stamp).c_str(), dataIndex,
                      static_cast<unsigned long long>(d.hdr.glid), key.ids[0], key.ids[1],
                      key.ids[2], key.ids[3]),
            2);

    const DbSettings& settings = doc.settings();
    s.harmonicsCount = std::clamp(settings.harmonicsCount, 1, 20);

    const std::array<uint32_t, 2> scalars = ScalarsOf(doc, key);
    const int offered = (scalars[0] ? 1 : 0) | (scalars[1] ? 2 : 0);
    int k = PartnerItem(doc, s, d, offered);
    if (k < 0) {
        s.items.emplace_back();
        k = s.itemCount() - 1;
        StartItem(s.items.back(), d, names, settings);
        if (d.descriptor.mode == kModeSingle) {
            Widen(s, s.items.back().date);
        } else if (d.descriptor.characteristicPoints > 0 &&
                   d.descriptor.characteristicEnd > d.descriptor.characteristicStart) {
            s.timeMin = d.descriptor.characteristicStart;
            s.timeMax = d.descriptor.characteristicEnd;
        }
    }
    AnalysisItem& item = s.items[static_cast<size_t>(k)];
    for (uint8_t c = 0; c < 2; ++c)
        if ((offered >> c & 1) && !(item.channels >> c & 1))
            TakeChannel(doc, item, dataIndex, scalars[c], c, names);
    return k;
}

int RecordingsDisplayMode(const AnalysisItem& first, bool together) {
    const AcquisitionDescriptor& d = first.descriptor;
    if (together) {
        if (d.measureType == kMeasureSpectrum || d.measureType == kMeasureWaveform)
            return first.isOctave() ? kDisplaySeveralOctaves : kDisplaySeveralCurves;
        return kDisplayScalarTrend;
    }
    switch (d.measureType) {
        case kMeasureOverall:
            return kDisplayOverall;
        case kMeasurePeakFactor:
            return kDisplayPeakFactor;
        case kMeasureExcess:
            return kDisplayExcess;
        case kMeasureAmplitudePhase:
            return kDisplayAmplitudePhase;
        default:
            return first.isOctave() ? kDisplayOneOctave : kDisplayOneCurve;
    }
}

bool ShownAsWaterfall(int displayMode) {
    return displayMode == kDisplaySeveralCurves || displayMode == kDisplaySeveralOctaves;
}

void FinishLoading(DrawState& s) {
    s.trendOn = s.waterfallOn = s.orbitOn = false;
    s.cursorExact = s.markerExact = -1;
    s.cursorExactAmplitude = {-1, -1};
    s.markerExactAmplitude = {-1, -1};
    s.yZoom = 1;
    if (std::isnan(s.timeMin) || std::isnan(s.timeMax)) s.timeMin = s.timeMax = 0;

    int held = 0;
    std::array<int, 2> perChannel{0, 0};
    for (const AnalysisItem& item : s.items) {
        held |= item.channels & 3;
        for (int c = 0; c < 2; ++c) perChannel[c] += item.channels >> c & 1;
    }
    s.channelMask = held;
    s.selectedChannel = held == 2 ? 1 : 0;

    if (s.items.empty()) {
        s.displayMode = kDisplayNone;
        s.currentItem = 0;
        s.markerItem = -1;
        s.cursorIndex = s.markerIndex = -1;
        s.zoomStart = s.zoomLength = 0;
        s.trendKind = 0;
        return;
    }
    const AnalysisItem& first = s.items.front();
    const AcquisitionDescriptor& d = first.descriptor;
    s.yMode = YModeOf(d);
    s.trendKind = kTrendMeasureData | (d.measureType == kMeasureAmplitudePhase ? 2 : 0);

    // A recording shows as itself while each shown channel has fewer than
    // three of them; more are shown together.
    const int perShown = std::max(perChannel[0], perChannel[1]);
    const bool together = perShown >= 3;
    s.displayMode = RecordingsDisplayMode(first, together);
    if (s.displayMode == kDisplayAmplitudePhase && d.rangeType == kRangeHarmonic)
        for (AnalysisItem& item : s.items) item.xTitle = LoadString(str::kHarmonicsAxis);
    s.currentItem = 0;
    s.markerItem = -1;
    s.markerIndex = -1;
    if (!together) {
        s.cursorIndex = 0;
    } else {
        s.cursorIndex = -1;
        s.waterfallOn = ShownAsWaterfall(s.displayMode);
        s.trendOn = !s.waterfallOn;
        // The time axis reaches on to where the levels are expected to be crossed.
        if (s.trendOn)
            s.timeMax = ProjectedTimeMax(s, ProjectTrend(s), Settings().forecastHorizonDays());
        s.timeSpan = s.timeMax - s.timeMin;
        s.timeStart = s.timeMin;
    }
    s.zoomStart = 0;
    s.zoomLength = first.count;
}

void LoadRecordings(CTandrelDoc& doc, std::span<const uint32_t> dataIndexes, DrawState& s,
                    const std::function<void(int percent)>& progress) {
    BeginLoading(s);
    const size_t n = dataIndexes.size();
    for (size_t k = 0; k < n; ++k) {
        LoadForAnalysis(doc, dataIndexes[k], s);
        if (progress) progress(static_cast<int>((k + 1) * 100 / n));
    }
    FinishLoading(s);
}

void ApplySelectionDisplayMode(DrawState& s) {
    if (s.itemCount() < 2) return;
    s.displayMode = RecordingsDisplayMode(s.items.front(), true);
    s.waterfallOn = ShownAsWaterfall(s.displayMode);
    s.trendOn = !s.waterfallOn;
    s.currentItem = -1;
    s.markerItem = -1;
    s.cursorIndex = s.markerIndex = -1;
}

}  // namespace tandrel
