#include "properties/MeasureParameterRows.h"

#include <cstring>

#include "common/GuiText.h"
#include "common/PropertyGrid.h"
#include "editing/MeasureRules.h"
#include "properties/PropertyPageText.h"
#include "storage/RecordText.h"
#include "strings/StringIds.h"

namespace tandrel::gui {
namespace {

// The type names listed in the description of the type list, in this order.
constexpr unsigned kTypeNames[] = {
    str::kManualEntryText,    str::kOverallLevel, str::kPeakFactor,  str::kExcess,
    str::kAmplitudePhaseText, str::kSpectraText,  str::kWaveformText};
// A typical measure may be any of these types; the list position is the value.
constexpr uint8_t kTypicalMeasureTypes = 7;

float Param(const AcquisitionDescriptor& d, int i) {
    return i == 0 ? d.param1 : i == 1 ? d.param2 : d.param3;
}

void SetParam(AcquisitionDescriptor& d, int i, float v) {
    (i == 0 ? d.param1 : i == 1 ? d.param2 : d.param3) = v;
}

std::vector<ChoiceOption> TypeOptions(const MeasureRowsContext& context) {
    if (!context.typical) return MeasureTypeOptions(context.pointKind);
    std::vector<ChoiceOption> all;
    for (uint8_t t = 0; t < kTypicalMeasureTypes; ++t) all.push_back({t, MeasureTypeNameId(t)});
    return all;
}

}  // namespace

void AddMeasureParameterRows(PropertyGrid& g, QTreeWidgetItem* main, MeasureRecord& measure,
                             const MeasureRowsContext& context, const BindMeasureRow& bind) {
    AcquisitionDescriptor& d = measure.descriptor;
    const BandParameterInfo band = ApplyPageBandValues(d);
    const uint8_t pointKind = context.typical ? uint8_t{kPointVibration} : context.pointKind;
    const MeasureRecord* stored = context.stored;
    auto markChanged = [&](int id, bool differs) {
        if (stored) g.setPropertyModified(id, differs);
    };

    // Type, range, units, resolution and averaging: bold when not as stored.
    const std::vector<ChoiceOption> types = TypeOptions(context);
    QStringList typeNames;
    for (unsigned id : kTypeNames) typeNames << Tr(id);
    const int type = g.addChoice(main, Tr(str::kMeasureType), OptionTexts(types),
                                 OptionIndex(types, d.measureType), ChoiceHelp(typeNames));
    g.setPropertyEnabled(type, context.typical || IsMeasureTypeEditable(pointKind));
    markChanged(type, stored && d.measureType != stored->descriptor.measureType);
    bind(type, [types](MeasureRecord& m, const QVariant& v) {
        m.descriptor.measureType = types.at(v.toInt()).value;
        return true;
    });

    const std::vector<ChoiceOption> ranges = RangeTypeOptions(d.measureType);
    if (!ranges.empty()) {
        const QStringList texts = OptionTexts(ranges);
        const int range = g.addChoice(main, Tr(str::kRangeType), texts,
                                      OptionIndex(ranges, d.rangeType), ChoiceHelp(texts));
        markChanged(range, stored && d.rangeType != stored->descriptor.rangeType);
        bind(range, [ranges](MeasureRecord& m, const QVariant& v) {
            ChangeRangeType(m.descriptor, ranges.at(v.toInt()).value);
            return true;
        });
    }

    const UnitsRule units = Units(pointKind, d);
    if (units.editor == UnitsEditor::ArbitraryText && context.point) {
        PointRecord* point = context.point;
        const int id = g.addText(
            main, Tr(str::kArbitraryUnits), FromUtf8(ReadText(point->units)), kUnitsSize - 1,
            [](const QString& text) { return TextRefusal(text, kUnitsSize); },
            Tr(str::kArbitraryUnitsHelp));
        bind(id, [point](MeasureRecord&, const QVariant& v) {
            std::memset(point->units, 0, sizeof point->units);
            WriteText(point->units, ToUtf8(v.toString()));
            return false;
        });
    } else if (units.editor == UnitsEditor::Choice) {
        const QStringList texts = OptionTexts(units.quantities);
        const int id = g.addChoice(main, Tr(str::kUnits), texts,
                                   OptionIndex(units.quantities, d.quantity), ChoiceHelp(texts));
        g.setPropertyEnabled(id, units.enabled);
        markChanged(id, stored && d.quantity != stored->descriptor.quantity);
        bind(id, [q = units.quantities](MeasureRecord& m, const QVariant& v) {
            m.descriptor.quantity = q.at(v.toInt()).value;
            return true;
        });
    }

    const ResolutionRule resolution = Resolution(pointKind, d);
    if (resolution.kind == ResolutionKind::SampleLength) {
        g.addReadOnly(main, Tr(resolution.labelId),
                      FromUtf8(SampleLengthText(PeakFactorSampleLength(d))),
                      Tr(resolution.descriptionId));
    } else if (resolution.kind != ResolutionKind::None) {
        QStringList texts;
        for (uint32_t v : resolution.values) texts << QString::number(v);
        const int id = g.addChoice(main, Tr(resolution.labelId), texts,
                                   PageResolutionIndex(d.resolution), ChoiceHelp(texts));
        markChanged(id, stored && d.resolution != stored->descriptor.resolution);
        bind(id, [](MeasureRecord& m, const QVariant& v) {
            m.descriptor.resolution = static_cast<uint8_t>(v.toInt());
            return true;
        });
    }

    const AveragingRule averaging = Averaging(pointKind, measure);
    if (!averaging.types.empty()) {
        const QStringList texts = OptionTexts(averaging.types);
        const int id =
            g.addChoice(main, Tr(str::kAverages), texts,
                        OptionIndex(averaging.types, measure.averagingType), ChoiceHelp(texts));
        markChanged(id, stored && measure.averagingType != stored->averagingType);
        bind(id, [t = averaging.types](MeasureRecord& m, const QVariant& v) {
            m.averagingType = t.at(v.toInt()).value;
            return true;
        });
        if (averaging.countShown) {
            const int count =
                g.addInteger(main, Tr(str::kAveragesCount), measure.averages, averaging.countMin,
                             averaging.countMax, Tr(str::kAveragesCountHelp));
            g.setPropertyEnabled(count, !averaging.countFixed);
            bind(count, [](MeasureRecord& m, const QVariant& v) {
                m.averages = static_cast<uint16_t>(v.toLongLong());
                return false;
            });
        }
    }

    // The band: each limit depends on the others, so a change builds the rows again.
    QTreeWidgetItem* params = nullptr;
    for (int i = 0; i < 3; ++i) {
        const BandParameter& b = band.params[i];
        if (b.entry == BandEntry::Hidden) continue;
        if (!params) params = g.addGroup(Tr(str::kParametersGroup));
        // Shown in Hz, orders, ms or revolutions; a harmonic band and a
        // synchronous waveform's band and period are kept in hundredths.
        const double per = MeasureUnitsPerShown(d, i);
        const int id = g.addReal(params, Tr(b.labelId), Param(d, i) / per, b.lower / per,
                                 b.upper / per, Tr(b.descriptionId));
        g.setPropertyEnabled(id, b.entry == BandEntry::Editable);
        bind(id, [i, per](MeasureRecord& m, const QVariant& v) {
            SetParam(m.descriptor, i, static_cast<float>(v.toDouble() * per));
            return true;
        });
    }

    const QString notDefined = Tr(str::kNotDefined);
    using Field = float& (*)(MeasureRecord&);
    auto optional = [&](QTreeWidgetItem* group, const LevelRule& rule, Field field) {
        if (!rule.shown) return;
        const int id = g.addOptionalReal(group, Tr(rule.labelId), field(measure), rule.minimum,
                                         rule.maximum, notDefined, Tr(rule.descriptionId));
        bind(id, [field](MeasureRecord& m, const QVariant& v) {
            field(m) = static_cast<float>(v.toDouble());
            return false;
        });
    };
    const AlarmRule alarm = AlarmSettings(measure.alarmingType);
    QTreeWidgetItem* alarming = g.addGroup(Tr(str::kAlarmingGroup));
    optional(alarming, alarm.reliabilityHigh,
             [](MeasureRecord& m) -> float& { return m.reliabilityHigh; });
    optional(alarming, alarm.reliabilityLow,
             [](MeasureRecord& m) -> float& { return m.reliabilityLow; });
    const std::vector<ChoiceOption> alarmTypes = AlarmingTypeOptions(d.measureType);
    const QStringList alarmTexts = OptionTexts(alarmTypes);
    const int alarmType =
        g.addChoice(alarming, Tr(str::kAlarmingType), alarmTexts,
                    OptionIndex(alarmTypes, measure.alarmingType), ChoiceHelp(alarmTexts));
    bind(alarmType, [alarmTypes](MeasureRecord& m, const QVariant& v) {
        m.alarmingType = alarmTypes.at(v.toInt()).value;
        return true;
    });
    if (alarm.levelsShown) {
        QTreeWidgetItem* levels = g.addGroup(Tr(str::kLevelsGroup));
        optional(levels, alarm.relativeAlarm,
                 [](MeasureRecord& m) -> float& { return m.relativeAlarm; });
        optional(levels, alarm.relativeWarning,
                 [](MeasureRecord& m) -> float& { return m.relativeWarning; });
        optional(levels, alarm.levels[0], [](MeasureRecord& m) -> float& { return m.level1; });
        optional(levels, alarm.levels[1], [](MeasureRecord& m) -> float& { return m.level2; });
        optional(levels, alarm.levels[2], [](MeasureRecord& m) -> float& { return m.level3; });
        optional(levels, alarm.levels[3], [](MeasureRecord& m) -> float& { return m.level4; });
    }
}

}  // namespace tandrel::gui
