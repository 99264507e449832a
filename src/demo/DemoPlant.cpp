#include "demo/DemoPlant.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "editing/StructureEditing.h"
#include "settings/ProgramSettings.h"
#include "storage/Database.h"
#include "storage/RecordText.h"
#include "storage/SchemeRecords.h"
#include "storage/StructureRecords.h"
#include "strings/StringTable.h"

namespace tandrel::demo {
namespace {

// Where a point sits on the scheme picture: its anchor, in picture pixels.
struct Spot {
    uint16_t x, y;
};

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
    uint16_t machineColor;  // the driven machine's colour on the scheme
    std::vector<PointPlan> points;
};

// The scheme shows every train the same way: motor on the left, coupling,
// driven machine on the right, both on one base frame. The bearing spots
// below follow that drawing.
constexpr Spot kMotorNde{72, 150};
constexpr Spot kMotorDe{196, 150};
constexpr Spot kMachineDe{306, 132};
constexpr Spot kMachineNde{426, 132};
constexpr Spot kMachineAxial{446, 214};
constexpr Spot kMachineTemperature{366, 262};

// clang-format off
const std::vector<UnitPlan>& Plant() {
    static const std::vector<UnitPlan> plant = {
        {"PUMP-01", "Cooling water pump, 75 kW, 2980 rpm",
         "R-PUMP01", "Weekly round, pump house 1",
         "Motor and pump on a common base frame", PixelFromRgb(40, 110, 60),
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
         }},
        {"FAN-02", "Induced draught fan, 160 kW, 990 rpm",
         "R-FAN02", "Weekly round, boiler house",
         "Motor and overhung fan impeller", PixelFromRgb(150, 120, 40),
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
         "Motor and compressor with gear drive", PixelFromRgb(60, 80, 150),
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
         "Motor and two-stage helical gearbox", PixelFromRgb(110, 110, 110),
         {
             {"IDE-V", "Input shaft bearing, vertical", kPointVibration, kDirectionVertical,
              kChannelA, {"SLS-V", "SSS-A", "SPT-A", "SWS-A"}, kMachineDe},
             {"IDE-A", "Input shaft bearing, axial", kPointVibration, kDirectionAxial,
              kChannelA, {"SLS-V", "SST-A"}, kMachineAxial},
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

// ---- The scheme picture ------------------------------------------------------------

class Picture {
  public:
    explicit Picture(SchemRecord& s) : m_s(s) {}

    void Fill(int x0, int y0, int x1, int y1, uint16_t pixel) {
        for (int y = std::max(0, y0); y <= std::min(kPictureHeight - 1, y1); ++y)
            for (int x = std::max(0, x0); x <= std::min(kPictureWidth - 1, x1); ++x)
                m_s.picture[y * kPictureWidth + x] = pixel;
    }
    void Box(int x0, int y0, int x1, int y1, uint16_t fill, uint16_t outline) {
        Fill(x0, y0, x1, y1, outline);
        Fill(x0 + 2, y0 + 2, x1 - 2, y1 - 2, fill);
    }

  private:
    SchemRecord& m_s;
};

void DrawTrain(SchemRecord& s, uint16_t machineColor) {
    const uint16_t outline = PixelFromRgb(20, 20, 20);
    const uint16_t steel = PixelFromRgb(150, 150, 160);
    const uint16_t motor = PixelFromRgb(70, 100, 140);
    Picture p(s);
    p.Box(30, 290, 466, 312, steel, outline);          // base frame
    p.Box(50, 160, 220, 290, motor, outline);          // motor housing
    p.Box(70, 140, 200, 160, motor, outline);          // terminal box and bearing caps
    p.Box(220, 214, 290, 226, steel, outline);         // shaft
    p.Box(240, 196, 268, 244, steel, outline);         // coupling
    p.Box(290, 120, 440, 290, machineColor, outline);  // driven machine
    p.Box(440, 200, 456, 240, steel, outline);         // shaft end
    // Cooling fins along the motor housing.
    for (int y = 172; y < 282; y += 12) p.Fill(58, y, 212, y + 1, outline);
}

bool AddScheme(CTandrelDoc& doc, const UnitPlan& plan, uint16_t unitId,
               const std::vector<uint16_t>& pointIds, PlantSummary& summary, std::string& error) {
    const Glid glid = doc.glid();
    const uint32_t schemeIndex =
        doc.CreateScheme(nullptr, glid, unitId, Settings().color(kColorBack));
    if (!schemeIndex) {
        error = "the scheme of " + std::string(plan.name) + " could not be created";
        return false;
    }
    auto* s = doc.table(Table::Schem).Get<SchemRecord>(schemeIndex);
    WriteText(s->name, "LAYOUT");
    WriteText(s->description, plan.schemeDescription);
    DrawTrain(*s, plan.machineColor);
    const uint16_t schemeId = s->hdr.id;
    doc.Log(LogFormat("Add new schem '%s/%s'", plan.name, "LAYOUT"), 2);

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
        const Spot spot = plan.points[k].spot;
        placed->anchorX = spot.x;
        placed->anchorY = spot.y;
        placed->fieldX = static_cast<uint16_t>(std::clamp(spot.x - 30, 4, kPictureWidth - 80));
        placed->fieldY = static_cast<uint16_t>(spot.y < 200 ? spot.y - 60 : spot.y + 40);
        placements.RefreshIndexEntry(index);
    }
    uint16_t live = 0;
    placements.ForEachInGroup(2, MakeKeyFromIds(1, glid, {unitId, schemeId}), [&](uint32_t i) {
        if (placements.GetIndexEntry(i)->flags) ++live;
    });
    doc.table(Table::Schem).Get<SchemRecord>(schemeIndex)->placementCount = live;
    doc.RecountUnit(FindUnit(doc, unitId));
    doc.Log(LogFormat("Add point(s) to schem '%s/%s'", plan.name, "LAYOUT"), 2);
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
        if (!AddScheme(doc, plan, unit.id, pointIds, summary, error)) return false;
    }
    return true;
}

}  // namespace tandrel::demo
