#include "TreePrinter.h"

#include <cstddef>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>

#include "Commands.h"
#include "editing/DataStatus.h"
#include "editing/DocumentRules.h"
#include "editing/MeasureSetup.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/RecordHeader.h"
#include "storage/RecordText.h"
#include "storage/SchemeRecords.h"
#include "strings/DateText.h"
#include "strings/StringTable.h"

namespace tandrel::cli {
namespace {

// Every "^" of a stored text is shown as a superscript two.
std::string Shown(std::string text) {
    for (size_t p = text.find('^'); p != std::string::npos; p = text.find('^', p + 2))
        text.replace(p, 1, "\xC2\xB2");
    return text;
}

template <size_t N>
std::string Shown(const char (&field)[N]) {
    return Shown(ReadText(field));
}

std::string Described(const std::string& description) {
    return description.empty() ? std::string() : " \"" + description + "\"";
}

std::string Status(const RecordHeader& hdr) {
    return " [" + DataStatusText(hdr.status) + "]";
}

std::string StampText(const RecordStamp& s) {
    return DateTimeText(TimeFromStamp(s));
}

const char* PointKindName(uint8_t kind) {
    switch (kind) {
        case kPointManual:
            return "manual entry";
        case kPointVibration:
            return "vibration";
        case kPointElectricity:
            return "electricity";
        case kPointAcoustic:
            return "acoustic";
        case kPointTemperature:
            return "temperature";
        default:
            return "unknown kind";
    }
}

const char* DirectionName(uint8_t direction) {
    switch (direction) {
        case kDirectionVertical:
            return "vertical";
        case kDirectionHorizontal:
            return "horizontal";
        case kDirectionAxial:
            return "axial";
        default:
            return "arbitrary";
    }
}

std::string ChannelText(uint8_t qualifier) {
    return qualifier == kChannelB ? "channel B" : "channel A";
}

class TreeWriter {
  public:
    TreeWriter(CTandrelDoc& doc, std::ostream& out, bool setups)
        : m_doc(doc), m_out(out), m_setups(setups) {}

    void Write() {
        m_out << FormatText("Database %s, GLID=0x%016llx", m_doc.Path().c_str(),
                            static_cast<unsigned long long>(m_doc.glid()))
              << "\n";
        CTableFile& units = m_doc.table(Table::Unit);
        for (uint32_t i = 1; i < units.count(); ++i) {
            const IndexEntry* e = units.GetIndexEntry(i);
            if (e->flags && e->ids[0] != kFreeDataUnit) WriteUnit(i);
        }
        WriteFreeData();
    }

  private:
    std::ostream& Line(int level) {
        return m_out << std::string(2 * static_cast<size_t>(level), ' ');
    }

    template <typename Fn>
    void ForEachLive(Table t, int slots, const ObjectKey& key, Fn&& fn) {
        CTableFile& tf = m_doc.table(t);
        tf.ForEachInGroup(slots, key, [&](uint32_t i) {
            if (tf.GetIndexEntry(i)->flags) fn(i);
        });
    }

    std::string NameOf(Table t, Glid glid, std::initializer_list<uint16_t> ids) {
        const uint32_t index = m_doc.Find(t, glid, ids);
        if (!index) return "?";
        const uint8_t* rec = m_doc.table(t).GetRecord(index);
        const size_t offset =
            t == Table::Unit ? offsetof(UnitRecord, name) : offsetof(PointRecord, name);
        return Shown(ReadText(reinterpret_cast<const char*>(rec + offset), kNameSize));
    }

    void WriteUnit(uint32_t index) {
        const auto& u = *m_doc.table(Table::Unit).Get<UnitRecord>(index);
        const Glid glid = u.hdr.glid;
        const uint16_t unitId = u.hdr.id;
        const bool uploaded = (glid >> 63) != 0;
        Line(0) << "Train " << unitId << " " << Shown(u.name) << (uploaded ? " (uploaded)" : "")
                << Described(Shown(u.description)) << Status(u.hdr) << "\n";
        const ObjectKey unitKey = MakeKeyFromIds(0, glid, {unitId});

        bool first = true;
        ForEachLive(Table::Schem, 1, unitKey, [&](uint32_t s) {
            if (std::exchange(first, false)) Line(1) << "Schemes\n";
            WriteScheme(glid, unitId, s);
        });
        first = true;
        ForEachLive(Table::Point, 1, unitKey, [&](uint32_t p) {
            if (std::exchange(first, false)) Line(1) << "Points\n";
            WritePoint(p);
        });
        // Routes of a unit taken over from the instrument are the instrument's business.
        first = true;
        if (!uploaded) {
            ForEachLive(Table::Route, 1, unitKey, [&](uint32_t r) {
                if (std::exchange(first, false)) Line(1) << "Routes\n";
                WriteRoute(r);
            });
        }
        first = true;
        ForEachLive(Table::Balance, 1, unitKey, [&](uint32_t b) {
            if (std::exchange(first, false)) Line(1) << "Balancing jobs\n";
            WriteBalance(2, b);
        });
    }

