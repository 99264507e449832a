#pragma once
// The program's own settings: one fixed block of 26,888 bytes that is, byte for
// byte, the file Tandrel.cfg. Drawing code reads colours, widths and fonts from
// it by index at the moment it draws, so the layout below is the file format.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace tandrel {

static_assert(std::endian::native == std::endian::little,
              "the settings block is stored as it lies in memory, little-endian");

// A font in the layout of the Windows LOGFONTW structure, because that is what
// existing settings files hold.
struct FontDescription {
    int32_t height;          //  0  negative: character height in pixels
    int32_t width;           //  4
    int32_t escapement;      //  8
    int32_t orientation;     // 12
    int32_t weight;          // 16  400 normal, 700 bold
    uint8_t italic;          // 20
    uint8_t underline;       // 21
    uint8_t strikeOut;       // 22
    uint8_t charSet;         // 23  1: the default character set
    uint8_t outPrecision;    // 24
    uint8_t clipPrecision;   // 25
    uint8_t quality;         // 26
    uint8_t pitchAndFamily;  // 27
    char16_t faceName[32];   // 28  UTF-16LE, zero-terminated

    static constexpr size_t kFaceNameUnits = 32;

    // The face name as UTF-8 (up to the first zero unit).
    std::string faceNameUtf8() const;
    // Stores the face name, cut to 31 units so that the terminator always fits;
    // the rest of the field is cleared.
    void setFaceName(std::string_view utf8);

    bool operator==(const FontDescription&) const = default;
};
static_assert(sizeof(FontDescription) == 92);
static_assert(offsetof(FontDescription, weight) == 16);
static_assert(offsetof(FontDescription, italic) == 20);
static_assert(offsetof(FontDescription, charSet) == 23);
static_assert(offsetof(FontDescription, pitchAndFamily) == 27);
static_assert(offsetof(FontDescription, faceName) == 28);

// Every field falls on its natural alignment, so no packing is needed.
struct ProgramSettingsBlock {
    uint8_t settingsChanged;       //    0  1 after any change; the file always holds 0
    uint8_t reserved1;             //    1
    uint8_t analysisFlags;         //    2  bit 0 subharmonic, 1 harmonic, 2 peaks, 3 sidebands
    uint8_t showExchangeReport;    //    3  0 off, 1 on
    uint8_t spareSwitch;           //    4  0 or 1; read by nothing
    uint8_t alarmLevelsHidden;     //    5  1: trends leave out the alarm levels; any other
                                   //       value (0 in files older than the switch) shows them
    uint8_t reserved6[254];        //    6
    int32_t sizes[256];            //  260  widths, radii, indents, counts
    uint32_t colors[256];          // 1284  0x00BBGGRR
    FontDescription fonts[64];     // 2308
    uint16_t forecastHorizonDays;  // 8196  how far ahead a level is projected; 0 (files
                                   //       older than the setting) reads as 30 days
    uint8_t reserved8198[18178];   // 8198
    char fleetConnection[512];  // 26376  UTF-8, zero-terminated: the server of "Sync to server..."
};
static_assert(sizeof(ProgramSettingsBlock) == 26888);
static_assert(offsetof(ProgramSettingsBlock, analysisFlags) == 2);
static_assert(offsetof(ProgramSettingsBlock, showExchangeReport) == 3);
static_assert(offsetof(ProgramSettingsBlock, spareSwitch) == 4);
static_assert(offsetof(ProgramSettingsBlock, alarmLevelsHidden) == 5);
static_assert(offsetof(ProgramSettingsBlock, sizes) == 260);
static_assert(offsetof(ProgramSettingsBlock, colors) == 1284);
static_assert(offsetof(ProgramSettingsBlock, fonts) == 2308);
static_assert(offsetof(ProgramSettingsBlock, forecastHorizonDays) == 8196);
static_assert(offsetof(ProgramSettingsBlock, reserved8198) == 8198);
static_assert(offsetof(ProgramSettingsBlock, fleetConnection) == 26376);
static_assert(std::is_trivially_copyable_v<ProgramSettingsBlock>);

