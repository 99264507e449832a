// `info`: what a database is and what it holds, as text or as one JSON object.
#include <cstdio>
#include <ostream>
#include <string>

#include "Commands.h"
#include "editing/DocumentRules.h"
#include "platform/Clock.h"
#include "platform/Utf8.h"
#include "storage/Database.h"
#include "strings/DateText.h"
#include "strings/StringTable.h"

namespace tandrel::cli {
namespace {

const char* const kQuantityNames[kQuantityCount] = {
    "acceleration", "velocity", "displacement", "electricity", "acoustics", "temperature", "other"};

const char* ConventionName(uint8_t c) {
    switch (c) {
        case kAmplitudeRms:
            return "RMS";
        case kAmplitudePeak:
            return "PEAK";
        case kAmplitudePeakPeak:
            return "PEAK-PEAK";
        default:
            return "?";
    }
}

// A JSON string of text that should be UTF-8 but, as a path, may hold any
// bytes: each byte that is not part of a well-formed UTF-8 character is
// written as \ufffd, so the output is always valid JSON and valid UTF-8.
std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        const size_t start = i;
        const char32_t c = utf8::Next(s, i);
        if (i - start == 1 && c < 0x80) {
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    if (c < 0x20)
                        out += FormatText("\\u%04x", static_cast<unsigned>(c));
                    else
                        out += static_cast<char>(c);
            }
            continue;
        }
        // Well-formed: the shortest encoding of a scalar value. Anything else
        // (a stray byte, a cut or overlong sequence, a surrogate) loses one byte.
        std::string encoded;
        utf8::Append(encoded, c);
        const bool wellFormed = c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF) &&
                                s.compare(start, i - start, encoded) == 0;
        if (wellFormed) {
            out += encoded;
        } else {
            out += "\\ufffd";
            i = start + 1;
        }
    }
    return out + "\"";
}

std::string Number(double v) {
    return FormatText("%.15g", v);
}

struct TableCounts {
    const char* name;
    uint32_t live;
    uint32_t total;
};

struct DatabaseInfo {
    std::string path;
    Glid glid = 0;
    std::string version;
    std::string created;
    std::string createdForScripts;
    int logLevel = 0;
    uint8_t calibration[kQuantityCount] = {};
    double zeroDb[kQuantityCount] = {};
    int harmonics = 0;
    uint32_t filterMask = 0;
    bool syncLinked = false;
    std::vector<TableCounts> tables;
};

DatabaseInfo Collect(CTandrelDoc& doc, const std::string& path) {
    const DbSettings& s = doc.settings();
    DatabaseInfo info;
    info.path = path;
    info.glid = s.glid;
    info.version = FormatText("%d.%d.%d.%d", s.dbVersion[kVersionMajor], s.dbVersion[kVersionMinor],
                              s.dbVersion[kVersionThird], s.dbVersion[kVersionFourth]);
    const SystemTime t = FromOleDate(s.createdDate);
    info.created = DateTimeText(t);
    // Scripts read the JSON: its form stays the same whatever the language.
    info.createdForScripts = DateTimeText(t, Language::English);
    info.logLevel = s.logLevel;
    for (int q = 0; q < kQuantityCount; ++q) {
        info.calibration[q] = s.unitsCalibration[q];
        info.zeroDb[q] = s.zeroDbLevel[q];
    }
    info.harmonics = s.harmonicsCount;
    info.filterMask = s.filterMask;
    info.syncLinked = s.syncLinkedMeasures != 0;
    for (int t = 0; t < kTableCount; ++t) {
        CTableFile& tf = doc.table(static_cast<Table>(t));
        uint32_t live = 0;
        for (uint32_t i = 1; i < tf.count(); ++i)
            if (tf.GetIndexEntry(i)->flags) ++live;
        info.tables.push_back({kTables[t].name, live, tf.count()});
    }
    return info;
}

void PrintText(const DatabaseInfo& info, std::ostream& out) {
    out << "Database:             " << info.path << "\n"
        << "GLID:                 "
        << FormatText("0x%016llx", static_cast<unsigned long long>(info.glid)) << "\n"
        << "Program version:      " << info.version << "\n"
        << "Created:              " << info.created << "\n"
        << "Log level:            " << info.logLevel << "\n"
        << "Units calibration:   ";
    for (int q = 0; q < kQuantityCount; ++q)
        out << " " << kQuantityNames[q] << "=" << ConventionName(info.calibration[q]);
    out << "\nZero dB levels:      ";
    for (int q = 0; q < kQuantityCount; ++q)
        out << " " << kQuantityNames[q] << "=" << FormatText("%g", info.zeroDb[q]);
    out << "\nHarmonics count:      " << info.harmonics << "\n"
        << "Filter mask:          " << FormatText("0x%04x", info.filterMask) << "\n"
        << "Sync linked measures: " << (info.syncLinked ? "YES" : "NO") << "\n"
        << "Tables (live / total records):\n";
    for (const auto& t : info.tables)
        out << FormatText("  %-18s %8u %8u", t.name, t.live, t.total) << "\n";
}

void PrintJson(const DatabaseInfo& info, std::ostream& out) {
    out << "{\n"
        << "  \"path\": " << JsonString(info.path) << ",\n"
        << "  \"glid\": \"" << FormatText("0x%016llx", static_cast<unsigned long long>(info.glid))
        << "\",\n"
        << "  \"version\": \"" << info.version << "\",\n"
        << "  \"created\": \"" << info.createdForScripts << "\",\n"
        << "  \"settings\": {\n"
        << "    \"logLevel\": " << info.logLevel << ",\n"
        << "    \"unitsCalibration\": {";
    for (int q = 0; q < kQuantityCount; ++q)
        out << (q ? ", " : "") << "\"" << kQuantityNames[q] << "\": \""
            << ConventionName(info.calibration[q]) << "\"";
    out << "},\n    \"zeroDbLevels\": {";
    for (int q = 0; q < kQuantityCount; ++q)
        out << (q ? ", " : "") << "\"" << kQuantityNames[q] << "\": " << Number(info.zeroDb[q]);
    out << "},\n"
        << "    \"harmonicsCount\": " << info.harmonics << ",\n"
        << "    \"filterMask\": " << info.filterMask << ",\n"
        << "    \"syncLinkedMeasures\": " << (info.syncLinked ? "true" : "false") << "\n"
        << "  },\n"
        << "  \"tables\": {\n";
    for (size_t i = 0; i < info.tables.size(); ++i) {
        const auto& t = info.tables[i];
        out << "    \"" << t.name << "\": {\"live\": " << t.live << ", \"total\": " << t.total
            << "}" << (i + 1 < info.tables.size() ? "," : "") << "\n";
    }
    out << "  }\n}\n";
}

}  // namespace

int RunInfo(const Arguments& args, std::ostream& out, std::ostream& err) {
    CTandrelDoc doc;
    ApplyProgramRules(doc);
    if (!doc.Open(args.at(0))) {
        err << doc.LastError() << "\n";
        return kExitFailed;
    }
    const DatabaseInfo info = Collect(doc, args.at(0));
    doc.Close();
    if (args.has("--json"))
        PrintJson(info, out);
    else
        PrintText(info, out);
    return kExitOk;
}

}  // namespace tandrel::cli
