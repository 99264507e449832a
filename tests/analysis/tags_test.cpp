// Tags: set at the cursor into the item and the recording's scalar record,
// refused on an occupied position and beyond 20 per channel, deleted at the
// cursor or as picked with the mouse, and found again after the database is
// closed and opened.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/Tags.h"
#include "platform/CodePage1251.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/RecordText.h"
#include "support/plant_fixture.h"

namespace tandrel {
namespace {

class TagsTest : public plant::PlantTest {
  protected:
    void SetUp() override {
        PlantTest::SetUp();
        doc.settings().logLevel = 3;  // tags are logged at the display level
        data = doc.Find(Table::Data, glid, {1, 1, 1, 1});
        ASSERT_NE(data, 0u);
        for (uint8_t c = 0; c < 2; ++c) {
            scalar[c] = ScalarIndex(c);
            ASSERT_NE(scalar[c], 0u);
            // Free slots as an upload leaves them, with a description to keep.
            ScalarRecord& r = Scalar(c);
            for (int j = 0; j < kTagSlots; ++j) {
                r.tagPosition[j] = kFreeTagPosition;
                r.tagValue[j] = kFreeTagPosition;
                WriteRawText(r.tagName[j], kNameSize, kFreeTagName);
                WriteRawText(r.tagDescription[j], kDescriptionSize, "old");
            }
        }
        state.items.push_back(Loaded());
        state.currentItem = 0;
        doc.SetModified(false);
    }

    uint32_t ScalarIndex(uint8_t channel) {
        ObjectKey key = MakeKeyFromIds(3, glid, {1, 1, 1, 1});
        key.ids[4] = 1;
        key.qualifier = channel;
        return doc.table(Table::Scalar).FindRecord(4, 1, nullptr, key);
    }
    ScalarRecord& Scalar(int c) { return *doc.table(Table::Scalar).Get<ScalarRecord>(scalar[c]); }

    // Recording PUMP/A/M1 #1 as the view holds it: 101 lines over 0..1000 Hz
    // on both channels, with the tags of its scalar records.
    AnalysisItem Loaded() {
        AnalysisItem item;
        item.channels = 3;
        item.count = 101;
        item.x1 = 1000;
        for (size_t c = 0; c < 2; ++c) {
            for (int i = 0; i < item.count; ++i)
                item.samples[c].push_back(static_cast<float>((c + 1) * i) * 0.5f);
            item.dataIndex[c] = data;
            item.scalarIndex[c] = scalar[c];
            const ScalarRecord& r = Scalar(static_cast<int>(c));
            for (size_t j = 0; j < kTagSlots; ++j)
                item.tags[c][j] = ItemTag{r.tagPosition[j], r.tagValue[j], ReadText(r.tagName[j]),
                                          ReadText(r.tagDescription[j])};
        }
        return item;
    }
    AnalysisItem& item() { return state.items[0]; }

    std::string Path() {
        const RecordStamp& s = doc.table(Table::Data).Get<DataRecord>(data)->hdr.stamp;
        return FormatText("PUMP/A/M1/%02u.%02u.%u %02u:%02u:%02u", unsigned{s.day},
                          unsigned{s.month}, 2000u + s.year, unsigned{s.hour}, unsigned{s.minute},
                          unsigned{s.second});
    }
    int TagsInRecord(int c) {
        int n = 0;
        for (float p : Scalar(c).tagPosition) n += p >= 0 ? 1 : 0;
        return n;
    }

