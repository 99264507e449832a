#include "analysis/BearingFaults.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <stdexcept>
#include <system_error>

#include "platform/FileIo.h"
#include "storage/RecordText.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {
namespace {

constexpr const char* kFileHeader = "# unit point elements ball_mm pitch_mm angle_deg\n";
constexpr int kMaxElements = 1000;

std::string Number(double v) {
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, r.ptr);
}

template <typename T>
bool ParseField(std::string_view field, T& value) {
    const auto [p, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    return ec == std::errc() && p == field.data() + field.size();
}

std::optional<PointBearing> ParseLine(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
        if (j > i) fields.push_back(line.substr(i, j - i));
        i = j;
    }
    if (fields.size() != 6) return std::nullopt;
    PointBearing b;
    if (!ParseField(fields[0], b.unit) || !ParseField(fields[1], b.point) ||
        !ParseField(fields[2], b.geometry.rollingElements) ||
        !ParseField(fields[3], b.geometry.ballDiameter) ||
        !ParseField(fields[4], b.geometry.pitchDiameter) ||
        !ParseField(fields[5], b.geometry.contactAngleDeg))
        return std::nullopt;
    if (!CheckBearingGeometry(b.geometry).empty()) return std::nullopt;
    return b;
}

using BearingMap = std::map<std::pair<uint16_t, uint16_t>, BearingGeometry>;

BearingMap LoadMap(const std::string& dbPath) {
    BearingMap map;
    for (const PointBearing& b : LoadBearings(dbPath)) map[{b.unit, b.point}] = b.geometry;
    return map;
}

bool StoreMap(const std::string& dbPath, const BearingMap& map, std::string* error) {
    std::string text = kFileHeader;
    for (const auto& [key, g] : map) {
        text += std::to_string(key.first) + ' ' + std::to_string(key.second) + ' ' +
                std::to_string(g.rollingElements) + ' ' + Number(g.ballDiameter) + ' ' +
                Number(g.pitchDiameter) + ' ' + Number(g.contactAngleDeg) + '\n';
    }
    const std::string path = BearingsFilePath(dbPath);
    int code = 0;
    if (ReplaceFileContents(path, text.data(), text.size(), &code)) return true;
    if (error)
        *error = FormatText(LoadString(str::kCannotWriteFile).c_str(), path.c_str(),
                            std::generic_category().message(code).c_str());
    return false;
}

}  // namespace

std::string CheckBearingGeometry(const BearingGeometry& g) {
    if (g.rollingElements < 1 || g.rollingElements > kMaxElements)
        return LoadString(str::kBearingBadElements);
    if (!(g.ballDiameter > 0) || !std::isfinite(g.ballDiameter))
        return LoadString(str::kBearingBadBall);
    if (!(g.pitchDiameter > g.ballDiameter) || !std::isfinite(g.pitchDiameter))
        return LoadString(str::kBearingBadPitch);
    if (!(g.contactAngleDeg >= 0 && g.contactAngleDeg <= 90))
        return LoadString(str::kBearingBadAngle);
    return {};
}

BearingFrequencies BearingFaultFrequencies(const BearingGeometry& g, double shaftHz) {
    if (const std::string why = CheckBearingGeometry(g); !why.empty())
        throw std::invalid_argument(why);
    if (!(shaftHz >= 0) || !std::isfinite(shaftHz))
        throw std::invalid_argument(LoadString(str::kBearingBadSpeed));
    const double ratio =
        g.ballDiameter / g.pitchDiameter * std::cos(g.contactAngleDeg * std::numbers::pi / 180.0);
    const double n = g.rollingElements;
    BearingFrequencies f;
    f.ftf = shaftHz / 2.0 * (1.0 - ratio);
    f.bpfo = n * f.ftf;
    f.bpfi = n * shaftHz / 2.0 * (1.0 + ratio);
    f.bsf = g.pitchDiameter / (2.0 * g.ballDiameter) * shaftHz * (1.0 - ratio * ratio);
    return f;
}

std::string BearingsFilePath(const std::string& dbPath) {
    std::string base = dbPath;
    if (base.size() >= 4 && base[base.size() - 4] == '.') {
        std::string ext = base.substr(base.size() - 3);
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (ext == "tdf") base.resize(base.size() - 4);
    }
    return base + ".bearings";
}

std::vector<PointBearing> LoadBearings(const std::string& dbPath) {
    if (dbPath.empty()) return {};
    std::ifstream in(BearingsFilePath(dbPath), std::ios::binary);
    std::vector<PointBearing> list;
    if (!in) return list;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::optional<PointBearing> b = ParseLine(line);
        if (!b) continue;
        // A later line for the same point wins, as a hand edit appended last would.
        auto same = std::find_if(list.begin(), list.end(), [&](const PointBearing& o) {
            return o.unit == b->unit && o.point == b->point;
        });
        if (same != list.end())
            *same = *b;
        else
            list.push_back(*b);
    }
    return list;
}

bool SaveBearing(const std::string& dbPath, uint16_t unit, uint16_t point, const BearingGeometry& g,
                 std::string* error) {
    if (std::string why = CheckBearingGeometry(g); !why.empty()) {
        if (error) *error = std::move(why);
        return false;
    }
    if (dbPath.empty()) {
        // A database that was never saved has no place beside it yet.
        if (error) *error = LoadString(str::kBearingNeedsSavedDb);
        return false;
    }
    BearingMap map = LoadMap(dbPath);
    map[{unit, point}] = g;
    return StoreMap(dbPath, map, error);
}

bool RemoveBearing(const std::string& dbPath, uint16_t unit, uint16_t point, std::string* error) {
    if (dbPath.empty()) return true;
    BearingMap map = LoadMap(dbPath);
    if (map.erase({unit, point}) == 0) return true;
    return StoreMap(dbPath, map, error);
}

std::optional<BearingGeometry> FindBearing(const std::string& dbPath, uint16_t unit,
                                           uint16_t point) {
    for (const PointBearing& b : LoadBearings(dbPath))
        if (b.unit == unit && b.point == point) return b.geometry;
    return std::nullopt;
}

double RunningSpeedHz(const AnalysisItem& item, const std::string& description) {
    if (item.speed > 0 && std::isfinite(item.speed)) return item.speed / 60.0;
    return RunningSpeedFromText(description) / 60.0;
}

std::vector<MarkerFamily> BearingMarkerFamilies(const BearingFrequencies& f, double maxX,
                                                int harmonics) {
    const double base[4] = {f.bpfo, f.bpfi, f.bsf, f.ftf};
    // 0x00BBGGRR: red, blue, orange, violet. None is a colour that a curve is
    // drawn in by default (channel lines, comparison positions), so a marker
    // is never read as part of a recording.
    const uint32_t colours[4] = {0x0000C0, 0xC00000, 0x0080FF, 0xFF0080};
    std::vector<MarkerFamily> families;
    for (int i = 0; i < 4; ++i) {
        if (!(base[i] > 0)) continue;
        MarkerFamily m;
        m.name = LoadString(str::kBpfo + static_cast<unsigned>(i));
        m.colour = colours[i];
        for (int h = 1; h <= std::max(harmonics, 1) && h * base[i] <= maxX; ++h)
            m.xs.push_back(h * base[i]);
        if (!m.xs.empty()) families.push_back(std::move(m));
    }
    return families;
}

}  // namespace tandrel
