/*
 * Checks that ProgramSettings keeps all its settings in one fixed block of kSize bytes, read here
 * at raw offsets. Byte 0 is the changed flag and bytes 1 to 259 hold byte switches. Then come 256
 * four-byte sizes, 256 colors and 92-byte font entries, and further on a fleet connection text.
 * The tests cover the defaults, Reset, loading a file over the defaults, saving, the folder chosen
 * from the environment, the database counter and the bounds of the setters. Unchanged() and the
 * ConfigEnvironment fixture give each test a known changed flag and a known environment.
 */
#include "settings/ProgramSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tandrel {
namespace {

using testing::TempDir;

constexpr size_t kSize = ProgramSettings::kSize;

// Little-endian read: bytes 01 02 03 04 give 0x04030201.
uint32_t U32At(const uint8_t* p, size_t offset) {
    return uint32_t(p[offset]) | uint32_t(p[offset + 1]) << 8 | uint32_t(p[offset + 2]) << 16 |
           uint32_t(p[offset + 3]) << 24;
}
// 256 entries of 4 bytes from 260, so entry 255 ends at 1284, where the colors begin.
size_t SizeOffset(int i) {
    return 260 + 4 * size_t(i);
}
// 256 colors of 4 bytes end at 2308, where the fonts begin.
size_t ColorOffset(int i) {
    return 1284 + 4 * size_t(i);
}
// Each font takes 92 bytes, so fonts[9] starts at 2308 + 828 = 3136.
size_t FontOffset(int i) {
    return 2308 + 92 * size_t(i);
}

// Byte i is (i * 7 + 3) mod 256, so neighbouring bytes differ and a byte taken from the wrong
// place shows; i = 37 gives 262, which wraps to 6.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 7 + 3);
    return bytes;
}

std::vector<uint8_t> Bytes(const ProgramSettings& s) {
    return {s.bytes(), s.bytes() + kSize};
}

// Settings loaded from a saved file, so that changed() starts out false.
ProgramSettings Unchanged(const TempDir& dir) {
    ProgramSettings s;
    EXPECT_TRUE(s.SaveTo(dir.file("base.cfg")));
    EXPECT_TRUE(s.LoadFrom(dir.file("base.cfg")));
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // returning void.
    EXPECT_FALSE(s.changed());
    return s;
}

TEST(ProgramSettingsDefaults, LieAtTheirFileOffsets) {
    const ProgramSettings s;
    const uint8_t* b = s.bytes();

    EXPECT_EQ(b[0], 1) << "nothing loaded yet, so the block counts as changed";
    // Byte 3 is the only byte switch set by default; it is the one showExchangeReport() reads.
    for (size_t i = 1; i < 260; ++i) ASSERT_EQ(b[i], i == 3 ? 1 : 0) << "byte " << i;
    EXPECT_TRUE(s.showExchangeReport()) << "the summary after loading and uploading is shown";

    const std::vector<std::pair<int, uint32_t>> sizes = {
        {0, 10}, {1, 1},  {5, 8},  {10, 8}, {12, 6}, {15, 4}, {17, 80}, {18, 3},
        {21, 4}, {22, 0}, {27, 1}, {28, 1}, {35, 0}, {36, 1}, {254, 0}, {255, 0}};
    // Only the listed entries are checked here; the rest of the block is checked for zeros at the
    // end.
    for (auto [i, v] : sizes) EXPECT_EQ(U32At(b, SizeOffset(i)), v) << "sizes[" << i << "]";

    const std::vector<std::pair<int, uint32_t>> colors = {
        {0, 0},          {1, 0xC0DCC0},   {2, 0x8D4736},   {15, 0x480000},  {16, 0x808080},
        {17, 0x000000},  {18, 0x004800},  {19, 0},         {20, 0xC000FF},  {28, 0xFE90AB},
        {29, 0},         {35, 0x8057FF},  {36, 0},         {42, 0x004BC0},  {43, 0x800080},
        {44, 0xE0E4FE},  {45, 0},         {50, 0x0000FF},  {51, 0xFF0000},  {64, 0xC0DCC0},
        {69, 0xA4A0A0},  {70, 0x8080FF},  {77, 0x2B2BFD},  {89, 0xA4A0A0},  {90, 0},
        {99, 0},         {100, 0xA048A0}, {102, 0x785420}, {103, 0x201CE8}, {106, 0x48B020},
        {107, 0xF0FBFF}, {108, 0},        {255, 0}};
    for (auto [i, v] : colors) EXPECT_EQ(U32At(b, ColorOffset(i)), v) << "colors[" << i << "]";
    // 0x00BBGGRR: red in the lowest byte.
    EXPECT_EQ(b[ColorOffset(kColorCompareMainFirst)], 0xFF);

    const std::vector<std::pair<int32_t, int32_t>> fonts = {{-16, 400}, {-13, 400}, {-24, 700},
                                                            {-18, 400}, {-16, 400}, {-12, 400},
                                                            {-12, 400}, {-11, 400}, {-10, 400}};
    // The face name is UTF-16 little-endian with a two-byte terminator, 18 bytes for "Segoe UI".
    const uint8_t segoe[] = {'S', 0, 'e', 0, 'g', 0, 'o', 0, 'e', 0, ' ', 0, 'U', 0, 'I', 0, 0, 0};
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(::testing::Message() << "fonts[" << i << "]");
        const size_t f = FontOffset(i);
        EXPECT_EQ(int32_t(U32At(b, f)), fonts[i].first);
        EXPECT_EQ(int32_t(U32At(b, f + 16)), fonts[i].second);
        for (size_t k : {4u, 8u, 12u}) EXPECT_EQ(U32At(b, f + k), 0u);  // width, escapement...
        // Among bytes 20 to 27 of an entry, only byte 23 holds 1.
        for (size_t k = 20; k < 28; ++k) EXPECT_EQ(b[f + k], k == 23 ? 1 : 0) << "byte " << k;
        EXPECT_EQ(std::memcmp(b + f + 28, segoe, sizeof segoe), 0);
        for (size_t k = 28 + sizeof segoe; k < 92; ++k) EXPECT_EQ(b[f + k], 0);
        EXPECT_EQ(s.font(i).faceNameUtf8(), "Segoe UI");
    }
    // Everything after the ninth font, up to the end of the block, is zero by default.
    for (size_t i = FontOffset(9); i < kSize; ++i) ASSERT_EQ(b[i], 0) << "byte " << i;
}