// Entries of sizes[].
inline constexpr int kSizeBetweenDiagrams = 0;
inline constexpr int kSizeSchemeMainLinesWidth = 1;
inline constexpr int kSizePointFieldIndent = 2;
inline constexpr int kSizePointFieldTextIndent = 3;
inline constexpr int kSizePointFieldIconIndent = 4;
inline constexpr int kSizeAnchorRadius = 5;
inline constexpr int kSizeHighlightedWidth = 6;
inline constexpr int kSizeDiagramLineWidth = 7;
inline constexpr int kSizeAxesWidth = 8;
inline constexpr int kSizeGridLineWidth = 9;
inline constexpr int kSizeAxisXSplitting = 10;
inline constexpr int kSizeAxisYSplitting = 11;
inline constexpr int kSizeMarksIndent = 12;
inline constexpr int kSizeMinRightIndent = 13;
inline constexpr int kSizeCuttingBorderWidth = 14;
inline constexpr int kSizeMeaningDigits = 15;
inline constexpr int kSizeTrendPointRadius = 16;
inline constexpr int kSizeOctaveBarWidth = 17;  // percent of the band
inline constexpr int kSizeHighlightedDiagramLineWidth = 18;
inline constexpr int kSizeCursor2DLineWidth = 19;
inline constexpr int kSizeCursor3DLineWidth = 20;
inline constexpr int kSizeCursorMarkerSize = 21;
inline constexpr int kSizeBorderWidth = 27;
inline constexpr int kSizeSidebandLineWidth = 28;
inline constexpr int kSizePeakThresholdLineWidth = 36;
inline constexpr int kSizeMeasureTypeFilter = 254;
inline constexpr int kSizeNewDatabaseCounter = 255;

// Entries of colors[].
inline constexpr int kColorBack = 1;
inline constexpr int kColorPointFieldFont = 2;
inline constexpr int kColorPointFieldBack = 3;
inline constexpr int kColorSchemeMainLines = 4;
inline constexpr int kColorAnchor = 5;
inline constexpr int kColorHighlighted = 6;
inline constexpr int kColorChannelALine = 7;
inline constexpr int kColorChannelBLine = 8;
inline constexpr int kColorAxes = 9;
inline constexpr int kColorGrid = 10;
inline constexpr int kColorMarks = 11;
inline constexpr int kColorCuttingBorder = 12;
inline constexpr int kColorNeutralFont = 13;
inline constexpr int kColorTrendPointBorder = 14;
inline constexpr int kColorHighlightedLineB = 15;
inline constexpr int kColorOctaveFrameTopLeft = 16;
inline constexpr int kColorOctaveFrameBottomRight = 17;
inline constexpr int kColorHighlightedLineA = 18;
inline constexpr int kColorCursorLine = 20;
inline constexpr int kColorMarkerLine = 21;
inline constexpr int kColorCursorValueA = 22;
inline constexpr int kColorCursorValueB = 23;
inline constexpr int kColorMarkerALine = 24;
inline constexpr int kColorMarkerBLine = 25;
inline constexpr int kColorPeakThresholdLine = 26;
inline constexpr int kColorHighlightA = 27;
inline constexpr int kColorHighlightB = 28;
inline constexpr int kColorBorder = 34;
inline constexpr int kColorSidebandLines = 35;
inline constexpr int kColorDataHintBack = 37;
inline constexpr int kColorTrendLineFirst = 38;  // five trend line colours, 38..42
inline constexpr int kTrendLineColorCount = 5;
inline constexpr int kColorHighlightedDataHintBack = 44;
inline constexpr int kColorCompareMainFirst = 50;    // data set i of a comparison: 50 + i
inline constexpr int kColorCompareLinkedFirst = 70;  // its linked data set: 70 + i
inline constexpr int kCompareColorCount = 20;
inline constexpr int kColorBalanceZeroRun = 100;
inline constexpr int kColorBalanceTrialRun = 101;
inline constexpr int kColorBalanceTrialRunFont = 102;
inline constexpr int kColorBalanceControlRunFirst = 103;  // control runs 1..4: 103..106
inline constexpr int kColorBalanceTotalWeight = 107;

