/*
 * Simulates the instrument on a card folder: it makes an empty card, or walks the loaded routes
 * and records a data set for each assigned measure. MeasureCard stages copies of all eight card
 * tables through CardEdit and opens them into one CardTables. It then builds the visit plan once
 * with PlanWalk and replays it every round, appending data sets built from the machine model.
 * Last, it refreshes each recorded measure's summary, closes the tables and commits the changed
 * copies. Every early return happens before Commit, so only a run that reaches the end replaces
 * files on the card.
 */
#include "sim/Simulator.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "editing/DataStatus.h"
#include "instrument/CardFiles.h"
#include "platform/FileIo.h"
#include "sim/SimCard.h"
#include "storage/FloatValue.h"
#include "storage/RecordText.h"
#include "storage/TableFile.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {

using namespace sim_detail;

namespace {

namespace fs = std::filesystem;

// GLOBALS.DAT as the stand-in writes it: a name, a serial number and a
// firmware version; the program itself never reads it.
constexpr char kGlobalsName[] = "ARVEN-2";
constexpr uint32_t kDefaultSerial = 21507;
// The serial takes four bytes from offset 8 and the firmware two bytes from offset 12, both copied
// by memcpy in host byte order; InstrumentGlid reads the serial back from the same offset.
constexpr size_t kSerialOffset = 8;
constexpr size_t kFirmwareOffset = 12;
constexpr uint16_t kFirmware = 0x0203;

// InstrumentGlid ORs this with the 32-bit serial, so the serial fills the low bits and nothing
// lies between it and bit 63.
constexpr Glid kInstrumentBit = 0x8000000000000000ull;

// Succeeds only when from_chars consumes exactly width characters: "08" with width 2 gives 8,
// while "8:" fails because parsing stops early. The caller must make sure that at + width lies
// inside text.
bool ParseField(std::string_view text, size_t at, size_t width, int& value) {
    const char* b = text.data() + at;
    const auto [p, ec] = std::from_chars(b, b + width, value);
    return ec == std::errc() && p == b + width;
}

std::string Why(const std::error_code& ec) {
    return ec.message();
}

// The shaft speed at a point: the point's description, else the unit's
// name or description, else the default.
double SpeedAt(const PointRecord& point, const UnitRecord& unit) {
    // The texts are tried in this order: point description, point name, unit description, unit
    // name. The first one from which RunningSpeedFromText gets a positive speed wins, so a zero or
    // negative result counts as no speed.
    for (const std::string& text : {FieldText(point.description, sizeof point.description),
                                    FieldText(point.name, sizeof point.name),
                                    FieldText(unit.description, sizeof unit.description),
                                    FieldText(unit.name, sizeof unit.name)})
        if (const double rpm = RunningSpeedFromText(text); rpm > 0.0) return rpm;
    return kDefaultRpm;
}

// One measure taken along a route: record indexes in the card files.
struct Visit {
    uint32_t route;
    uint32_t measure;
    uint32_t point;
    // route is an index into the routes table, measure into measures, point into points and unit
    // into the trains table that holds UnitRecord entries.
    uint32_t unit;
};

// One open table per card file; OpenAll fills every member and CloseAll closes every member.
struct CardTables {
    CTableFile trains, routes, assignments, measures, points, data, scalars, arrays;
};

// Visits come out route by route in table order, and within a route in the order of its assignment
// group. routesWalked counts only routes that produced at least one visit. The same plan is
// replayed unchanged in every round.
std::vector<Visit> PlanWalk(CardTables& t, unsigned& routesWalked) {
    std::vector<Visit> plan;
    routesWalked = 0;
    for (uint32_t r = 0; r < t.routes.count(); ++r) {
        const auto* route = t.routes.Get<RouteRecord>(r);
        if (!route || !route->hdr.valid) continue;
        ObjectKey key;
        key.glid = route->hdr.glid;
        key.ids[0] = route->hdr.slot[0];
        key.ids[1] = route->hdr.id;
        bool walked = false;
        // A route's assignments are grouped under its GLID, first slot and ID.
        t.assignments.ForEachInGroup(2, key, [&](uint32_t a) {
            const auto* as = t.assignments.Get<MeasureInRouteRecord>(a);
            if (!as || !as->hdr.valid) return;
            ObjectKey mk;
            mk.glid = as->measureGlid;
            mk.ids[0] = as->measureUnit;
            mk.ids[1] = as->measurePoint;
            mk.ids[2] = as->measureId;
            // One key built from the assignment is searched in three tables, each with its own
            // index number.
            const uint32_t m = t.measures.FindRecord(2, 0, nullptr, mk);
            const uint32_t p = t.points.FindRecord(1, 0, nullptr, mk);
            const uint32_t u = t.trains.FindRecord(0, 0, nullptr, mk);
            // An assignment whose measure, point or unit cannot be found is dropped without a
            // warning.
            if (m == kNotFound || p == kNotFound || u == kNotFound) return;
            plan.push_back({r, m, p, u});
            walked = true;
        });
        if (walked) ++routesWalked;
    }
    return plan;
}

bool OpenAll(CardEdit& edit, CardTables& t, SimOutcome& out, const std::string& root) {
    const std::pair<CTableFile*, CardFile> tables[] = {
        {&t.trains, CardFile::Trains},
        {&t.routes, CardFile::Routes},
        {&t.assignments, CardFile::RouteMeasures},
        {&t.measures, CardFile::Measures},
        {&t.points, CardFile::Points},
        {&t.data, CardFile::Data},
        {&t.scalars, CardFile::Scalars},
        {&t.arrays, CardFile::Arrays},
    };
    for (const auto& [table, file] : tables) {
        const std::string path = edit.Stage(CardSpec(file).name);
        // Stage returns the path of the working copy, or an empty string when the copy could not
        // be made. The loop stops at the first table that fails, and tables opened before it stay
        // open.
        if (path.empty() || !OpenCardTable(*table, path, file)) {
            const std::string reason = path.empty() ? "copy failed" : table->lastError();
            out.message = FormatText(LoadString(str::kSimCardWriteFailed).c_str(), root.c_str(),
                                     reason.c_str());
            return false;
        }
    }
    return true;
}

// What the instrument keeps about a measure once it has recorded it: how
// many data sets it holds, the time and status of the newest.
void UpdateMeasure(CardTables& t, uint32_t index) {
    // The measure's data sets are grouped under its GLID, both parent slots and its ID, which is
    // the same key AppendDataSet gives a new data set's header.
    auto* m = t.measures.Get<MeasureRecord>(index);
    ObjectKey key;
    key.glid = m->hdr.glid;
    key.ids[0] = m->hdr.slot[0];
    key.ids[1] = m->hdr.slot[1];
    key.ids[2] = m->hdr.id;
    unsigned count = 0;
    int64_t newest = INT64_MIN;
    t.data.ForEachInGroup(3, key, [&](uint32_t i) {
        const auto* h = t.data.Get<RecordHeader>(i);
        if (!h || !h->valid) return;
        ++count;
        const int64_t when = SecondsOf(h->stamp);
        // Only a strictly older stamp is passed over, so among data sets with equal times the last
        // one visited supplies the stamp and status.
        if (when < newest) return;
        newest = when;
        m = t.measures.Get<MeasureRecord>(index);
        std::memcpy(m->newestScalarTime, &h->stamp, sizeof h->stamp);
        // The eighth byte is forced to zero whatever the copied stamp held there.
        m->newestScalarTime[7] = 0;
        m->hdr.status = h->status;
    });
    // The count is cut to 16 bits, so 65,536 data sets would store 0.
    t.measures.Get<MeasureRecord>(index)->dataSetCount = static_cast<uint16_t>(count);
}

void CloseAll(CardTables& t) {
    for (CTableFile* table : {&t.trains, &t.routes, &t.assignments, &t.measures, &t.points, &t.data,
                              &t.scalars, &t.arrays})
        table->Close();
}

}  // namespace

