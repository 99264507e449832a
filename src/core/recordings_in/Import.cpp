// The one writer of imported recordings: every record of every data set is
// built in memory first; then room is reserved and the tables are appended to
// as the upload appends, sample arrays first and data sets last, so that no
// failure leaves a data set without its samples.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <numeric>

#include "editing/DataStatus.h"
#include "instrument/Upload.h"
#include "instrument/UploadSpace.h"
#include "platform/Clock.h"
#include "platform/CodePage1251.h"
#include "recordings_in/Recordings.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/FloatValue.h"
#include "storage/RecordText.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {
namespace {

constexpr const char* kImportLogLine = "Import recordings";

std::string S(unsigned id) {
    return LoadString(id);
}

std::string FileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// Only the error text is filled in; ok is set to true in Write alone.
ImportResult Refused(const ImportRequest& request, const std::string& problem) {
    ImportResult r;
    r.error = FormatText(S(str::kImportRefused).c_str(), request.path.c_str(), problem.c_str());
    return r;
}

// The units text a data set of free data carries, in the instrument's code page.
const char* UnitsTextOf(uint8_t quantity) {
    // The texts are bytes of the instrument's code page and are written as they are; any quantity
    // but acceleration and velocity gets the third one.
    switch (quantity) {
        case kQuantityAcceleration:
            return "\xEC/\xF1^";
        case kQuantityVelocity:
            return "\xEC\xEC/\xF1";
        default:
            return "\xEC\xEA\xEC";
    }
}

// The file's modification time as local time, for a recording that gives none.
int64_t FileTime(const std::string& path) {
    struct stat st {};
    // When the file cannot be stat'ed, the current time is used instead.
    time_t t = ::stat(path.c_str(), &st) == 0 ? st.st_mtime : std::time(nullptr);
    struct tm local {};
    localtime_r(&t, &local);
    SystemTime s;
    s.year = static_cast<uint16_t>(local.tm_year + 1900);
    s.month = static_cast<uint16_t>(local.tm_mon + 1);
    s.day = static_cast<uint16_t>(local.tm_mday);
    s.hour = static_cast<uint16_t>(local.tm_hour);
    s.minute = static_cast<uint16_t>(local.tm_min);
    // tm_sec reaches 60 on a leap second; it is capped at 59.
    s.second = static_cast<uint16_t>(std::min(local.tm_sec, 59));
    return ToEpochSeconds(s);
}

bool StampFits(int64_t seconds) {
    const SystemTime t = FromEpochSeconds(seconds);
    // Every caller refuses a stamp outside the years 2000 to 2255 with kImportTimeRange.
    return t.year >= 2000 && t.year <= 2255;
}

void FreeTags(ScalarRecord& s) {
    for (int t = 0; t < kTagSlots; ++t) {
        s.tagPosition[t] = kFreeTagPosition;
        s.tagValue[t] = -1.0f;
        WriteRawText(s.tagName[t], kNameSize, "--------");
        std::memset(s.tagDescription[t], 0, kDescriptionSize);
    }
}

// The records of the new data sets, back to back per table.
struct Batch {
    // Raw record bytes, one vector per table. Index k of dataTimes and made belongs to the k-th
    // record in data, which Write relies on when it reorders them.
    std::vector<uint8_t> data, scalars, arrays;
    std::vector<int64_t> dataTimes;  // of each data record, for their order
    std::vector<ImportedDataSet> made;
    template <typename T>
    static void Add(std::vector<uint8_t>& to, const T& record) {
        // The record's bytes are copied as they lie in memory, so T must be one of the
        // fixed-layout table records.
        const auto* p = reinterpret_cast<const uint8_t*>(&record);
        to.insert(to.end(), p, p + sizeof record);
    }
};

// Where the new data sets go and what they start from.
struct Target {
    Glid glid = 0;
    uint16_t unit = kFreeDataUnit, point = kNoId, measure = kNoId;
    uint32_t measureIndex = 0;  // 0 for free data
    // FindTarget sizes this to 0x10000; NextId must not run before that.
    std::vector<bool> taken;    // data set IDs held by records, live or deleted
    // Takes and marks the lowest free ID from 1 to 0xFFFE, so successive calls in one import never
    // repeat an ID. A result of 0 means none is left, and callers refuse with kImportNoIds.
    uint16_t NextId() {
        for (uint32_t id = 1; id < 0xFFFF; ++id)
            if (!taken[id]) {
                taken[id] = true;
                return static_cast<uint16_t>(id);
            }
        return 0;
    }
};

std::optional<std::string> FindTarget(CTandrelDoc& doc, const ImportRequest& request,
                                      Target& target) {
    target.glid = doc.glid();
    if (!request.toFree) {
        target.unit = request.unit;
        target.point = request.point;
        target.measure = request.measure;
        // The indexed lookup finds only a measure filed under the database's own GLID.
        target.measureIndex =
            doc.Find(Table::Measure, target.glid, {request.unit, request.point, request.measure});
        // A train made on the instrument keeps the instrument's GLID, and so
        // do its measures and their data sets.
        CTableFile& measures = doc.table(Table::Measure);
        // The scan stops at the first live record with the same unit, point and measure IDs,
        // whatever its GLID, and takes that GLID for the new data sets.
        for (uint32_t i = 1; !target.measureIndex && i < measures.count(); ++i) {
            const auto* h = measures.Get<RecordHeader>(i);
            if (h && h->valid && h->slot[0] == request.unit && h->slot[1] == request.point &&
                h->id == request.measure) {
                target.measureIndex = i;
                target.glid = h->glid;
            }
        }
        if (!target.measureIndex)
            return FormatText(S(str::kImportNoMeasure).c_str(), unsigned{request.unit},
                              unsigned{request.point}, unsigned{request.measure});
    }
    target.taken.assign(0x10000, false);
    ObjectKey key;
    key.glid = target.glid;
    key.ids[0] = target.unit;
    key.ids[1] = target.point;
    key.ids[2] = target.measure;
    CTableFile& data = doc.table(Table::Data);
    if (request.toFree) {
        // Free data sets uploaded from the instrument carry its GLID, not the
        // database's; their IDs are kept clear of all the same.
        for (uint32_t i = 1; i < data.count(); ++i) {
            const auto* h = data.Get<RecordHeader>(i);
            // Deleted records count too, since valid is not looked at, so a free data set's ID is
            // never reused.
            if (h && h->slot[0] == kFreeDataUnit) target.taken[h->id] = true;
        }
    } else {
        // Only the data sets filed under this GLID, unit, point and measure are looked at; the
        // fourth ID of their index key is the data set ID.
        data.ForEachInGroup(
            3, key, [&](uint32_t i) { target.taken[data.GetIndexEntry(i)->ids[3]] = true; });
    }
    return std::nullopt;
}

DataRecord DataImage(const Target& t, uint16_t id, const RecordStamp& stamp, uint8_t status) {
    DataRecord d{};
    d.hdr.valid = 1;
    d.hdr.status = status;
    d.hdr.qualifier = kChannelA;
    d.hdr.id = id;
    d.hdr.glid = t.glid;
    d.hdr.slot[0] = t.unit;
    d.hdr.slot[1] = t.point;
    d.hdr.slot[2] = t.measure;
    // slot[3] stays kNoId, so the record sits at the data set level of the key; every value the
    // import does not give is set to NotSet below.
    d.hdr.slot[3] = kNoId;
    d.setDisplayFlags(kDisplayFlagsUploaded);
    d.hdr.stamp = stamp;
    d.linkedPoint = d.linkedMeasure = d.linkedDataSet = kNoId;
    d.channelA = 1;
    d.temperatureA = d.temperatureB = NotSet();
    for (auto& r : d.result)
        for (float& v : r.value) v = NotSet();
    return d;
}

ScalarRecord ScalarImage(const DataRecord& d, const ScalarValues& values, float rpm, float scale) {
    ScalarRecord s{};
    s.hdr.valid = 1;
    s.hdr.status = d.hdr.status;
    s.hdr.qualifier = kChannelA;
    // ID 1 gives one scalar record per data set, which is filed under its data set through
    // slot[3].
    s.hdr.id = 1;
    s.hdr.glid = d.hdr.glid;
    s.hdr.slot[0] = d.hdr.slot[0];
    s.hdr.slot[1] = d.hdr.slot[1];
    s.hdr.slot[2] = d.hdr.slot[2];
    s.hdr.slot[3] = d.hdr.id;
    s.hdr.slot[4] = kNoId;
    s.hdr.stamp = d.hdr.stamp;
    s.characteristicPosition = NotSet();
    s.rotationSpeed = rpm;
    s.values = values;
    s.scale = scale;
    s.scale2 = NotSet();
    FreeTags(s);
    return s;
}

void SyncFile(const std::string& path) {
    // The file is opened only to fsync it. Any failure is ignored, so a file that cannot be synced
    // does not fail the import.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Room, then the appends: arrays, scalars, data sets (in order of time).
ImportResult Write(CTandrelDoc& doc, const ImportRequest& request, Batch& batch,
                   const Target& target) {
    const size_t dataCount = batch.data.size() / sizeof(DataRecord);
    // The data sets in order of recording time, so that the table stays sorted
    // when none is older than the newest stored.
    std::vector<size_t> order(dataCount);
    std::iota(order.begin(), order.end(), size_t{0});
    // The stable sort keeps equal times in the order they were built: times {5, 3, 5} give order
    // {1, 0, 2}.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return batch.dataTimes[a] < batch.dataTimes[b]; });
    std::vector<uint8_t> sorted(batch.data.size());
    std::vector<ImportedDataSet> made(dataCount);
    for (size_t k = 0; k < dataCount; ++k) {
        std::memcpy(sorted.data() + k * sizeof(DataRecord),
                    batch.data.data() + order[k] * sizeof(DataRecord), sizeof(DataRecord));
        // made is permuted with the records, so each entry still names the data set at the same
        // position. The array and scalar records stay as built.
        made[k] = batch.made[order[k]];
    }
    batch.data.swap(sorted);

    struct Step {
        Table table;
        const std::vector<uint8_t>& images;
        size_t size;
    };
    const Step steps[] = {{Table::Array, batch.arrays, sizeof(ArrayRecord)},
                          {Table::Scalar, batch.scalars, sizeof(ScalarRecord)},
                          {Table::Data, batch.data, sizeof(DataRecord)}};
    UploadSpace space;
    std::vector<UploadSpace::Want> wants;
    for (const Step& s : steps) {
        if (s.images.empty()) continue;
        const std::string& path = doc.tableFileName(s.table);
        // Room is asked for each table file and for its index, one IndexEntry per record.
        wants.push_back({path, s.images.size(), false});
        wants.push_back({path + "_index", s.images.size() / s.size * sizeof(IndexEntry), true});
    }
    std::string where;
    int error = 0;
    // Nothing has been appended yet when this fails; where names the file and error its errno.
    if (!space.Reserve(wants, where, error))
        return Refused(request, FormatText(S(str::kImportNoRoom).c_str(), where.c_str(),
                                           std::strerror(error)));
    for (const Step& s : steps) {
        const uint32_t n = static_cast<uint32_t>(s.images.size() / s.size);
        if (n == 0) continue;
        CTableFile& t = doc.table(s.table);
        // A failed append may come after earlier tables were already appended, so the document is
        // marked modified on failure as well.
        if (!t.AppendRecords(s.images.data(), n, true)) {
            space.Release();
            ImportResult r = Refused(
                request, FormatText(S(str::kImportWriteFailed).c_str(), t.lastError().c_str()));
            doc.SetModified();
            return r;
        }
        doc.SetModified();
    }
    std::string unsorted;
    // The sort works over the whole data table; any text it returns is passed on as a note.
    SortDataSetsByTime(doc, {}, &unsorted);
    // Free data has measureIndex 0 and no measure to recount.
    if (target.measureIndex) {
        doc.RecountMeasure(target.measureIndex);
        RollUpMeasure(doc, target.measureIndex);
    }
    // All three table files are synced even when nothing went into one of them. So are the
    // measure, point and unit tables, since the recount and roll-up can change them.
    for (const Step& s : steps) SyncFile(doc.tableFileName(s.table));
    for (Table t : {Table::Measure, Table::Point, Table::Unit}) SyncFile(doc.tableFileName(t));
    space.Release();
    doc.Log(kImportLogLine, 1);
    ImportResult r;
    r.ok = true;
    r.made = std::move(made);
    if (!unsorted.empty()) r.notes.push_back(unsorted);
    return r;
}

}  // namespace

// Cuts greedily: each piece is the longest halving of kLongestWaveform that still fits. A count of
// 1.5 × kLongestWaveform gives one piece of kLongestWaveform and one of half of it. Whatever
// remains under kShortestWaveform is left over, and fewer samples than that give no piece at all.
std::vector<uint32_t> WaveformPieces(size_t samples) {
    std::vector<uint32_t> pieces;
    while (samples >= kShortestWaveform) {
        uint32_t length = kLongestWaveform;
        while (length > samples) length >>= 1;
        pieces.push_back(length);
        samples -= length;
    }
    return pieces;
}

ImportFormat DetectFormat(const std::string& path, std::span<const uint8_t> head) {
    // The extension decides first, in any letter case. The content, and only up to its first 128
    // bytes, is looked at only when the extension names no known format.
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".uff" || ext == ".unv" || ext == ".uf") return ImportFormat::Uff;
    if (ext == ".csv" || ext == ".txt") return ImportFormat::Csv;
    if (ext == ".wav") return ImportFormat::Wav;
    if (ext == ".mat") return ImportFormat::Mat;
    const std::string_view text(reinterpret_cast<const char*>(head.data()),
                                std::min<size_t>(head.size(), 128));
    if (text.substr(0, 4) == "RIFF" || text.substr(0, 4) == "RF64") return ImportFormat::Wav;
    if (text.substr(0, 6) == "MATLAB") return ImportFormat::Mat;
    const size_t first = text.find_first_not_of(" \t\r\n");
    // A text that begins with "-1" after any blanks and line ends.
    if (first != std::string_view::npos && text.substr(first, 2) == "-1") return ImportFormat::Uff;
    return ImportFormat::Unknown;
}

