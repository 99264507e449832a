#include "demo/DemoPlant.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "demo/DemoScheme.h"
#include "editing/StructureEditing.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "storage/RecordText.h"
#include "storage/SchemeRecords.h"
#include "storage/StructureRecords.h"
#include "strings/StringTable.h"

namespace tandrel::demo {
namespace {

struct PointPlan {
    const char* name;
    const char* description;
    uint8_t kind;
    uint8_t direction;
    uint8_t channel;
    std::vector<const char*> typicals;  // names of the typical measures taken there
    Spot spot;
    // The typical measure among them that records both channels at once (a
    // pair of sensors at right angles, whose waveforms make an orbit); none when null.
    const char* twoChannel = nullptr;
};

struct UnitPlan {
    const char* name;
    const char* description;
    const char* routeName;
    const char* routeDescription;
    const char* schemeDescription;
    MachineKind machine;
    uint16_t machineColor;  // the driven machine's colour on the scheme
    std::vector<PointPlan> points;
    // A second scheme, the train seen from above (the points placed on both).
    const char* planDescription = nullptr;
};

// clang-format off
const std::vector<UnitPlan>& Plant() {
    static const std::vector<UnitPlan> plant = {
        {"PUMP-01", "Cooling water pump, 75 kW, 2980 rpm",
         "R-PUMP01", "Weekly round, pump house 1",
         "Motor and pump on a common base frame", MachineKind::Pump, PixelFromRgb(40, 110, 60),
         {
             {"MNDE-V", "Motor non-drive end bearing, vertical", kPointVibration, kDirectionVertical,
              kChannelA, {"SLS-V", "SSS-A", "SSE-A"}, kMotorNde},
             {"MDE-H", "Motor drive end bearing, horizontal", kPointVibration, kDirectionHorizontal,
              kChannelA, {"SLS-V", "SSS-A", "SWS-A"}, kMotorDe, "SWS-A"},
             {"PDE-H", "Pump drive end bearing, horizontal", kPointVibration, kDirectionHorizontal,
              kChannelB, {"SLS-V", "SSS-A", "SSE-A"}, kMachineDe},
             {"PNDE-A", "Pump thrust bearing, axial", kPointVibration, kDirectionAxial,
              kChannelA, {"SLS-V", "SSS-A"}, kMachineAxial},
             {"PDE-T", "Pump drive end bearing temperature", kPointTemperature, kDirectionArbitrary,
              kChannelA, {}, kMachineTemperature},
         },
         "Motor and pump seen from above"},
        {"FAN-02", "Induced draught fan, 160 kW, 990 rpm",
         "R-FAN02", "Weekly round, boiler house",
         "Motor and overhung fan impeller", MachineKind::Fan, PixelFromRgb(170, 130, 40),
         {
             {"MNDE-V", "Motor non-drive end bearing, vertical", kPointVibration, kDirectionVertical,
              kChannelA, {"SLS-V", "SSS-A"}, kMotorNde},
             {"MDE-H", "Motor drive end bearing, horizontal", kPointVibration, kDirectionHorizontal,
              kChannelA, {"SLS-V", "SSS-A", "SSE-A"}, kMotorDe},
             {"FDE-H", "Fan drive end bearing, horizontal", kPointVibration, kDirectionHorizontal,
              kChannelA, {"SLS-V", "SSF-D", "SA1-D"}, kMachineDe},
             {"FNDE-V", "Fan non-drive end bearing, vertical", kPointVibration, kDirectionVertical,
              kChannelB, {"SLS-V", "SSF-D", "SSE-A", "SWS-A"}, kMachineNde},
             {"FNDE-A", "Fan non-drive end bearing, axial", kPointVibration, kDirectionAxial,
              kChannelA, {"SLS-V", "SSS-A"}, kMachineAxial},
             {"FDE-T", "Fan drive end bearing temperature", kPointTemperature, kDirectionArbitrary,
              kChannelA, {}, kMachineTemperature},
         }},
        {"COMP-03", "Centrifugal air compressor, 250 kW",
         "R-COMP03", "Monthly round, compressor station",
         "Motor and compressor with gear drive", MachineKind::Compressor, PixelFromRgb(90, 100, 170),
         {
             {"MDE-V", "Motor drive end bearing, vertical", kPointVibration, kDirectionVertical,
              kChannelA, {"SLS-V", "SSS-A", "SSE-A"}, kMotorDe},
             {"MNDE-H", "Motor non-drive end bearing, horizontal", kPointVibration, kDirectionHorizontal,
              kChannelB, {"SLS-V", "SSS-A"}, kMotorNde},
             {"CDE-H", "Compressor journal bearing, horizontal", kPointVibration, kDirectionHorizontal,
              kChannelA, {"SLF-D", "SSH-D", "SWH-D", "SA1-D"}, kMachineDe},
             {"CNDE-A", "Compressor thrust bearing, axial", kPointVibration, kDirectionAxial,
              kChannelA, {"SLS-V", "SPS-V", "SES-V"}, kMachineAxial},
             {"OIL-T", "Lube oil return temperature", kPointTemperature, kDirectionArbitrary,
              kChannelA, {}, kMachineTemperature},
         }},
        {"GEAR-04", "Helical gearbox, 1480/372 rpm, i=3.98",
         "R-GEAR04", "Weekly round, conveyor drive",
         "Motor and two-stage helical gearbox", MachineKind::Gearbox, PixelFromRgb(120, 120, 100),
         {
             {"IDE-V", "Input shaft bearing, vertical", kPointVibration, kDirectionVertical,
              kChannelA, {"SLS-V", "SSS-A", "SPT-A", "SWS-A"}, kMachineDe},
             {"IDE-A", "Input shaft bearing, axial", kPointVibration, kDirectionAxial,
              kChannelA, {"SLS-V", "SST-A"}, kMachineDeAxial},
             {"ODE-H", "Output shaft bearing, horizontal", kPointVibration, kDirectionHorizontal,
              kChannelB, {"SLS-V", "SSE-A", "SET-A", "SWE-A"}, kMachineNde},
             {"OIL-T", "Gearbox oil sump temperature", kPointTemperature, kDirectionArbitrary,
              kChannelA, {}, kMachineTemperature},
         }},
    };
    return plant;
}
// clang-format on

uint16_t TypicalIdByName(CTandrelDoc& doc, const std::string& name) {
    CTableFile& fav = doc.table(Table::Favorite);
    for (uint32_t i = 1; i < fav.count(); ++i) {
        const auto* m = fav.Get<MeasureRecord>(i);
        if (m && m->hdr.valid && m->hdr.glid == doc.glid() && ReadText(m->name) == name)
            return m->hdr.id;
    }
    return 0;
}

// One scheme of the train with every point of it placed at its spot.
bool AddScheme(CTandrelDoc& doc, const UnitPlan& plan, bool planView, uint16_t unitId,
               const std::vector<uint16_t>& pointIds, PlantSummary& summary, std::string& error) {
    const Glid glid = doc.glid();
    const char* name = planView ? "PLAN" : "LAYOUT";
    const uint32_t schemeIndex =
        doc.CreateScheme(nullptr, glid, unitId, Settings().color(kColorBack));
    if (!schemeIndex) {
        error = "the scheme of " + std::string(plan.name) + " could not be created";
        return false;
    }
    auto* s = doc.table(Table::Schem).Get<SchemRecord>(schemeIndex);
    WriteText(s->name, name);
    WriteText(s->description, planView ? plan.planDescription : plan.schemeDescription);
    if (planView)
        DrawPlanView(*s, plan.machineColor);
    else
        DrawSideView(*s, plan.machine, plan.machineColor);
    const uint16_t schemeId = s->hdr.id;
    doc.Log(LogFormat("Add new schem '%s/%s'", plan.name, name), 2);

    CTableFile& placements = doc.table(Table::PointInSchem);
    for (size_t k = 0; k < plan.points.size(); ++k) {
        const uint32_t index = doc.CreatePlacement(nullptr, glid, unitId, schemeId,
                                                   Settings().size(kSizeAnchorRadius));
        if (!index) {
            error = "a point could not be placed on the scheme of " + std::string(plan.name);
            return false;
        }
        auto* placed = placements.Get<PointInSchemRecord>(index);
        // A placement is known by the ID of the point it places.
        placed->hdr.id = pointIds[k];
        const Spot spot = planView ? PlanSpot(plan.points[k].spot) : plan.points[k].spot;
        placed->anchorX = spot.x;
        placed->anchorY = spot.y;
        placed->fieldX = spot.fx;
        placed->fieldY = spot.fy;
        placements.RefreshIndexEntry(index);
    }
    uint16_t live = 0;
    placements.ForEachInGroup(2, MakeKeyFromIds(1, glid, {unitId, schemeId}), [&](uint32_t i) {
        if (placements.GetIndexEntry(i)->flags) ++live;
    });
    doc.table(Table::Schem).Get<SchemRecord>(schemeIndex)->placementCount = live;
    doc.RecountUnit(FindUnit(doc, unitId));
    doc.Log(LogFormat("Add point(s) to schem '%s/%s'", plan.name, name), 2);
    ++summary.schemes;
    return true;
}

}  // namespace

bool BuildDemoPlant(CTandrelDoc& doc, PlantSummary& summary, std::string& error) {
    // Five harmonic and subharmonic cursors, as an analyst would set them up.
    doc.settings().harmonicsCount = 5;
    for (const UnitPlan& plan : Plant()) {
        const EditResult unit = AddUnit(doc, plan.name, plan.description);
        if (!unit.ok) {
            error = unit.error;
            return false;
        }
        ++summary.units;
        std::vector<uint16_t> pointIds;
        std::vector<std::pair<uint16_t, uint16_t>> measures;  // point, measure
        for (const PointPlan& pp : plan.points) {
            const EditResult point =
                AddPoint(doc, unit.id, pp.name, pp.description, pp.kind, pp.channel, pp.direction);
            if (!point.ok) {
                error = point.error;
                return false;
            }
            ++summary.points;
            pointIds.push_back(point.id);
            for (const char* typicalName : pp.typicals) {
                const uint16_t typical = TypicalIdByName(doc, typicalName);
                if (!typical) {
                    error = "the typical measure " + std::string(typicalName) + " is missing";
                    return false;
                }
                const EditResult measure = AddMeasure(doc, unit.id, point.id, typical);
                if (!measure.ok) {
                    error = measure.error;
                    return false;
                }
                ++summary.measures;
                measures.emplace_back(point.id, measure.id);
                if (pp.twoChannel && std::string_view(pp.twoChannel) == typicalName) {
                    auto* m = doc.table(Table::Measure)
                                  .Get<MeasureRecord>(doc.Find(Table::Measure, doc.glid(),
                                                               {unit.id, point.id, measure.id}));
                    if (m) m->channelA = m->channelB = 1;
                }
            }
        }
        const EditResult route = AddRoute(doc, unit.id, plan.routeName, plan.routeDescription);
        if (!route.ok) {
            error = route.error;
            return false;
        }
        ++summary.routes;
        for (const auto& [pointId, measureId] : measures) {
            const EditResult assigned =
                AssignMeasureToRoute(doc, unit.id, route.id, pointId, measureId);
            if (!assigned.ok) {
                error = assigned.error;
                return false;
            }
            ++summary.assignments;
        }
        if (!AddScheme(doc, plan, false, unit.id, pointIds, summary, error)) return false;
        if (plan.planDescription && !AddScheme(doc, plan, true, unit.id, pointIds, summary, error))
            return false;
    }
    return true;
}

}  // namespace tandrel::demo
