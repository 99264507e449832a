// tandrel-cli diagnose: the faults that recordings show, with the lines that
// show them: one data set, or the newest of every measure below the objects
// named. The database is not changed (the verdicts are kept in its store, to
// be read again rather than made again); its log notes the loads, as
// analysis does.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Commands.h"
#include "analysis/AnalysisLoading.h"
#include "analysis/BearingFaults.h"
#include "diagnosis/Diagnosis.h"
#include "diagnosis/RecordingDiagnosis.h"
#include "diagnosis/Screening.h"
#include "editing/DocumentRules.h"
#include "editing/DocumentStore.h"
#include "editing/StructureEditing.h"
#include "storage/DataRecords.h"
#include "storage/Database.h"
#include "storage/RecordHeader.h"
#include "storage/RecordText.h"
#include "storage/StructureRecords.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel::cli {
namespace {

std::string Fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, std::isfinite(v) ? v : 0.0);
    return buf;
}

std::string Json(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A whole number within the range, or nothing.
bool ParsePositive(const std::string& text, double& value) {
    std::istringstream in(text);
    in >> value;
    return in && in.eof() && std::isfinite(value) && value > 0;
}

std::optional<BearingGeometry> ParseBearing(const std::string& text) {
    std::vector<double> v;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, ',')) {
        std::istringstream number(part);
        double x = 0;
        number >> x;
        if (!number || !number.eof() || !std::isfinite(x)) return std::nullopt;
        v.push_back(x);
    }
    if (v.size() != 4 || v[0] != std::floor(v[0]) || v[0] < 1 || v[0] > 1000) return std::nullopt;
    const BearingGeometry g{static_cast<int>(v[0]), v[1], v[2], v[3]};
    if (!CheckBearingGeometry(g).empty()) return std::nullopt;
    return g;
}

using Target = DataSetRef;

struct Outcome {
    Target target;
    std::string name;  // unit, point and measure as the tree names them
    double rpm = 0;
    bool speedSearched = false;
    bool diagnosable = false;
    std::vector<Finding> findings;
};

Outcome DiagnoseOne(Screening& screening, const Target& t) {
    const RecordingDiagnosis r = screening.Diagnose(t);
    Outcome o;
    o.target = t;
    o.name = r.name;
    o.diagnosable = r.diagnosis.diagnosable;
    o.rpm = r.diagnosis.shaftHz * 60.0;
    o.speedSearched = !r.diagnosis.speedMeasured;
    o.findings = r.diagnosis.findings;
    return o;
}

void PrintText(const std::vector<Outcome>& outcomes, std::ostream& out) {
    for (const Outcome& o : outcomes) {
        const Target& t = o.target;
        out << t.unit << "/" << t.point << "/" << t.measure << " #" << t.dataSet;
        if (!o.name.empty()) out << "  " << o.name;
        if (o.rpm > 0)
            out << "  "
                << (o.speedSearched ? FormatText(LoadString(str::kDiagSpeedSearched).c_str(),
                                                 Fixed(o.rpm, 0).c_str())
                                    : Fixed(o.rpm, 0) + " rpm");
        out << "\n";
        if (!o.diagnosable) {
            out << "  " << LoadString(str::kDiagNotDiagnosable) << "\n";
            continue;
        }
        if (!(o.rpm > 0)) {
            out << "  " << LoadString(str::kDiagNoSpeed) << "\n";
            continue;
        }
        if (o.findings.empty()) out << "  " << LoadString(str::kDiagNoFault) << "\n";
        for (const Finding& f : o.findings) {
            out << "  " << FaultName(f.fault) << " ("
                << LoadString(str::kDiagSlight + static_cast<unsigned>(f.severity) - 1) << ", "
                << FormatText(LoadString(str::kDiagConfidence).c_str(),
                              Fixed(100 * f.confidence, 0).c_str())
                << "): " << f.why << "\n";
            for (const EvidenceLine& e : f.evidence)
                out << "    " << Fixed(e.hz, 2) << " Hz  " << Fixed(e.order, 2) << "x  "
                    << Fixed(e.amplitude, 4) << "  " << e.what << "\n";
        }
    }
}

