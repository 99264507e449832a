/*
 * Keeps all program settings in one fixed-size block, m_block, which is read from and written to
 * the configuration file as its raw kSize bytes. Reset lays the default sizes, colours and fonts
 * over the block from the tables below. Every setter checks its index or range, writes the field
 * and calls markChanged. LoadFrom first resets and then lays the file's bytes over the defaults.
 * The settingsChanged flag travels inside the block, so LoadFrom and SaveTo set it explicitly
 * around the raw copy, and Settings() hands out one shared instance.
 */
#include "settings/ProgramSettings.h"

#include "platform/FileIo.h"
#include "platform/LockedFile.h"
#include "platform/Utf8.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace tandrel {

namespace {

constexpr const char* kFileName = "Tandrel.cfg";

// Comparison colours, one per position of a data set in a comparison.
constexpr uint32_t kCompareMainColors[kCompareColorCount] = {
    0x0000FF, 0xFF0000, 0x008000, 0x808080, 0xFF00FF, 0x808000, 0x800000,
    0x000080, 0x00FF00, 0x008080, 0x800080, 0xC0C0C0, 0xFFFF00, 0x000000,
    0xC0DCC0, 0xF0CAA6, 0xF0FBFF, 0x00FFFF, 0xFFFFFF, 0xA4A0A0};
constexpr uint32_t kCompareLinkedColors[kCompareColorCount] = {
    0x8080FF, 0xFF8080, 0x808080, 0xC7C7C7, 0xFE7FFF, 0xFEFE48, 0xFEC4C4,
    0x2B2BFD, 0xB6FFB6, 0x00C7C7, 0xFE11FE, 0xE3E3E3, 0xFFFFB6, 0x525252,
    0xE3EFE3, 0xF7E2CF, 0xF0FBFF, 0x00FFFF, 0xFFFFFF, 0xA4A0A0};

struct IndexedValue {
    int index;
    uint32_t value;
};

// Copied in order into sizes[0] onward; sizes past its end get values only from kOtherSizes.
constexpr int32_t kLeadingSizes[] = {10, 1, 2, 3, 3, 8, 1,  1, 3, 1, 8,
                                     8,  6, 5, 1, 4, 5, 80, 3, 1, 3, 4};

// Applied after kLeadingSizes, so an entry here wins if its index falls inside that range.
constexpr IndexedValue kOtherSizes[] = {
    {kSizeBorderWidth, 1}, {kSizeSidebandLineWidth, 1}, {kSizePeakThresholdLineWidth, 1}};

// Only the listed colour indices are set. Reset leaves every other entry as it was, which is zero
// in a new object because the block is value-initialized.
constexpr IndexedValue kColors[] = {
    {1, 0xC0DCC0},   {2, 0x8D4736},   {3, 0xF7BFBD},   {4, 0x8D4736},   {5, 0xB26559},
    {6, 0x0000FF},   {7, 0x008000},   {8, 0xFF0000},   {9, 0x808080},   {10, 0xC0C0C0},
    {11, 0x808080},  {12, 0x0000FF},  {13, 0x2D2D2D},  {14, 0x3C3C3C},  {15, 0x480000},
    {16, 0x808080},  {17, 0x000000},  {18, 0x004800},  {20, 0xC000FF},  {21, 0x009DC0},
    {22, 0x02B815},  {23, 0xFF6161},  {24, 0x385D82},  {25, 0xFF6196},  {26, 0x9898FD},
    {27, 0x5CD175},  {28, 0xFE90AB},  {34, 0x5BA35B},  {35, 0x8057FF},  {37, 0xE9FFFF},
    {38, 0x008080},  {39, 0x808000},  {40, 0xF0CAA6},  {41, 0xFFFF00},  {42, 0x004BC0},
    {43, 0x800080},  {44, 0xE0E4FE},  {100, 0xA048A0}, {101, 0xC0A068}, {102, 0x785420},
    {103, 0x201CE8}, {104, 0x008CE8}, {105, 0x00F0E8}, {106, 0x48B020}, {107, 0xF0FBFF}};

struct FontDefault {
    int32_t height;
    int32_t weight;
};
// Font i takes the base font's face and character set, with this height and weight.
constexpr FontDefault kFonts[] = {{-16, 400}, {-13, 400}, {-24, 700}, {-18, 400}, {-16, 400},
                                  {-12, 400}, {-12, 400}, {-11, 400}, {-10, 400}};

// The user-interface font that every default font starts from: a plain
// proportional face in the default character set.
FontDescription BaseFont() {
    FontDescription f{};
    f.charSet = 1;
    f.setFaceName("Segoe UI");
    return f;
}

}  // namespace