std::optional<int64_t> ParseSimTime(std::string_view text) {
    // The shape is checked before any field is parsed, which keeps every ParseField call within
    // the 19 characters.
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':')
        return std::nullopt;
    int year, month, day, hour, minute, second;
    if (!ParseField(text, 0, 4, year) || !ParseField(text, 5, 2, month) ||
        !ParseField(text, 8, 2, day) || !ParseField(text, 11, 2, hour) ||
        !ParseField(text, 14, 2, minute) || !ParseField(text, 17, 2, second))
        return std::nullopt;
    if (year < 2000 || year > 2255 || month < 1 || month > 12 || hour > 23 || minute > 59 ||
        second > 59)
        return std::nullopt;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // February gets 29 days only in leap years: "2024-02-29T00:00:00" passes, and so does 2000
    // (divisible by 400). 2100 fails (divisible by 100 but not by 400).
    if (day < 1 || day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return std::nullopt;
    SystemTime t;
    t.year = static_cast<uint16_t>(year);
    t.month = static_cast<uint16_t>(month);
    t.day = static_cast<uint16_t>(day);
    t.hour = static_cast<uint16_t>(hour);
    t.minute = static_cast<uint16_t>(minute);
    t.second = static_cast<uint16_t>(second);
    return ToEpochSeconds(t);
}