void PrintJson(const std::vector<Outcome>& outcomes, std::ostream& out) {
    out << "[";
    for (size_t n = 0; n < outcomes.size(); ++n) {
        const Outcome& o = outcomes[n];
        const Target& t = o.target;
        out << (n ? ",\n " : "\n ") << "{\"unit\": " << t.unit << ", \"point\": " << t.point
            << ", \"measure\": " << t.measure << ", \"dataset\": " << t.dataSet
            << ", \"rpm\": " << (o.rpm > 0 ? Fixed(o.rpm, 1) : "null") << ", \"findings\": [";
        for (size_t k = 0; k < o.findings.size(); ++k) {
            const Finding& f = o.findings[k];
            out << (k ? ", " : "") << "{\"fault\": " << Json(FaultName(f.fault))
                << ", \"severity\": " << Json(SeverityName(f.severity))
                << ", \"confidence\": " << Fixed(f.confidence, 2) << ", \"why\": " << Json(f.why)
                << ", \"evidence\": [";
            for (size_t e = 0; e < f.evidence.size(); ++e) {
                const EvidenceLine& l = f.evidence[e];
                out << (e ? ", " : "") << "{\"hz\": " << Fixed(l.hz, 3)
                    << ", \"order\": " << Fixed(l.order, 3)
                    << ", \"amplitude\": " << Fixed(l.amplitude, 6)
                    << ", \"what\": " << Json(l.what) << "}";
            }
            out << "]}";
        }
        out << "]}";
    }
    out << (outcomes.empty() ? "]\n" : "\n]\n");
}

}  // namespace

int RunDiagnose(const Arguments& args, std::ostream& out, std::ostream& err) {
    const std::string path = args.at(0);
    static const char* const kWhat[] = {"UNIT", "POINT", "MEASURE", "DATASET"};
    std::vector<uint16_t> ids;
    for (size_t k = 1; k < args.positional().size(); ++k)
        ids.push_back(ParseId(args.at(k), kWhat[k - 1]));
    std::optional<BearingGeometry> bearing;
    if (args.has("--bearing")) {
        bearing = ParseBearing(args.value("--bearing"));
        if (!bearing) {
            err << FormatText(LoadString(str::kDiagBadBearing).c_str(),
                              args.value("--bearing").c_str())
                << "\n";
            return kExitFailed;
        }
    }
    double rpm = 0;
    if (args.has("--rpm") && !ParsePositive(args.value("--rpm"), rpm)) {
        err << FormatText(LoadString(str::kDiagBadRpm).c_str(), args.value("--rpm").c_str())
            << "\n";
        return kExitFailed;
    }

    CTandrelDoc doc;
    ApplyProgramRules(doc);
    if (!doc.Open(path)) {
        err << doc.LastError() << "\n";
        return kExitFailed;
    }
    // The bearing geometries are in the store: without it, and without one
    // given here, a bearing fault could not be told and the answer would mislead.
    if (const std::string refused = LookAtStoreOnOpen(doc); !refused.empty() && !bearing) {
        err << refused << "\n";
        doc.Close();
        return kExitFailed;
    }
    const std::vector<Target> targets = NewestDataSets(doc, ids);
    std::vector<Outcome> outcomes;
    {
        ScreeningOptions options;
        options.dbPath = path;
        options.bearing = bearing;
        options.rpm = rpm;
        options.many = targets.size() > 1;
        Screening screening(doc, options);
        for (const Target& t : targets) outcomes.push_back(DiagnoseOne(screening, t));
    }
    doc.Close();
    if (targets.empty() && !ids.empty()) {
        std::string named;
        for (size_t k = 0; k < ids.size(); ++k) named += (k ? "/" : "") + std::to_string(ids[k]);
        err << FormatText(LoadString(str::kDiagNothingToDiagnose).c_str(), named.c_str()) << "\n";
        return kExitFailed;
    }
    if (args.has("--json"))
        PrintJson(outcomes, out);
    else
        PrintText(outcomes, out);
    return kExitOk;
}

}  // namespace tandrel::cli