    void WriteScheme(Glid glid, uint16_t unitId, uint32_t index) {
        const auto& s = *m_doc.table(Table::Schem).Get<SchemRecord>(index);
        Line(2) << "Scheme " << s.hdr.id << " " << Shown(s.name) << Described(Shown(s.description))
                << Status(s.hdr) << "\n";
        ForEachLive(
            Table::PointInSchem, 2, MakeKeyFromIds(1, glid, {unitId, s.hdr.id}), [&](uint32_t i) {
                const auto& placed = *m_doc.table(Table::PointInSchem).Get<PointInSchemRecord>(i);
                const uint32_t p = m_doc.Find(Table::Point, glid, {unitId, placed.hdr.id});
                if (!p) return;  // the tree shows placements of existing points only
                const auto& point = *m_doc.table(Table::Point).Get<PointRecord>(p);
                Line(3) << "Point " << point.hdr.id << " " << Shown(point.name) << Status(point.hdr)
                        << "\n";
            });
    }

    void WritePoint(uint32_t index) {
        const auto& p = *m_doc.table(Table::Point).Get<PointRecord>(index);
        std::string what = PointKindName(p.kind);
        if (p.kind != kPointManual && p.kind != kPointTemperature)
            what += std::string(", ") + DirectionName(p.direction);
        Line(2) << "Point " << p.hdr.id << " " << Shown(p.name) << Described(Shown(p.description))
                << " (" << what << ", " << ChannelText(p.hdr.qualifier) << ")" << Status(p.hdr)
                << "\n";
        ForEachLive(Table::Measure, 2, MakeKeyFromIds(1, p.hdr.glid, {p.hdr.slot[0], p.hdr.id}),
                    [&](uint32_t m) { WriteMeasure(m, p); });
    }

    void WriteMeasure(uint32_t index, const PointRecord& point) {
        const auto& m = *m_doc.table(Table::Measure).Get<MeasureRecord>(index);
        Line(3) << "Measure " << m.hdr.id << " " << Shown(m.name) << Described(Shown(m.description))
                << Status(m.hdr) << "\n";
        if (m_setups) Line(4) << MeasureSetupLine(m, &point) << "\n";
        ForEachLive(Table::Data, 3,
                    MakeKeyFromIds(2, m.hdr.glid, {m.hdr.slot[0], m.hdr.slot[1], m.hdr.id}),
                    [&](uint32_t d) { WriteDataSet(4, d); });
    }

    void WriteDataSet(int level, uint32_t index) {
        const auto& d = *m_doc.table(Table::Data).Get<DataRecord>(index);
        std::string channel = ChannelText(d.hdr.qualifier);
        if (d.channelA && d.channelB) channel = "channels A+B";
        Line(level) << "Data " << d.hdr.id << " " << StampText(d.hdr.stamp) << " " << channel
                    << Status(d.hdr) << "\n";
    }

    void WriteRoute(uint32_t index) {
        const auto& r = *m_doc.table(Table::Route).Get<RouteRecord>(index);
        Line(2) << "Route " << r.hdr.id << " " << Shown(r.name) << Described(Shown(r.description))
                << Status(r.hdr) << "\n";
        ForEachLive(
            Table::MeasureInRoute, 2, MakeKeyFromIds(1, r.hdr.glid, {r.hdr.slot[0], r.hdr.id}),
            [&](uint32_t i) {
                const auto& a = *m_doc.table(Table::MeasureInRoute).Get<MeasureInRouteRecord>(i);
                const Glid g = a.measureGlid;
                Line(3) << "Assignment " << a.hdr.id << " "
                        << NameOf(Table::Unit, g, {a.measureUnit}) << "/"
                        << NameOf(Table::Point, g, {a.measureUnit, a.measurePoint}) << "/"
                        << NameOf(Table::Measure, g, {a.measureUnit, a.measurePoint, a.measureId})
                        << Status(a.hdr) << "\n";
            });
    }

    void WriteBalance(int level, uint32_t index) {
        const auto& b = *m_doc.table(Table::Balance).Get<BalanceRecord>(index);
        Line(level) << "Balancing " << b.hdr.id << " " << Shown(b.name) << Status(b.hdr) << "\n";
    }

    // Free data and free balancing jobs may carry any GLID, so they are found
    // by one pass over the index entries rather than by key.
    void WriteFreeData() {
        bool first = true;
        CTableFile& data = m_doc.table(Table::Data);
        for (uint32_t i = 1; i < data.count(); ++i) {
            const IndexEntry* e = data.GetIndexEntry(i);
            if (!e->flags || e->ids[0] != kFreeDataUnit) continue;
            if (std::exchange(first, false)) Line(0) << "Free data\n";
            WriteDataSet(1, i);
        }
        first = true;
        CTableFile& balance = m_doc.table(Table::Balance);
        for (uint32_t i = 1; i < balance.count(); ++i) {
            const IndexEntry* e = balance.GetIndexEntry(i);
            if (!e->flags || e->ids[0] != kFreeDataUnit) continue;
            if (std::exchange(first, false)) Line(0) << "Free balancing jobs\n";
            WriteBalance(1, i);
        }
    }

    CTandrelDoc& m_doc;
    std::ostream& m_out;
    bool m_setups;
};

}  // namespace

void PrintTree(CTandrelDoc& doc, std::ostream& out, bool measureSetups) {
    TreeWriter(doc, out, measureSetups).Write();
}

int RunTree(const Arguments& args, std::ostream& out, std::ostream& err) {
    CTandrelDoc doc;
    ApplyProgramRules(doc);
    if (!doc.Open(args.at(0))) {
        err << doc.LastError() << "\n";
        return kExitFailed;
    }
    // As the desktop tree does when it is built: units, points and measures
    // show the worst status of their data.
    RollUpStatuses(doc);
    PrintTree(doc, out, args.has("--long"));
    doc.Close();
    return kExitOk;
}

}  // namespace tandrel::cli