int64_t DefaultSimStart() {
    // The literal is well-formed, so the optional is never empty here.
    return *ParseSimTime("2026-01-05T08:00:00");
}

Glid InstrumentGlid(const std::string& root) {
    uint32_t serial = kDefaultSerial;
    const auto bytes = [&] {
        std::string content(kCardGlobalsSize, '\0');
        FILE* f = std::fopen(CardPath(root, kCardGlobalsFile).c_str(), "rb");
        if (!f) return std::string();
        // A missing file yields an empty string; a short file keeps only the bytes actually read.
        content.resize(std::fread(content.data(), 1, content.size(), f));
        std::fclose(f);
        return content;
    }();
    // The serial is used only when at least 12 bytes were read and they start with the globals
    // name; otherwise kDefaultSerial stays.
    if (bytes.size() >= kSerialOffset + 4 &&
        bytes.compare(0, sizeof kGlobalsName - 1, kGlobalsName) == 0)
        std::memcpy(&serial, bytes.data() + kSerialOffset, 4);
    return kInstrumentBit | serial;
}

SimOutcome MakeEmptyCard(const std::string& folder) {
    SimOutcome out;
    const std::string root = CardRoot(folder);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder)) {
        out.message = FormatText(LoadString(str::kSimFolderFailed).c_str(), folder.c_str(),
                                 (ec ? Why(ec) : std::string("not a folder")).c_str());
        return out;
    }
    // The error_code overload returns false on error, so a failed check is treated as no
    // TRAINS.DAT and creation goes ahead.
    if (fs::exists(CardPath(root, CardFile::Trains), ec)) {
        out.message = FormatText(LoadString(str::kSimCardExists).c_str(), folder.c_str());
        return out;
    }

    std::string globals(kCardGlobalsSize, '\0');
    std::memcpy(globals.data(), kGlobalsName, sizeof kGlobalsName - 1);
    std::memcpy(globals.data() + kSerialOffset, &kDefaultSerial, 4);
    std::memcpy(globals.data() + kFirmwareOffset, &kFirmware, 2);
    // Both report files start with one line: the globals name, " s/n ", the serial in decimal,
    // then CR LF.
    const std::string header =
        std::string(kGlobalsName) + " s/n " + std::to_string(kDefaultSerial) + "\r\n";

    std::vector<std::pair<std::string, std::string>> files = {
        {kCardGlobalsFile, globals},
        {kCardReportFile, header},
        {kCardDbReportFile, header},
    };
    // TRAINS.DAT last: until it is there the folder is no card.
    for (int i = kCardFileCount - 1; i >= 0; --i) files.emplace_back(CardFileSet()[i].name, "");
    for (const auto& [name, content] : files) {
        int error = 0;
        // Each file is written whole; on the first failure the loop stops and files written before
        // it remain in the folder.
        if (!ReplaceFileContents(CardPath(root, name), content.data(), content.size(), &error)) {
            out.message = FormatText(LoadString(str::kSimCardWriteFailed).c_str(), folder.c_str(),
                                     std::strerror(error));
            return out;
        }
    }
    out.ok = true;
    out.message = FormatText(LoadString(str::kSimCardMade).c_str(), folder.c_str());
    return out;
}

