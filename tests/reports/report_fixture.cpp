/*
 * Builds the saved database that the report tests read, one record at a time. SetUp saves an empty
 * database, keeps its glid and fixes the digit and amplitude settings. Each Add helper creates its
 * record through the document and then rewrites the name and status on the stored record, so the
 * values the tests expect are exactly the ones passed in. BuildPlant calls these helpers in a
 * fixed order, and the IDs it documents follow from that order.
 */
#include "reports/report_fixture.h"

#include <cstring>

#include "storage/RecordText.h"
#include "storage/StructureRecords.h"
#include "support/record_values.h"

namespace tandrel::testing {

void ReportFixture::SetUp() {
    DatabaseFixture::SetUp();
    // The database has to be saved before its glid is read on the next line.
    ASSERT_TRUE(SaveNewDatabase());
    glid = doc.glid();
    Settings().setSize(kSizeMeaningDigits, 4);
    // Amplitudes are shown as stored: the value texts have their own tests.
    for (uint8_t& c : doc.settings().unitsCalibration) c = kAmplitudePeak;
}

// The IDs fill key.ids from the first slot in the order given. A zero `under` stands for the
// fixture's own database.
ObjectKey ReportFixture::Key(std::initializer_list<uint16_t> ids, Glid under) const {
    ObjectKey key;
    key.glid = under ? under : glid;
    int k = 0;
    for (uint16_t id : ids) key.ids[k++] = id;
    return key;
}

uint32_t ReportFixture::AddUnit(const std::string& name, const std::string& description,
                                uint8_t status, Glid under) {
    UnitRecord u{};
    WriteText(u.name, name);
    WriteText(u.description, description);
    const uint32_t i = doc.CreateUnit(&u, under ? under : glid);
    EXPECT_NE(i, 0u);
    UnitRecord& stored = *doc.table(Table::Unit).Get<UnitRecord>(i);
    WriteText(stored.name, name);  // a new record gets a default name
    stored.hdr.status = status;
    return i;
}

uint32_t ReportFixture::AddPoint(uint16_t unit, const std::string& name,
                                 const std::string& description, uint8_t kind, uint8_t direction,
                                 uint8_t status, Glid under) {
    PointRecord p{};
    WriteText(p.name, name);
    WriteText(p.description, description);
    p.kind = kind;
    p.direction = direction;
    // kNoId here means the point is linked to no other point.
    p.assignedPoint = kNoId;
    const uint32_t i = doc.CreatePoint(&p, under ? under : glid, unit);
    EXPECT_NE(i, 0u);
    PointRecord& stored = *doc.table(Table::Point).Get<PointRecord>(i);
    // The stored name is written again, as in AddUnit.
    WriteText(stored.name, name);
    stored.hdr.status = status;
    return i;
}

uint32_t ReportFixture::AddMeasure(uint16_t unit, uint16_t point, const std::string& name,
                                   const std::string& description, uint8_t type, uint8_t quantity,
                                   uint8_t range, uint8_t status, Glid under) {
    MeasureRecord m{};
    WriteText(m.name, name);
    WriteText(m.description, description);
    m.descriptor.measureType = type;
    m.descriptor.quantity = quantity;
    m.descriptor.rangeType = range;
    m.linkedPoint = m.linkedMeasure = kNoId;
    m.channelA = 1;
    // Manual measures carry their own units text, which AddData later copies into each recording.
    if (type == kMeasureManual) WriteText(m.units, "mm^");
    const uint32_t i = doc.CreateMeasure(&m, under ? under : glid, unit, point);
    EXPECT_NE(i, 0u);
    MeasureRecord& stored = *doc.table(Table::Measure).Get<MeasureRecord>(i);
    // The name and description are written again on the stored record, overriding whatever the
    // create wrote.
    WriteText(stored.name, name);
    WriteText(stored.description, description);
    stored.hdr.status = status;
    return i;
}

uint32_t ReportFixture::AddData(uint16_t unit, uint16_t point, uint16_t measure, int hour,
                                int minute, uint8_t status, float a, float b, float temperatureA,
                                bool channelA, Glid under) {
    const Glid g = under ? under : glid;
    DataRecord d{};
    d.linkedPoint = d.linkedMeasure = d.linkedDataSet = kNoId;
    // The recording takes the descriptor and units of its measure. When no measure matches, as for
    // free data, it falls back to an overall velocity.
    if (const uint32_t m = doc.Find(Table::Measure, g, {unit, point, measure})) {
        const MeasureRecord& mr = *doc.table(Table::Measure).Get<MeasureRecord>(m);
        d.descriptor = mr.descriptor;
        std::memcpy(d.units, mr.units, sizeof d.units);
    } else {
        d.descriptor.measureType = kMeasureOverall;
        d.descriptor.quantity = kQuantityVelocity;
    }
    d.channelA = channelA ? 1 : 0;
    // kUnset is an all-ones bit pattern, which is a NaN, so passing b as kUnset leaves channel B
    // unrecorded.
    d.channelB = std::isnan(b) ? 0 : 1;
    d.result[0].value[0] = a;
    d.result[1].value[0] = b;
    d.temperatureA = temperatureA;
    d.temperatureB = kUnset;
    const uint32_t i = doc.CreateDataSet(&d, g, unit, point, measure);
    EXPECT_NE(i, 0u);
    DataRecord& stored = *doc.table(Table::Data).Get<DataRecord>(i);
    // The stamp is set after the create, which pins each recording to 1 March 2025 at hh:mm.
    stored.hdr.stamp = Stamp(2025, 3, 1, hour, minute, 0);
    stored.hdr.status = status;
    return i;
}

void ReportFixture::BuildPlant() {
    AddUnit("PUMP^", "Main pump", 2);
    AddPoint(1, "A", "Bearing 1", kPointVibration, kDirectionVertical, 11);
    AddMeasure(1, 1, "VEL", "Velocity^", kMeasureOverall, kQuantityVelocity, kRangeStandard, 2);
    AddMeasure(1, 1, "SPEC", "", kMeasureSpectrum, kQuantityAcceleration, kRangeStandard, 0);
    AddMeasure(1, 1, "MAN", "", kMeasureManual, kQuantityOther, kRangeStandard, 2);
    AddPoint(1, "T", "", kPointTemperature, kDirectionVertical, 255);
    AddUnit("FAN", "", 2);
    AddPoint(2, "P", "", kPointVibration, kDirectionHorizontal, 2);
    AddMeasure(2, 1, "ACC", "", kMeasureOverall, kQuantityAcceleration, kRangeStandard, 2);

    AddData(1, 1, 1, 10, 2, 2, 2.5f);
    // This is added after the 10:02 recording, so VEL's table order differs from its time order.
    // With channelA false it has only channel B, at 1.25.
    AddData(1, 1, 1, 10, 1, 7, kUnset, 1.25f, kUnset, false);
    AddData(1, 1, 1, 10, 30, 2, kUnset);
    AddData(1, 1, 2, 10, 3, 0, 0.5f);
    AddData(1, 1, 3, 10, 4, 2, 7.0f);
    AddData(2, 1, 1, 10, 5, 2, 1.0f, kUnset, 25.0f);
    // With kNoId for point and measure, Find fails, and this recording falls back to an overall
    // velocity.
    AddData(kFreeDataUnit, kNoId, kNoId, 10, 6, 2, 3.0f, 4.0f, 21.5f);
}

}  // namespace tandrel::testing