TEST(ProgramSettingsReset, SetsOnlyTheListedFields) {
    TempDir dir;
    const std::vector<uint8_t> pattern = Pattern(kSize);
    testing::writeFile(dir.file("pattern.cfg"), pattern);
    ProgramSettings s;
    // Load runs Reset first, then lays the file over it: every byte is the pattern's.
    ASSERT_TRUE(s.LoadFrom(dir.file("pattern.cfg")));
    s.Reset();

    // Marks the bytes that Reset is expected to restore; every other byte must still hold the
    // pattern.
    std::vector<bool> isDefault(kSize, false);
    auto mark = [&](size_t from, size_t count) {
        for (size_t i = from; i < from + count; ++i) isDefault[i] = true;
    };
    // Bytes 2 to 4 only; byte 5, the alarm-levels switch, is left alone.
    mark(2, 3);
    for (int i = 0; i <= 21; ++i) mark(SizeOffset(i), 4);
    for (int i : {27, 28, 36}) mark(SizeOffset(i), 4);
    for (auto [first, last] : std::vector<std::pair<int, int>>{
             {1, 18}, {20, 28}, {34, 35}, {37, 44}, {50, 89}, {100, 107}})
        for (int i = first; i <= last; ++i) mark(ColorOffset(i), 4);
    // All nine fonts, 828 bytes from 2308.
    mark(FontOffset(0), 9 * 92);

    const ProgramSettings defaults;
    const uint8_t* b = s.bytes();
    // Starts at 1 because byte 0 is the changed flag, not a setting.
    for (size_t i = 1; i < kSize; ++i) {
        const uint8_t expected = isDefault[i] ? defaults.bytes()[i] : pattern[i];
        ASSERT_EQ(b[i], expected) << "byte " << i;
    }
    // Sizes 254 and 255 are the measure-type filter and the database counter, which Reset keeps.
    EXPECT_EQ(s.size(kSizeMeasureTypeFilter), int32_t(U32At(pattern.data(), SizeOffset(254))));
    EXPECT_EQ(s.size(kSizeNewDatabaseCounter), int32_t(U32At(pattern.data(), SizeOffset(255))));
}

// One load: a Pattern file of fileSize bytes with byte 4 set to spareSwitch, and what byte 4 and
// changed() must be afterwards.
struct LoadCase {
    size_t fileSize;
    uint8_t spareSwitch;  // what the file holds at byte 4 when it reaches it
    uint8_t expectedSpare;
    bool expectedChanged;
};