ImportResult ImportWaveforms(CTandrelDoc& doc, const ImportRequest& request,
                             const ImportedFile& file) {
    Target target;
    if (auto problem = FindTarget(doc, request, target)) return Refused(request, *problem);
    const MeasureRecord* measure =
        target.measureIndex ? doc.table(Table::Measure).Get<MeasureRecord>(target.measureIndex)
                            : nullptr;
    // A measure must record waveforms, with a range type up to kRangeTimeDomain; free data has no
    // measure and passes.
    if (measure && (measure->descriptor.measureType != kMeasureWaveform ||
                    measure->descriptor.rangeType > kRangeTimeDomain))
        return Refused(request, S(str::kImportNotWaveformMeasure));
    const int64_t start = request.start ? *request.start : FileTime(request.path);
    if (!StampFits(start)) return Refused(request, S(str::kImportTimeRange));

    Batch batch;
    ImportResult notesOnly;
    for (const ImportedChannel& ch : file.channels) {
        const std::string channelName = ch.name.empty() ? FileName(request.path) : ch.name;
        const auto refuse = [&](const std::string& what) {
            return Refused(request, "'" + channelName + "': " + what);
        };
        const std::string unitText = !ch.unit.empty() ? ch.unit : request.unitText;
        // A file that names no unit gets none by guess: values in g taken as
        // m/s² would be off tenfold.
        if (unitText.empty()) return refuse(S(str::kImportNoUnit));
        const std::optional<ValueUnit> unit = ParseValueUnit(unitText);
        if (!unit) return refuse(FormatText(S(str::kImportUnknownUnit).c_str(), unitText.c_str()));
        if (measure && measure->descriptor.quantity != unit->quantity)
            return refuse(FormatText(S(str::kImportOtherQuantity).c_str(), unitText.c_str()));
        const double rate = ch.rate > 0 ? ch.rate : request.rate;
        // Written as !(rate > 0) so that NaN is refused too.
        if (!(rate > 0) || !std::isfinite(rate)) return refuse(S(str::kImportNoRate));
        const double rpm = ch.rpm > 0 ? ch.rpm : request.rpm;
        // No piece means fewer than kShortestWaveform values, and then the whole import is
        // refused.
        const auto pieces = WaveformPieces(ch.values.size());
        if (pieces.empty())
            return refuse(FormatText(S(str::kImportTooFewValues).c_str(),
                                     static_cast<unsigned>(ch.values.size()), kShortestWaveform));

        size_t from = 0;
        int64_t previous = 0;
        for (size_t p = 0; p < pieces.size(); ++p) {
            const uint32_t length = pieces[p];
            // Stamps continue with the recording, one second apart at least.
            int64_t when =
                start + static_cast<int64_t>(std::floor(static_cast<double>(from) / rate));
            // when is the whole second of the piece's first sample. At 1000 samples per second, a
            // piece starting at sample 2048 gets start + 2; at 100000 per second it gets start
            // again and is moved to previous + 1.
            if (p > 0 && when <= previous) when = previous + 1;
            previous = when;
            if (!StampFits(when)) return refuse(S(str::kImportTimeRange));

            std::vector<double> x(length);
            double peak = 0.0, energy = 0.0;
            for (uint32_t k = 0; k < length; ++k) {
                x[k] = ch.values[from + k] * unit->toStored;
                peak = std::max(peak, std::fabs(x[k]));
                energy += x[k] * x[k];
            }
            if (!std::isfinite(peak) || peak > 1e30) return refuse(S(str::kImportTooLoud));
            // The scale makes the peak 32767 in the samples. A peak of 3.2767 gives a scale of
            // 0.0001, so a value of 1.0 is stored as 10000; an all-zero piece keeps scale 1.
            const float scale = peak > 0.0 ? static_cast<float>(peak / 32767.0) : 1.0f;

            AcquisitionDescriptor d{};
            if (measure) {
                d = measure->descriptor;
            } else {
                // Free data has no measure to copy, so a single-shot time-domain waveform
                // descriptor is made, with param2 at half the sample rate.
                d.mode = kModeSingle;
                d.characteristicEnd = 3000.0f;
                d.characteristicPoints = 100;
                d.measureType = kMeasureWaveform;
                d.quantity = unit->quantity;
                d.rangeType = kRangeTimeDomain;
                d.window = 0;
                d.param1 = 0.0f;
                d.param2 = static_cast<float>(rate / 2.0);
            }
            // For a length that is kShortestWaveform times a power of two, countr_zero gives that
            // power: four times kShortestWaveform gives 2.
            d.resolution = static_cast<uint8_t>(std::countr_zero(length / kShortestWaveform));
            // The time from the first to the last sample, in milliseconds: 1024 samples at 1024
            // per second give 1023 / 1024 × 1000 ≈ 999.02.
            d.param3 = static_cast<float>((length - 1) / rate * 1000.0);

            ScalarValues values;
            for (float& v : values.value) v = NotSet();
            // RMS times √2, which is the peak of a sine with that RMS: a sine of amplitude A gives
            // A.
            values.value[0] = static_cast<float>(std::sqrt(2.0 * energy / length));
            // Only a piece for a measure gets a status from EvaluateDataStatus; free data is
            // marked not defined.
            const uint8_t status =
                measure ? static_cast<uint8_t>(EvaluateDataStatus(values, *measure, doc.settings()))
                        : static_cast<uint8_t>(kStatusNotDefined);
            // Running out of IDs refuses the whole import, and nothing has been written yet, since
            // Write comes last.
            const uint16_t id = target.NextId();
            if (!id) return refuse(S(str::kImportNoIds));
            DataRecord data = DataImage(target, id, StampFromTime(FromEpochSeconds(when)), status);
            data.descriptor = d;
            if (measure) {
                std::memcpy(data.description, measure->description, kDescriptionSize);
                std::memcpy(data.units, measure->units, kUnitsSize);
            } else {
                // The file and channel names are converted to the code page and cut one byte short
                // of the field.
                WriteRawText(data.description, kDescriptionSize,
                             cp1251::FromUtf8Lossy(FileName(request.path) + " " + channelName)
                                 .substr(0, kDescriptionSize - 1));
                WriteRawText(data.units, kUnitsSize, UnitsTextOf(unit->quantity));
            }
            data.result[0] = values;
            const ScalarRecord scalar =
                ScalarImage(data, values, rpm > 0 ? static_cast<float>(rpm) : NotSet(), scale);
            // One array record per kSamplesPerArray samples; its header is the scalar's, with ID b
            // + 1 and block number b.
            for (uint32_t b = 0; b < length / kSamplesPerArray; ++b) {
                ArrayRecord a{};
                a.hdr = scalar.hdr;
                a.hdr.status = 0;
                a.hdr.id = static_cast<uint16_t>(b + 1);
                a.hdr.slot[4] = kNoId;
                a.setBlockNumber(static_cast<int32_t>(b));
                for (int k = 0; k < kSamplesPerArray; ++k) {
                    // Each sample is rounded to the nearest step of scale and held within ±32767.
                    const double q = std::round(x[b * kSamplesPerArray + k] / scale);
                    a.samples[k] = static_cast<int16_t>(std::clamp(q, -32767.0, 32767.0));
                }
                Batch::Add(batch.arrays, a);
            }
            Batch::Add(batch.scalars, scalar);
            Batch::Add(batch.data, data);
            batch.dataTimes.push_back(when);
            batch.made.push_back({target.unit, target.point, target.measure, id});
            from += length;
        }
        // Samples after the last piece are not stored; a note counts them.
        if (from < ch.values.size())
            notesOnly.notes.push_back(FormatText(S(str::kImportLeftOver).c_str(),
                                                 static_cast<unsigned>(ch.values.size() - from),
                                                 channelName.c_str()));
    }
    // Reached only when there is no channel at all, since a channel that gives no piece is refused
    // above.
    if (batch.made.empty())
        return Refused(request,
                       FormatText(S(str::kImportTooFewValues).c_str(), 0u, kShortestWaveform));
    ImportResult r = Write(doc, request, batch, target);
    // The notes from reading come before those of Write, also when Write refused.
    r.notes.insert(r.notes.begin(), notesOnly.notes.begin(), notesOnly.notes.end());
    return r;
}