SimOutcome MeasureCard(const std::string& folder, const MeasureOptions& options) {
    SimOutcome out;
    const std::string root = CardRoot(folder);
    if (!CheckCard(root, out)) return out;

    CardEdit edit(root);
    CardTables t;
    if (!OpenAll(edit, t, out, root)) return out;
    // The report copy is staged beside the tables, and AppendReportLine writes to that copy rather
    // than the card's own file.
    const std::string report = edit.Stage(kCardReportFile);

    // With an empty plan nothing is recorded or committed and ok stays false.
    const std::vector<Visit> plan = PlanWalk(t, out.routes);
    if (plan.empty()) {
        out.message = LoadString(str::kSimNothingToMeasure);
        return out;
    }
    uint32_t faultUnit = kNotFound;
    std::string faultName;
    if (options.fault != FaultKind::None) {
        // The smallest unit index in the plan is the first unit in TRAINS.DAT order that has a
        // visit.
        for (const Visit& v : plan) faultUnit = std::min(faultUnit, v.unit);
        const auto* u = t.trains.Get<UnitRecord>(faultUnit);
        out.faultUnit = u->hdr.id;
        faultName = FieldText(u->name, sizeof u->name);
    }

    auto settings = std::make_unique<DbSettings>();
    std::set<uint32_t> leftOut, recorded;
    // A rounds value of 0 is treated as one round.
    const unsigned rounds = std::max(1u, options.rounds);
    for (unsigned round = 0; round < rounds; ++round) {
        // With start S, round 2 begins at S plus two weeks.
        const int64_t roundStart = options.start + static_cast<int64_t>(round) * kSimRoundSeconds;
        std::map<uint32_t, unsigned> perRoute;  // route index -> measures taken this round
        for (size_t i = 0; i < plan.size(); ++i) {
            const Visit& v = plan[i];
            const MeasureRecord m = *t.measures.Get<MeasureRecord>(v.measure);
            const PointRecord p = *t.points.Get<PointRecord>(v.point);
            const auto unit = std::make_unique<UnitRecord>(*t.trains.Get<UnitRecord>(v.unit));
            // The names are built only when a warning needs them.
            const auto path = [&] {
                return std::vector<std::string>{FieldText(unit->name, sizeof unit->name),
                                                FieldText(p.name, sizeof p.name),
                                                FieldText(m.name, sizeof m.name)};
            };
            const uint16_t parents[3] = {m.hdr.slot[0], m.hdr.slot[1], m.hdr.id};
            // An ID of 0 means no data set can be made, either because the measure cannot record
            // or because NextFreeId gave 0. The warning text tells which of the two it was.
            const uint16_t id =
                CanRecord(m.descriptor) ? t.data.NextFreeId(m.hdr.glid, parents) : 0;
            if (id == 0) {
                // leftOut makes each skipped measure warn once, although it is skipped again in
                // every round.
                if (leftOut.insert(v.measure).second) {
                    const auto names = path();
                    const unsigned text =
                        CanRecord(m.descriptor) ? str::kSimNoDataSetId : str::kSimMeasureSkipped;
                    out.warnings.push_back(FormatText(LoadString(text).c_str(), names[0].c_str(),
                                                      names[1].c_str(), names[2].c_str()));
                }
                continue;
            }

            MachineSite site;
            // The point by its unit and point IDs, not the GLID: a database
            // made anew gets another GLID and its points should read the same.
            site.identity = MixHash({m.hdr.slot[0], m.hdr.slot[1]});
            site.rpm = SpeedAt(p, *unit);
            site.direction = p.direction;
            if (v.unit == faultUnit) {
                site.fault = options.fault;
                // With 4 rounds the severity rises 0.25, 0.5, 0.75, 1.0; with a single round it is
                // full at once.
                site.severity = static_cast<double>(round + 1) / rounds;
            }
            // Seeding from seed, round and plan index makes a rerun byte-identical, but any change
            // to the plan shifts the numbers of every later visit.
            SimRandom rng(MixHash({options.seed, round, i}));
            const MachineModel machine(site, rng);
            SettingsFromUnit(unit.get(), *settings);

            std::vector<int> channels;
            if (m.channelA) channels.push_back(0);
            if (m.channelB) channels.push_back(1);
            // When the measure enables neither channel, the point's qualifier chooses one: channel
            // 1 for kChannelB, otherwise channel 0.
            if (channels.empty()) channels.push_back(p.hdr.qualifier == kChannelB ? 1 : 0);
            std::vector<RecordedChannel> results;
            for (int c : channels) {
                auto rec = RecordChannel(m.descriptor, m.averages, machine, c, rng);
                const uint8_t status =
                    EvaluateDataStatus(rec->values.value[0], rec->values.value[1], m, *settings);
                results.push_back({c, std::move(*rec), status});
            }

            DataRecord head{};
            head.hdr.id = id;
            head.hdr.glid = m.hdr.glid;
            head.hdr.slot[0] = m.hdr.slot[0];
            head.hdr.slot[1] = m.hdr.slot[1];
            head.hdr.slot[2] = m.hdr.id;
            head.hdr.slot[3] = kNoId;
            head.hdr.slot[4] = kNoId;
            head.hdr.instrumentWord = t.routes.Get<RouteRecord>(v.route)->hdr.id;
            head.instrumentCounter = 1;
            // Each text is copied at its field's full width and its last byte zeroed, so it ends
            // in a NUL even when the source fills the field.
            std::memcpy(head.designation, m.name, sizeof head.designation);
            std::memcpy(head.description, m.description, sizeof head.description);
            head.designation[sizeof head.designation - 1] = 0;
            head.description[sizeof head.description - 1] = 0;
            head.linkedPoint = head.linkedMeasure = head.linkedDataSet = kNoId;
            std::memcpy(head.units, m.units, sizeof head.units);
            head.units[sizeof head.units - 1] = 0;
            head.descriptor = m.descriptor;
            const float position =
                m.descriptor.mode == kModeSingle ? 0.0f : m.descriptor.characteristicStart;
            // i counts skipped visits too, so a skipped measure leaves a one-minute gap: visit 3
            // is stamped three minutes after the round start.
            const RecordStamp stamp =
                StampAt(roundStart + static_cast<int64_t>(i) * kSimStepSeconds);
            // The counts in out change only inside AppendDataSet, which receives it. On failure
            // they are zeroed and the function returns before Commit, so the card keeps its files.
            if (!AppendDataSet(t.data, t.scalars, t.arrays, head, results, stamp,
                               static_cast<float>(machine.rpm()), position, out)) {
                out.message = FormatText(LoadString(str::kSimCardWriteFailed).c_str(),
                                         folder.c_str(), "the card is full");
                out.dataSets = out.scalars = out.arrays = 0;
                return out;
            }
            recorded.insert(v.measure);
            ++perRoute[v.route];
        }
        // std::map orders the report lines by route index: one line per route that recorded
        // anything this round, all stamped with the round's start.
        for (const auto& [route, taken] : perRoute) {
            const auto* r = t.routes.Get<RouteRecord>(route);
            ObjectKey unitKey;
            unitKey.glid = r->hdr.glid;
            unitKey.ids[0] = r->hdr.slot[0];
            // The unit is looked up by the route's GLID and first slot; when none is found, the
            // name in the line is left empty.
            const auto* u = t.trains.Get<UnitRecord>(t.trains.FindRecord(0, 0, nullptr, unitKey));
            AppendReportLine(report, StampText(StampAt(roundStart)) + "\tRoute '" +
                                         FieldBytes(r->name, sizeof r->name) + "' of '" +
                                         (u ? FieldBytes(u->name, sizeof u->name) : "") +
                                         "': " + std::to_string(taken) + " measures recorded");
        }
    }
    if (out.dataSets == 0) {
        out.message = LoadString(str::kSimNothingToMeasure);
        return out;
    }
    // This runs once per measure after all rounds, so the count and newest stamp cover every
    // round.
    for (uint32_t index : recorded) UpdateMeasure(t, index);
    // The tables are closed before Commit moves their copies into place.
    CloseAll(t);

    std::string error;
    // Only the five files this function writes are committed; the staged copies of the other
    // tables are not put in place.
    if (!edit.Commit(
            {CardSpec(CardFile::Data).name, CardSpec(CardFile::Scalars).name,
             CardSpec(CardFile::Arrays).name, CardSpec(CardFile::Measures).name, kCardReportFile},
            error)) {
        out.message =
            FormatText(LoadString(str::kSimCardWriteFailed).c_str(), folder.c_str(), error.c_str());
        return out;
    }
    out.ok = true;
    out.message = FormatText(LoadString(str::kSimMeasured).c_str(), out.dataSets, out.routes,
                             rounds, out.scalars, out.arrays);
    if (faultUnit != kNotFound) {
        out.message += "\n" + FormatText(LoadString(str::kSimFaultApplied).c_str(),
                                         FaultKindName(options.fault), faultName.c_str());
    }
    return out;
}

}  // namespace tandrel