std::string FontDescription::faceNameUtf8() const {
    std::string out;
    // Reads UTF-16 units up to the first zero or the end of the array, so a face name that fills
    // the array without a terminator is still read.
    for (size_t i = 0; i < kFaceNameUnits && faceName[i] != 0; ++i) {
        char32_t c = faceName[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < kFaceNameUnits && faceName[i + 1] >= 0xDC00 &&
            faceName[i + 1] < 0xE000) {
            // A high surrogate followed by a low one becomes one code point: 0xD83D, 0xDE00 gives
            // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (faceName[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            // A lone surrogate cannot be written as UTF-8 and is replaced by U+FFFD.
            c = 0xFFFD;
        }
        utf8::Append(out, c);
    }
    return out;
}

void FontDescription::setFaceName(std::string_view utf8) {
    // Zero-filling first keeps the array terminated and clears the rest of any longer old name.
    std::memset(faceName, 0, sizeof faceName);
    size_t n = 0;
    for (size_t i = 0; i < utf8.size();) {
        const char32_t c = utf8::Next(utf8, i);
        if (c >= 0x10000) {
            // A surrogate pair is kept whole or not at all.
            if (n + 2 > kFaceNameUnits - 1) break;
            faceName[n++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            faceName[n++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            // One unit stays free for the terminating zero; copying stops at the first character
            // that does not fit rather than skipping it.
            if (n + 1 > kFaceNameUnits - 1) break;
            faceName[n++] = static_cast<char16_t>(c);
        }
    }
}

ProgramSettings::ProgramSettings() : m_block{} {
    Reset();
    // A new object holds only defaults, which count as unsaved.
    m_block.settingsChanged = 1;
}

void ProgramSettings::Reset() {
    m_block.analysisFlags = 0;
    // After loading routes or uploading, a user wants to see what came across.
    m_block.showExchangeReport = 1;
    m_block.spareSwitch = 0;

    for (size_t i = 0; i < std::size(kLeadingSizes); ++i) m_block.sizes[i] = kLeadingSizes[i];
    for (const auto& s : kOtherSizes) m_block.sizes[s.index] = static_cast<int32_t>(s.value);

    for (const auto& c : kColors) m_block.colors[c.index] = c.value;
    for (int i = 0; i < kCompareColorCount; ++i) {
        m_block.colors[kColorCompareMainFirst + i] = kCompareMainColors[i];
        m_block.colors[kColorCompareLinkedFirst + i] = kCompareLinkedColors[i];
    }

    const FontDescription base = BaseFont();
    for (size_t i = 0; i < std::size(kFonts); ++i) {
        m_block.fonts[i] = base;
        m_block.fonts[i].height = kFonts[i].height;
        m_block.fonts[i].weight = kFonts[i].weight;
    }
}

bool ProgramSettings::Load() {
    return LoadFrom(ConfigFilePath());
}

bool ProgramSettings::Save() {
    return SaveTo(ConfigFilePath());
}

bool ProgramSettings::LoadFrom(const std::string& path) {
    // Resetting first means that fields a short file does not reach keep their defaults; the flag
    // stays set on every failure, so the defaults get saved.
    Reset();
    m_block.settingsChanged = 1;
    if (path.empty()) return false;

    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Read into a buffer first, so that a read error leaves the defaults whole.
    std::vector<uint8_t> buffer(kSize);
    size_t got = 0;
    bool ok = true;
    // Reads at most kSize bytes and retries reads interrupted by a signal; a shorter file ends the
    // loop at end of file.
    while (got < kSize) {
        const ssize_t n = ::read(fd, buffer.data() + got, kSize - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (!ok) return false;

    // Only the bytes read are copied, so an empty file still counts as a successful load of the
    // defaults.
    std::memcpy(&m_block, buffer.data(), got);
    // The raw copy also overwrites the flag with whatever the file held, so it is cleared here:
    // freshly loaded settings count as saved.
    m_block.settingsChanged = 0;

    // A two-valued switch with any other value came from a damaged or foreign
    // file; put it right and let the next save store the repair.
    if (m_block.spareSwitch > 1) {
        m_block.spareSwitch = 0;
        m_block.settingsChanged = 1;
    }
    return true;
}

bool ProgramSettings::SaveTo(const std::string& path) {
    if (path.empty()) return false;
    const std::filesystem::path target(path);
    std::error_code ec;
    // An error creating the folder is not reported itself; only the result of the write decides
    // what SaveTo returns.
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);

    const uint8_t wasChanged = m_block.settingsChanged;
    // The flag is cleared before writing so that the stored block holds it as zero; on failure it
    // is restored, so the settings still count as unsaved.
    m_block.settingsChanged = 0;
    if (!ReplaceFileContents(path, bytes(), kSize)) {
        m_block.settingsChanged = wasChanged;
        return false;
    }
    return true;
}

std::string ProgramSettings::ConfigFolder() {
    return UserConfigFolder();
}

std::string ProgramSettings::ConfigFilePath() {
    const std::string folder = ConfigFolder();
    // Without a folder the path is empty, and Load and Save then return false.
    if (folder.empty()) return {};
    return (std::filesystem::path(folder) / kFileName).string();
}

int32_t ProgramSettings::size(int i) const {
    // Out-of-range indices read as 0; the setters below ignore them without marking a change.
    return i >= 0 && i < kSizeCount ? m_block.sizes[i] : 0;
}

void ProgramSettings::setSize(int i, int32_t v) {
    if (i < 0 || i >= kSizeCount) return;
    m_block.sizes[i] = v;
    markChanged();
}

uint32_t ProgramSettings::color(int i) const {
    return i >= 0 && i < kColorCount ? m_block.colors[i] : 0;
}

void ProgramSettings::setColor(int i, uint32_t v) {
    if (i < 0 || i >= kColorCount) return;
    m_block.colors[i] = v;
    markChanged();
}

FontDescription ProgramSettings::font(int i) const {
    // An out-of-range index gives the base face without a default height or weight.
    return i >= 0 && i < kFontCount ? m_block.fonts[i] : BaseFont();
}

void ProgramSettings::setFont(int i, const FontDescription& f) {
    if (i < 0 || i >= kFontCount) return;
    m_block.fonts[i] = f;
    markChanged();
}

uint8_t ProgramSettings::byteSetting(int i) const {
    // Byte settings start at offset 1 of the block, the same bytes that setByteSetting writes.
    return i >= 0 && i < kByteSettingCount ? bytes()[1 + i] : 0;
}

void ProgramSettings::setByteSetting(int i, uint8_t v) {
    if (i < 0 || i >= kByteSettingCount) return;
    reinterpret_cast<uint8_t*>(&m_block)[1 + i] = v;
    markChanged();
}

void ProgramSettings::setAnalysisFlags(uint8_t v) {
    m_block.analysisFlags = v;
    markChanged();
}

void ProgramSettings::setShowExchangeReport(bool on) {
    m_block.showExchangeReport = on ? 1 : 0;
    markChanged();
}

std::string ProgramSettings::fleetConnection() const {
    const char* field = m_block.fleetConnection;
    // The field need not hold a zero; without one, all of it is the text.
    const void* end = std::memchr(field, 0, sizeof m_block.fleetConnection);
    return std::string(
        field, end ? static_cast<const char*>(end) - field : sizeof m_block.fleetConnection);
}

bool ProgramSettings::setFleetConnection(std::string_view text) {
    // The text must leave room for a terminating zero and hold no zero of its own; otherwise
    // nothing changes.
    if (text.size() >= sizeof m_block.fleetConnection || text.find('\0') != std::string_view::npos)
        return false;
    // Setting the same text again marks nothing as changed.
    if (fleetConnection() == text) return true;
    std::memset(m_block.fleetConnection, 0, sizeof m_block.fleetConnection);
    std::memcpy(m_block.fleetConnection, text.data(), text.size());
    markChanged();
    return true;
}

int ProgramSettings::forecastHorizonDays() const {
    const int days = m_block.forecastHorizonDays;
    // A stored value outside 1..kMaxForecastHorizonDays, such as the zero of an unset block, reads
    // as the default.
    return days >= 1 && days <= kMaxForecastHorizonDays ? days : kDefaultForecastHorizonDays;
}

bool ProgramSettings::setForecastHorizonDays(int days) {
    if (days < 1 || days > kMaxForecastHorizonDays) return false;
    if (m_block.forecastHorizonDays != days) {
        m_block.forecastHorizonDays = static_cast<uint16_t>(days);
        markChanged();
    }
    return true;
}

void ProgramSettings::setShowAlarmLevels(bool on) {
    // Stored inverted, so a zero byte means the levels are shown.
    m_block.alarmLevelsHidden = on ? 0 : 1;
    markChanged();
}

uint32_t ProgramSettings::TakeNewDatabaseNumber() {
    const auto number = static_cast<uint32_t>(m_block.sizes[kSizeNewDatabaseCounter]);
    uint32_t next = number + 1;
    // Returns the current counter and stores the next one; at kNewDatabaseNumberLimit the returned
    // number is the limit itself and the counter wraps to 0.
    if (next > kNewDatabaseNumberLimit) next = 0;
    m_block.sizes[kSizeNewDatabaseCounter] = static_cast<int32_t>(next);
    markChanged();
    return number;
}

ProgramSettings& Settings() {
    // A function-local static, built on the first call with defaults only; nothing here loads it
    // from the file.
    static ProgramSettings settings;
    return settings;
}

}  // namespace tandrel
