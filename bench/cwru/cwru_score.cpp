// Scores the diagnosis on the Case Western Reserve University bearing data
// (the data centre's original MATLAB files, graded by W. A. Smith and
// R. B. Randall, "Rolling element bearing diagnostics using the Case Western
// Reserve University data: A benchmark study", Mechanical Systems and Signal
// Processing 64-65 (2015) 100-131). Prints one row per record: its grade,
// what it holds, what the diagnosis names and whether that is right.
//
//     cwru_score DATA_DIR     (the folder of records.csv and the .mat files)
//     cwru_score DATA_DIR --excerpt FILE SECONDS OUT
//
// The second form writes the first SECONDS of a record's drive-end signal as
// little-endian 32-bit floats in g: the excerpts that the tests keep.
//
// The files store acceleration in g and no sample rate: records.csv gives it.
#include <fcntl.h>
#include <matio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "diagnosis/Diagnosis.h"
#include "storage/StructureRecords.h"

namespace {

constexpr double kG = 9.80665;

struct Record {
    std::string file, kind, size, grade, variable;
    double rpm = 0, fs = 0;
};

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream s(line);
    std::string cell;
    while (std::getline(s, cell, ',')) out.push_back(cell);
    return out;
}

std::vector<Record> ReadRecords(const std::string& path) {
    std::vector<Record> out;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        const auto c = Split(line);
        if (c.size() < 10) continue;
        Record r;
        r.file = c[0];
        r.kind = c[1];
        r.size = c[2];
        r.rpm = std::stod(c[5]);
        r.fs = std::stod(c[6]);
        r.variable = c[7];
        r.grade = c[9].empty() ? "-" : c[9];
        out.push_back(r);
    }
    return out;
}

// The named double vector of a MATLAB file; empty when it is not there.
std::vector<double> ReadVariable(const std::string& path, const std::string& name) {
    std::vector<double> out;
    mat_t* mat = Mat_Open(path.c_str(), MAT_ACC_RDONLY);
    if (!mat) return out;
    if (matvar_t* v = Mat_VarRead(mat, name.c_str())) {
        if (v->class_type == MAT_C_DOUBLE && v->data) {
            const auto* d = static_cast<const double*>(v->data);
            out.assign(d, d + v->nbytes / sizeof(double));
        }
        Mat_VarFree(v);
    }
    Mat_Close(mat);
    return out;
}

const char* Truth(const std::string& kind) {
    if (kind == "inner race") return "bearing-inner-race";
    if (kind == "outer race") return "bearing-outer-race";
    if (kind == "ball") return "bearing-ball";
    return "none";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tandrel;
    if (argc != 2 && !(argc == 6 && std::string(argv[2]) == "--excerpt")) {
        std::fprintf(stderr, "usage: cwru_score DATA_DIR [--excerpt FILE SECONDS OUT]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const auto records = ReadRecords(dir + "/records.csv");
    if (records.empty()) {
        std::fprintf(stderr, "%s/records.csv: no records\n", dir.c_str());
        return 1;
    }
    if (argc == 6) {
        for (const Record& r : records) {
            if (r.file != argv[3]) continue;
            const auto samples = ReadVariable(dir + "/" + r.file + ".mat", r.variable);
            const auto count =
                std::min(samples.size(), static_cast<size_t>(std::stod(argv[4]) * r.fs));
            // A new file only: an excerpt never replaces what is there.
            const int fd = open(argv[5], O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
            if (fd < 0) {
                std::perror(argv[5]);
                return 1;
            }
            std::vector<float> g(samples.begin(), samples.begin() + static_cast<long>(count));
            const auto bytes = static_cast<ssize_t>(g.size() * sizeof(float));  // little-endian
            const bool written = write(fd, g.data(), static_cast<size_t>(bytes)) == bytes;
            return close(fd) == 0 && written ? 0 : 1;
        }
        std::fprintf(stderr, "no record %s\n", argv[3]);
        return 1;
    }
    // The drive-end bearing: SKF 6205-2RS JEM, inches.
    const BearingGeometry bearing{9, 0.3126, 1.537, 0};
    int right = 0, rightY = 0, countY = 0;
    std::printf("%-6s %-5s %-22s %-22s %-5s %s\n", "record", "grade", "truth", "verdict", "right",
                "why");
    for (const Record& r : records) {
        const std::string path = dir + "/" + r.file + ".mat";
        const auto samples = ReadVariable(path, r.variable);
        if (samples.empty()) {
            std::fprintf(stderr, "%s: no variable %s\n", path.c_str(), r.variable.c_str());
            return 1;
        }
        DiagnosisInput in;
        in.recording.kind = SignalKind::Waveform;
        in.recording.quantity = kQuantityAcceleration;
        in.recording.step = 1.0 / r.fs;
        in.recording.values.reserve(samples.size());
        for (double g : samples) in.recording.values.push_back(g * kG);
        in.shaftHz = r.rpm / 60.0;
        in.bearing = bearing;
        const Diagnosis d = Diagnose(in);
        const std::string verdict = d.findings.empty() ? "none" : FaultName(d.findings[0].fault);
        const std::string truth = Truth(r.kind);
        const bool ok = verdict == truth;
        right += ok;
        if (r.grade == "Y") {
            ++countY;
            rightY += ok;
        }
        std::printf("%-6s %-5s %-22s %-22s %-5s %s\n", r.file.c_str(), r.grade.c_str(),
                    truth.c_str(), verdict.c_str(), ok ? "yes" : "NO",
                    d.findings.empty() ? "" : d.findings[0].why.c_str());
        for (size_t k = 1; k < d.findings.size(); ++k)
            std::printf("%-6s %-5s %-22s %-22s %-5s %s\n", "", "", "",
                        FaultName(d.findings[k].fault), "", d.findings[k].why.c_str());
    }
    std::printf("right: %d of %zu; graded Y: %d of %d\n", right, records.size(), rightY, countY);
    return rightY == countY ? 0 : 1;
}