ImportResult ImportTrend(CTandrelDoc& doc, const ImportRequest& request,
                         const std::vector<TrendRow>& rows) {
    // A trend needs a measure of its own, and free data has none.
    if (request.toFree) return Refused(request, S(str::kImportFreeTrend));
    Target target;
    if (auto problem = FindTarget(doc, request, target)) return Refused(request, *problem);
    // toFree is false here, and FindTarget refuses when no measure is found, so measureIndex is
    // nonzero.
    const MeasureRecord measure =
        *doc.table(Table::Measure).Get<MeasureRecord>(target.measureIndex);
    if (measure.descriptor.measureType != kMeasureOverall)
        return Refused(request, S(str::kImportNotTrendMeasure));
    // Without a unit text, the values are taken as already in the stored unit.
    double factor = 1.0;
    if (!request.unitText.empty()) {
        const auto unit = ParseValueUnit(request.unitText);
        if (!unit)
            return Refused(
                request, FormatText(S(str::kImportUnknownUnit).c_str(), request.unitText.c_str()));
        if (unit->quantity != measure.descriptor.quantity)
            return Refused(request, FormatText(S(str::kImportOtherQuantity).c_str(),
                                               request.unitText.c_str()));
        factor = unit->toStored;
    }
    // The levels are as the program shows them: the units calibration is undone.
    const float shown =
        AmplitudeScale(UnitsCalibrationFor(measure.descriptor.quantity, doc.settings()));
    Batch batch;
    for (size_t k = 0; k < rows.size(); ++k) {
        // Any row out of range or too loud refuses the whole trend before anything is written.
        if (!StampFits(rows[k].time)) return Refused(request, S(str::kImportTimeRange));
        // stored = value × factor / shown: with factor 1 and shown 2, a row of 5 becomes 2.5.
        const double stored = rows[k].value * factor / shown;
        if (!std::isfinite(stored) || std::fabs(stored) > 1e30)
            return Refused(request, S(str::kImportTooLoud));
        ScalarValues values;
        for (float& v : values.value) v = NotSet();
        values.value[0] = static_cast<float>(stored);
        const uint16_t id = target.NextId();
        if (!id) return Refused(request, S(str::kImportNoIds));
        DataRecord data = DataImage(target, id, StampFromTime(FromEpochSeconds(rows[k].time)),
                                    EvaluateDataStatus(values, measure, doc.settings()));
        data.descriptor = measure.descriptor;
        std::memcpy(data.description, measure.description, kDescriptionSize);
        std::memcpy(data.units, measure.units, kUnitsSize);
        data.result[0] = values;
        const ScalarRecord scalar = ScalarImage(
            data, values, request.rpm > 0 ? static_cast<float>(request.rpm) : NotSet(), NotSet());
        Batch::Add(batch.scalars, scalar);
        Batch::Add(batch.data, data);
        batch.dataTimes.push_back(rows[k].time);
        batch.made.push_back({target.unit, target.point, target.measure, id});
    }
    return Write(doc, request, batch, target);
}