    uint32_t data = 0;
    uint32_t scalar[2] = {0, 0};
    DrawState state;
};

TEST_F(TagsTest, TagAtTheCursorGoesToTheItemAndTheScalarRecord) {
    state.cursorIndex = 5;
    std::string line;
    ASSERT_EQ(SetTag(doc, state, &line), TagResult::Set);

    const ItemTag& tag = item().tags[0][0];
    EXPECT_FLOAT_EQ(tag.position, 50.0f);
    EXPECT_FLOAT_EQ(tag.value, 2.5f);
    EXPECT_EQ(tag.name, "Label 1");
    EXPECT_EQ(tag.description, "");
    const ScalarRecord& r = Scalar(0);
    EXPECT_FLOAT_EQ(r.tagPosition[0], 50.0f);
    EXPECT_FLOAT_EQ(r.tagValue[0], 2.5f);
    EXPECT_STREQ(r.tagName[0], "Label 1");
    EXPECT_STREQ(r.tagDescription[0], "");
    EXPECT_EQ(TagsInRecord(1), 0);
    EXPECT_TRUE(doc.IsModified());

    const std::string expected =
        "Insert label 'Label 1' to data " + Path() + ", pos=50.000000, val=2.500000";
    EXPECT_EQ(line, expected);
    EXPECT_EQ(NewLogLines(), std::vector<std::string>{expected});
}

TEST_F(TagsTest, RefinedCursorOnChannelB) {
    state.selectedChannel = 1;
    state.cursorIndex = 5;
    state.cursorExact = 52.5f;
    state.cursorExactAmplitude = {1.0f, 7.0f};
    ASSERT_EQ(SetTag(doc, state), TagResult::Set);
    EXPECT_FLOAT_EQ(Scalar(1).tagPosition[0], 52.5f);
    EXPECT_FLOAT_EQ(Scalar(1).tagValue[0], 7.0f);
    EXPECT_FLOAT_EQ(item().tags[1][0].position, 52.5f);
    EXPECT_EQ(TagsInRecord(0), 0);
}

TEST_F(TagsTest, SecondTagAtOnePositionIsRefused) {
    state.cursorIndex = 5;
    ASSERT_EQ(SetTag(doc, state), TagResult::Set);
    const size_t lines = NewLogLines().size();
    EXPECT_EQ(SetTag(doc, state), TagResult::Exists405);
    EXPECT_EQ(TagMessageId(TagResult::Exists405), 405u);
    EXPECT_EQ(TagsInRecord(0), 1);
    EXPECT_EQ(NewLogLines().size(), lines);
    // The same position on the other channel is free.
    state.selectedChannel = 1;
    EXPECT_EQ(SetTag(doc, state), TagResult::Set);
}

TEST_F(TagsTest, The21stTagOfAChannelIsRefused) {
    for (int i = 0; i < kTagSlots; ++i) {
        state.cursorIndex = i;
        ASSERT_EQ(SetTag(doc, state), TagResult::Set) << i;
        EXPECT_EQ(ReadText(Scalar(0).tagName[i]), FormatText("Label %d", i + 1));
    }
    state.cursorIndex = 50;
    EXPECT_EQ(SetTag(doc, state), TagResult::Full406);
    EXPECT_EQ(TagMessageId(TagResult::Full406), 406u);
    EXPECT_EQ(TagsInRecord(0), kTagSlots);

    // Deleting one frees its slot for the next tag, which takes its number.
    state.cursorIndex = 3;
    ASSERT_TRUE(DeleteTagAtCursor(doc, state));
    state.cursorIndex = 50;
    ASSERT_EQ(SetTag(doc, state), TagResult::Set);
    EXPECT_FLOAT_EQ(Scalar(0).tagPosition[3], 500.0f);
    EXPECT_STREQ(Scalar(0).tagName[3], "Label 4");
}

TEST_F(TagsTest, NothingIsSetWithoutAPlace) {
    struct Case {
        const char* name;
        std::function<void(DrawState&)> change;
        TagResult expected;
    };
    const std::vector<Case> cases = {
        {"no cursor", [](DrawState& s) { s.cursorIndex = -1; }, TagResult::NoCursor},
        {"no item", [](DrawState& s) { s.items.clear(); }, TagResult::NoCursor},
        {"current item beyond the items", [](DrawState& s) { s.currentItem = 1; },
         TagResult::NoCursor},
        {"cursor beyond the samples", [](DrawState& s) { s.cursorIndex = 101; },
         TagResult::NoCursor},
        {"selected channel not recorded",
         [](DrawState& s) {
             s.selectedChannel = 1;
             s.items[0].channels = 1;
         },
         TagResult::NoCursor},
        {"no scalar record", [](DrawState& s) { s.items[0].scalarIndex[0] = 0; },
         TagResult::NoRecord},
    };
    for (const Case& c : cases) {
        DrawState s = state;
        s.cursorIndex = 5;
        c.change(s);
        EXPECT_EQ(SetTag(doc, s), c.expected) << c.name;
        EXPECT_FALSE(DeleteTagAtCursor(doc, s)) << c.name;
    }
    EXPECT_EQ(TagsInRecord(0), 0);
    EXPECT_FALSE(doc.IsModified());
    EXPECT_TRUE(NewLogLines().empty());
}

TEST_F(TagsTest, TagsComeBackWithTheDatabase) {
    state.cursorIndex = 5;
    ASSERT_EQ(SetTag(doc, state), TagResult::Set);
    state.cursorIndex = 7;
    ASSERT_EQ(SetTag(doc, state), TagResult::Set);
    Reopen();
    data = doc.Find(Table::Data, glid, {1, 1, 1, 1});
    for (uint8_t c = 0; c < 2; ++c) scalar[c] = ScalarIndex(c);
    EXPECT_FLOAT_EQ(Scalar(0).tagPosition[0], 50.0f);
    EXPECT_FLOAT_EQ(Scalar(0).tagPosition[1], 70.0f);
    EXPECT_STREQ(Scalar(0).tagName[1], "Label 2");

    // Loaded again, the tag at the cursor can be deleted.
    state.items = {Loaded()};
    state.cursorIndex = 5;
    EXPECT_EQ(SetTag(doc, state), TagResult::Exists405);
    ASSERT_TRUE(DeleteTagAtCursor(doc, state));
    EXPECT_FLOAT_EQ(Scalar(0).tagPosition[0], kFreeTagPosition);
    EXPECT_FLOAT_EQ(Scalar(0).tagPosition[1], 70.0f);
}

TEST_F(TagsTest, DeletingTheTagAtTheCursor) {
    state.cursorIndex = 5;
    ASSERT_EQ(SetTag(doc, state), TagResult::Set);
    state.cursorIndex = 6;
    ASSERT_EQ(SetTag(doc, state), TagResult::Set);
    state.cursorIndex = 5;
    doc.SetModified(false);
    const size_t before = NewLogLines().size();

    ASSERT_TRUE(DeleteTagAtCursor(doc, state));
    EXPECT_TRUE(doc.IsModified());
    EXPECT_LT(item().tags[0][0].position, 0.0f);
    EXPECT_EQ(item().tags[0][0].name, kFreeTagName);
    EXPECT_FLOAT_EQ(Scalar(0).tagPosition[0], kFreeTagPosition);
    EXPECT_FLOAT_EQ(Scalar(0).tagValue[0], kFreeTagPosition);
    EXPECT_STREQ(Scalar(0).tagName[0], kFreeTagName);
    EXPECT_FLOAT_EQ(Scalar(0).tagPosition[1], 60.0f);  // the other stays
    const auto lines = NewLogLines();
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines.back(),
              "Delete label 'Label 1' from data " + Path() + ", pos=50.000000, val=2.500000");
    EXPECT_FALSE(DeleteTagAtCursor(doc, state));  // nothing left there
}

TEST_F(TagsTest, DeletingThePickedTag) {
    state.selectedChannel = 1;
    state.cursorIndex = 4;
    ASSERT_EQ(SetTag(doc, state), TagResult::Set);
    state.cursorIndex = 8;
    ASSERT_EQ(SetTag(doc, state), TagResult::Set);
    std::strcpy(Scalar(1).tagDescription[1], "bearing");
    doc.SetModified(false);
    const size_t before = NewLogLines().size();

    ASSERT_TRUE(DeleteTag(doc, state, 0, 1, 1));
    const ItemTag& tag = item().tags[1][1];
    EXPECT_FLOAT_EQ(tag.position, -1.0f);
    EXPECT_FLOAT_EQ(tag.value, -1.0f);
    EXPECT_EQ(tag.name, "--------");
    EXPECT_EQ(tag.description, "");
    const ScalarRecord& r = Scalar(1);
    EXPECT_FLOAT_EQ(r.tagPosition[1], -1.0f);
    EXPECT_FLOAT_EQ(r.tagValue[1], -1.0f);
    EXPECT_STREQ(r.tagName[1], "--------");
    EXPECT_STREQ(r.tagDescription[1], "bearing");  // the stored description stays
    EXPECT_FLOAT_EQ(r.tagPosition[0], 40.0f);
    EXPECT_TRUE(doc.IsModified());
    const auto lines = NewLogLines();
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines.back(), "Delete label, index data=0, index label=1, index channel=1");