TEST(ProgramSettingsLoad, FileBytesOverTheDefaults) {
    // A zero-byte file still loads and counts as unchanged, leaving every default in place.
    const std::vector<LoadCase> cases = {
        {0, 0, 0, false},
        {3000, 1, 1, false},  // ends inside fonts[7]
        {3000, 0, 0, false},
        {3000, 2, 0, true},  // an impossible switch value is repaired and marked
        {3000, 255, 0, true},
        {kSize, 1, 1, false},
        {kSize + 5000, 0, 0, false},  // bytes past the block are not read
    };
    const ProgramSettings defaults;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fileSize << " bytes, switch " << int(c.spareSwitch));
        TempDir dir;
        std::vector<uint8_t> file = Pattern(c.fileSize);
        // Only files long enough to reach byte 4 carry the switch.
        if (file.size() > 4) file[4] = c.spareSwitch;
        if (!file.empty()) file[0] = 1;  // a stray changed flag in the file is not kept
        testing::writeFile(dir.file("Tandrel.cfg"), file);

        ProgramSettings s;
        ASSERT_TRUE(s.LoadFrom(dir.file("Tandrel.cfg")));
        EXPECT_EQ(s.changed(), c.expectedChanged);
        const uint8_t* b = s.bytes();
        // Byte 4 is checked on its own because values other than 0 and 1 are stored as 0.
        EXPECT_EQ(b[4], c.expectedSpare);
        for (size_t i = 1; i < kSize; ++i) {
            if (i == 4) continue;
            // Bytes the file covers come from it and the rest from the defaults; with 3000 bytes,
            // byte 2999 is the file's and byte 3000 the default.
            const uint8_t expected = i < file.size() ? file[i] : defaults.bytes()[i];
            ASSERT_EQ(b[i], expected) << "byte " << i;
        }
    }
}

TEST(ProgramSettingsLoad, AlarmLevelsSwitchIsKeptAndOlderFilesShowThem) {
    TempDir dir;
    ProgramSettings s;
    EXPECT_TRUE(s.showAlarmLevels());
    s.setShowAlarmLevels(false);
    EXPECT_TRUE(s.changed());
    ASSERT_TRUE(s.SaveTo(dir.file("off.cfg")));
    // The switch is stored inverted: hiding alarm levels writes 1 at byte 5, so a 0 or a missing
    // byte 5 means show them.
    EXPECT_EQ(s.bytes()[5], 1);
    ProgramSettings reread;
    ASSERT_TRUE(reread.LoadFrom(dir.file("off.cfg")));
    EXPECT_FALSE(reread.showAlarmLevels());

    // A file written before the switch existed holds 0 there, or ends earlier.
    for (size_t size : {size_t{5}, size_t{3000}}) {
        // Five bytes end just before byte 5; 3000 zero bytes hold 0 there.
        std::vector<uint8_t> old(size, 0);
        testing::writeFile(dir.file("old.cfg"), old);
        ProgramSettings fresh;
        ASSERT_TRUE(fresh.LoadFrom(dir.file("old.cfg")));
        EXPECT_TRUE(fresh.showAlarmLevels()) << size << " bytes";
    }
    // Reset leaves the choice alone, as it leaves the remembered filter.
    s.Reset();
    EXPECT_FALSE(s.showAlarmLevels());
}

TEST(ProgramSettingsLoad, MissingFileKeepsTheDefaultsAndCountsAsChanged) {
    TempDir dir;
    ProgramSettings s = Unchanged(dir);
    s.setColor(kColorAxes, 0x123456);
    s.setSize(kSizeNewDatabaseCounter, 77);
    s.setSize(kSizeMeasureTypeFilter, 5);

    // A failed load still resets the defaults, as the axes color shows below.
    EXPECT_FALSE(s.LoadFrom(dir.file("no-such.cfg")));
    EXPECT_FALSE(s.LoadFrom(dir.path().string()));  // a folder is no settings file
    EXPECT_TRUE(s.changed());
    EXPECT_EQ(s.color(kColorAxes), 0x808080u);
    // The remembered values are not part of the defaults.
    EXPECT_EQ(s.size(kSizeNewDatabaseCounter), 77);
    EXPECT_EQ(s.size(kSizeMeasureTypeFilter), 5);
}

// Points the configuration folder somewhere for one test and puts the
// environment back afterwards.
class ConfigEnvironment : public ::testing::Test {
  protected:
    // TearDown restores by index, so m_saved must keep this order.
    static constexpr const char* kNames[] = {"TANDREL_CONFIG_DIR", "XDG_CONFIG_HOME", "HOME"};