ImportResult ImportRecordings(CTandrelDoc& doc, const ImportRequest& request) {
    // The bytes, read through a descriptor that follows no symbolic link
    // planted in the last step and takes only a regular file.
    std::vector<uint8_t> bytes;
    {
        // O_NOFOLLOW fails on a link in the last component, and fstat checks the opened file
        // itself; a file that opens but is not regular is reported as EINVAL.
        const int fd = ::open(request.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            const int e = fd < 0 ? errno : EINVAL;
            if (fd >= 0) ::close(fd);
            return Refused(request,
                           FormatText(S(str::kImportCannotRead).c_str(), std::strerror(e)));
        }
        // The buffer is sized from fstat. Reading stops at the end or at an error, and the buffer
        // is cut to what came, so a file that shrank meanwhile gives fewer bytes rather than
        // zeros.
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        ::close(fd);
        bytes.resize(got);
    }
    ImportRequest req = request;
    if (!req.start) req.start = FileTime(request.path);
    if (request.trend) {
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        const TrendReadResult rows = ReadTrendCsv(text, *req.start);
        if (!rows.ok()) return Refused(request, rows.error);
        return ImportTrend(doc, req, rows.rows);
    }
    ReadResult read;
    switch (DetectFormat(request.path, bytes)) {
        case ImportFormat::Uff:
            read = ReadUff58(bytes);
            break;
        case ImportFormat::Csv:
            read = ReadCsvWaveform(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            break;
        case ImportFormat::Wav:
            read = ReadWav(bytes);
            break;
        case ImportFormat::Mat:
            // The MATLAB reader is given the path and the variable name, not the bytes read above.
            read = ReadMat(request.path, request.variable);
            break;
        case ImportFormat::Unknown:
            read.error = S(str::kImportUnknownFormat);
            break;
    }
    if (!read.ok()) return Refused(request, read.error);
    return ImportWaveforms(doc, req, read.file);
}

}  // namespace tandrel