    // A pick that names no tag place changes and logs nothing.
    for (const auto& [i, slot, channel] : std::vector<std::tuple<int, int, int>>{
             {1, 0, 0}, {-1, 0, 0}, {0, kTagSlots, 0}, {0, -1, 0}, {0, 0, 2}, {0, 0, -1}})
        EXPECT_FALSE(DeleteTag(doc, state, i, slot, channel)) << i << " " << slot << " " << channel;
    EXPECT_EQ(NewLogLines().size(), before + 1);
}

TEST_F(TagsTest, TrendTagGoesToTheCurrentRecording) {
    state.trendOn = true;
    state.cursorIndex = -1;
    state.selectedChannel = 1;
    item().channels = 1;  // channel A only: the tag goes there
    item().values[0][0] = 4.5f;
    ASSERT_EQ(SetTag(doc, state), TagResult::Set);
    EXPECT_FLOAT_EQ(Scalar(0).tagPosition[0], 0.0f);
    EXPECT_FLOAT_EQ(Scalar(0).tagValue[0], 4.5f);
    ASSERT_TRUE(DeleteTagAtCursor(doc, state));
    const auto lines = NewLogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Insert trand label 'Label 1' to data " + Path());
    EXPECT_EQ(lines[1], "Delete trand label 'Label 1' on the data " + Path());
}

TEST_F(TagsTest, RussianNameIsStoredInTheCodePage) {
    SetLanguage(Language::Russian);
    state.cursorIndex = 5;
    ASSERT_EQ(SetTag(doc, state), TagResult::Set);
    const std::string name = LoadString(466) + " 1";
    EXPECT_EQ(item().tags[0][0].name, name);
    EXPECT_EQ(std::string(Scalar(0).tagName[0]), cp1251::FromUtf8Lossy(name));
    SetLanguage(Language::English);
}

}  // namespace
}  // namespace tandrel