    void SetUp() override {
        for (const char* name : kNames) {
            const char* v = std::getenv(name);
            // nullopt records an unset variable so that TearDown unsets it again, rather than
            // setting it to an empty value.
            m_saved.push_back(v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    void TearDown() override {
        for (size_t i = 0; i < m_saved.size(); ++i) Set(kNames[i], m_saved[i]);
    }
    static void Set(const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

  private:
    std::vector<std::optional<std::string>> m_saved;
};

TEST_F(ConfigEnvironment, FolderRule) {
    using Opt = std::optional<std::string>;
    struct Case {
        Opt own, xdg, home;
        std::string folder;
    };
    // A non-empty TANDREL_CONFIG_DIR wins; otherwise an absolute XDG_CONFIG_HOME gets "tandrel";
    // an empty, unset or relative one falls back to HOME/.config/tandrel.
    const std::vector<Case> cases = {
        {"/srv/tandrel", "/x", "/h", "/srv/tandrel"},
        {"", "/x", "/h", "/x/tandrel"},
        {std::nullopt, "/x", "/h", "/x/tandrel"},
        {std::nullopt, "", "/h", "/h/.config/tandrel"},
        {std::nullopt, std::nullopt, "/h", "/h/.config/tandrel"},
        {std::nullopt, "relative/dir", "/h", "/h/.config/tandrel"},
        {"", "", "/home/u", "/home/u/.config/tandrel"},
    };
    for (const auto& c : cases) {
        Set("TANDREL_CONFIG_DIR", c.own);
        Set("XDG_CONFIG_HOME", c.xdg);
        Set("HOME", c.home);
        EXPECT_EQ(ProgramSettings::ConfigFolder(), c.folder);
        EXPECT_EQ(ProgramSettings::ConfigFilePath(), c.folder + "/Tandrel.cfg");
    }
}

TEST_F(ConfigEnvironment, SaveThenLoadIsByteExact) {
    TempDir dir;
    // The folder does not exist yet, so Save must create the whole path.
    const std::string folder = (dir.path() / "nested" / "config").string();
    Set("TANDREL_CONFIG_DIR", folder);

    ProgramSettings s;
    s.setColor(kColorAxes, 0x010203);
    s.setSize(kSizeMeasureTypeFilter, 3);
    s.setAnalysisFlags(0x0B);
    s.setShowExchangeReport(true);
    FontDescription f = s.font(kFontValues);
    // A face name outside ASCII has to survive the UTF-16 storage and come back as the same UTF-8.
    f.setFaceName("DejaVu Sans Ð");
    f.italic = 1;
    s.setFont(kFontValues, f);
    ASSERT_TRUE(s.changed());

    ASSERT_TRUE(s.Save());
    EXPECT_FALSE(s.changed());
    const std::vector<uint8_t> file = testing::readFile(folder + "/Tandrel.cfg");
    ASSERT_EQ(file.size(), kSize);
    EXPECT_EQ(file, Bytes(s));
    // The file holds the changed flag as 0, matching the cleared state after Save.
    EXPECT_EQ(file[0], 0);
    // Only the settings file is left behind: no temporary from the safe write.
    size_t entries = 0;
    // Counts every entry in the folder; a temporary file left by the save would make it 2.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++entries;
    EXPECT_EQ(entries, 1u);

    ProgramSettings back;
    ASSERT_TRUE(back.Load());
    EXPECT_EQ(Bytes(back), Bytes(s));
    EXPECT_EQ(back.font(kFontValues).faceNameUtf8(), "DejaVu Sans Ð");

    // A second save replaces the file whole.
    back.setColor(kColorAxes, 0xABCDEF);
    ASSERT_TRUE(back.Save());
    EXPECT_EQ(testing::readFile(folder + "/Tandrel.cfg"), Bytes(back));
}

TEST(ProgramSettingsSave, FailureChangesNothing) {
    TempDir dir;
    testing::writeFile(dir.file("plain-file"), {1, 2, 3});
    ProgramSettings s;
    const std::vector<uint8_t> before = Bytes(s);
    // A folder cannot be made beneath a plain file, whoever runs the test.
    EXPECT_FALSE(s.SaveTo(dir.file("plain-file") + "/sub/Tandrel.cfg"));
    // After a failed save, changed() stays true and the block is unchanged.
    EXPECT_TRUE(s.changed());
    EXPECT_EQ(Bytes(s), before);
    EXPECT_EQ(testing::readFile(dir.file("plain-file")), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(ProgramSettingsCounter, NewDatabaseNumberWrapsAboveTwentyFourBits) {
    struct Case {
        uint32_t stored, taken, left;
    };
    // TakeNewDatabaseNumber returns the stored value and stores the next one, wrapping to 0 above
    // 0xFFFFFF; 0xFFFFFFFF is returned as it is and also leaves 0.
    const std::vector<Case> cases = {{0, 0, 1},
                                     {2, 2, 3},
                                     {0xFFFFFE, 0xFFFFFE, 0xFFFFFF},
                                     {0xFFFFFF, 0xFFFFFF, 0},
                                     {0xFFFFFFFF, 0xFFFFFFFF, 0}};
    TempDir dir;
    for (const auto& c : cases) {
        ProgramSettings s = Unchanged(dir);
        s.setSize(kSizeNewDatabaseCounter, int32_t(c.stored));
        ASSERT_TRUE(s.SaveTo(dir.file("c.cfg")));
        ASSERT_TRUE(s.LoadFrom(dir.file("c.cfg")));
        ASSERT_FALSE(s.changed());
        EXPECT_EQ(s.TakeNewDatabaseNumber(), c.taken);
        EXPECT_EQ(uint32_t(s.size(kSizeNewDatabaseCounter)), c.left);
        EXPECT_TRUE(s.changed());
    }
}

TEST(ProgramSettingsAccess, SettersMarkChangedAndIgnoreBadIndices) {
    TempDir dir;
    ProgramSettings s = Unchanged(dir);
    const std::vector<uint8_t> before = Bytes(s);
    // Sizes and colors take indices 0 to 255 and fonts stop below 64; anything else is ignored and
    // reads back as 0.
    s.setSize(-1, 5);
    s.setSize(256, 5);
    s.setColor(256, 5);
    s.setFont(64, FontDescription{});
    // Byte-setting index n writes byte n + 1, so 259 would reach byte 260, the first size, and is
    // refused.
    s.setByteSetting(259, 9);
    EXPECT_EQ(Bytes(s), before);
    EXPECT_EQ(s.size(256), 0);
    EXPECT_EQ(s.color(-1), 0u);

    s.setByteSetting(2, 1);  // byte 3: "Show exchange report"
    EXPECT_TRUE(s.showExchangeReport());
    EXPECT_TRUE(s.changed());
}

TEST(FontDescriptionFace, CutToFitItsTerminator) {
    FontDescription f{};
    // The name field holds 32 units including the terminator, so 40 characters are cut to 31.
    f.setFaceName(std::string(40, 'x'));
    EXPECT_EQ(f.faceNameUtf8(), std::string(31, 'x'));
    EXPECT_EQ(f.faceName[31], 0);
    f.setFaceName("Ab");
    EXPECT_EQ(f.faceName[2], 0);
    EXPECT_EQ(f.faceName[3], 0) << "the rest of an older, longer name is cleared";
}

}  // namespace
}  // namespace tandrel

namespace tandrel {
namespace {

TEST(ProgramSettingsFleetConnection, KeptInTheFileAndNeverCutShort) {
    testing::TempDir dir;
    ProgramSettings s;
    const std::string text = "postgresql:///fleet?host=/run/pg&application_name=Привод";
    // Stored as raw UTF-8 at byte 26376 of the block, so the Cyrillic text must come back byte for
    // byte.
    ASSERT_TRUE(s.setFleetConnection(text));
    ASSERT_TRUE(s.SaveTo(dir.file("t.cfg")));
    const std::vector<uint8_t> bytes = testing::readFile(dir.file("t.cfg"));
    ASSERT_EQ(bytes.size(), ProgramSettings::kSize);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[26376]), text.size()), text);
    ProgramSettings loaded;
    ASSERT_TRUE(loaded.LoadFrom(dir.file("t.cfg")));
    EXPECT_EQ(loaded.fleetConnection(), text);
    loaded.Reset();
    EXPECT_EQ(loaded.fleetConnection(), text) << "a remembered value, not a look";
    // A text the field cannot hold whole is refused, not cut.
    EXPECT_FALSE(loaded.setFleetConnection(std::string(512, 'x')));
    // 511 bytes is the longest text accepted, with room left for a terminator.
    EXPECT_TRUE(loaded.setFleetConnection(std::string(511, 'x')));
    EXPECT_EQ(loaded.fleetConnection(), std::string(511, 'x'));
    // Text with an embedded NUL is refused, since it could not be read back whole.
    EXPECT_FALSE(loaded.setFleetConnection(std::string("a\0b", 3)));
}

}  // namespace
}  // namespace tandrel