// Entries of fonts[].
inline constexpr int kFontPointField = 0;
inline constexpr int kFontMarks = 1;
inline constexpr int kFontValues = 2;
inline constexpr int kFontSignatures = 3;
inline constexpr int kFontExchangeReport = 4;
inline constexpr int kFontPropertiesTab = 5;
inline constexpr int kFontTreesTab = 6;
inline constexpr int kFontToolbar = 7;
inline constexpr int kFontControlRun = 8;

class ProgramSettings {
  public:
    static constexpr size_t kSize = sizeof(ProgramSettingsBlock);
    static constexpr int kSizeCount = 256;
    static constexpr int kColorCount = 256;
    static constexpr int kFontCount = 64;
    // The byte area that the settings dialog addresses as byte 1 + i.
    static constexpr int kByteSettingCount = 259;
    static constexpr uint32_t kNewDatabaseNumberLimit = 0xFFFFFF;

    // The defaults over a zero block, marked as changed (nothing was loaded).
    ProgramSettings();

    // Writes the defaults into the listed fields only; everything else,
    // the remembered filter and counter among it, keeps its value.
    void Reset();

    // Defaults, then the file's bytes over them. False when the file cannot be
    // read; the defaults then stay and the block counts as changed.
    bool Load();
    bool LoadFrom(const std::string& path);
    // False, with nothing changed, when the file cannot be written. The file
    // is replaced whole or not at all.
    bool Save();
    bool SaveTo(const std::string& path);

    // $TANDREL_CONFIG_DIR, else $XDG_CONFIG_HOME/tandrel, else ~/.config/tandrel.
    // Empty when not even a home folder is known.
    static std::string ConfigFolder();
    static std::string ConfigFilePath();

    // Out-of-range indices read 0 (a default font) and are ignored by the setters.
    int32_t size(int i) const;
    void setSize(int i, int32_t v);
    uint32_t color(int i) const;
    void setColor(int i, uint32_t v);
    FontDescription font(int i) const;
    void setFont(int i, const FontDescription& f);
    uint8_t byteSetting(int i) const;
    void setByteSetting(int i, uint8_t v);

    uint8_t analysisFlags() const { return m_block.analysisFlags; }
    void setAnalysisFlags(uint8_t v);
    bool showExchangeReport() const { return m_block.showExchangeReport != 0; }
    void setShowExchangeReport(bool on);
    // The measure's alarm levels on trends of its values; on unless switched
    // off. Like the filter, a remembered choice that Reset leaves alone.
    bool showAlarmLevels() const { return m_block.alarmLevelsHidden != 1; }
    void setShowAlarmLevels(bool on);

    // Days ahead within which an expected crossing of a warning or alarm
    // level gives a projected status; 1..kMaxForecastHorizonDays, the
    // default where the stored value is outside that.
    static constexpr int kDefaultForecastHorizonDays = 30;
    static constexpr int kMaxForecastHorizonDays = 3650;
    int forecastHorizonDays() const;
    // False, with nothing changed, for a value outside 1..kMaxForecastHorizonDays.
    bool setForecastHorizonDays(int days);

    // The connection text of the fleet server, without any password (libpq's
    // password file or environment supplies one). Longer texts are refused.
    std::string fleetConnection() const;
    bool setFleetConnection(std::string_view text);

    bool changed() const { return m_block.settingsChanged != 0; }
    void markChanged() { m_block.settingsChanged = 1; }

    // The number for the next "New data base" title; the counter moves on.
    uint32_t TakeNewDatabaseNumber();

    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(&m_block); }
    const ProgramSettingsBlock& block() const { return m_block; }

  private:
    ProgramSettingsBlock m_block;
};

// The one settings block of the running program.
ProgramSettings& Settings();

}  // namespace tandrel
