// MATLAB files through libmatio, which reads them from a path: version 4,
// 5 (compressed or not) and, where it was built with HDF5, 7.3.
#include <matio.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>

#include "recordings_in/Recordings.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {
namespace {

// Lets MatFile close the file through Mat_Close when it goes out of scope, so each early return in
// ReadMat releases it.
struct MatCloser {
    void operator()(mat_t* m) const { Mat_Close(m); }
};
// Frees each variable through Mat_VarFree, including the headers that the scan loop skips with
// continue.
struct VarFreer {
    void operator()(matvar_t* v) const { Mat_VarFree(v); }
};
using MatFile = std::unique_ptr<mat_t, MatCloser>;
using MatVar = std::unique_ptr<matvar_t, VarFreer>;

// Multiplies every dimension together: 1×4096 gives 4096, any zero dimension gives 0, and a
// variable with rank below 1 or no dims array gives 0.
size_t Elements(const matvar_t& v) {
    if (v.rank < 1 || !v.dims) return 0;
    size_t n = 1;
    for (int k = 0; k < v.rank; ++k) n *= v.dims[k];
    return n;
}

// Only the ten integer and floating classes without an imaginary part pass; char, struct, cell,
// sparse and the other classes fall to default.
bool IsRealNumeric(const matvar_t& v) {
    if (v.isComplex) return false;
    switch (v.class_type) {
        case MAT_C_DOUBLE:
        case MAT_C_SINGLE:
        case MAT_C_INT8:
        case MAT_C_UINT8:
        case MAT_C_INT16:
        case MAT_C_UINT16:
        case MAT_C_INT32:
        case MAT_C_UINT32:
        case MAT_C_INT64:
        case MAT_C_UINT64:
            return true;
        default:
            return false;
    }
}

// A vector: every dimension but one is 1.
bool IsVector(const matvar_t& v) {
    if (v.rank < 1 || !v.dims) return false;
    int longer = 0;
    // Counts the dimensions longer than 1: 1×4096×1 counts one and is a vector, 2×4096 counts two
    // and is not, and 1×1 or 1×0 count none and still pass.
    for (int k = 0; k < v.rank; ++k) longer += v.dims[k] > 1;
    return longer <= 1;
}

// Converts n elements of type T to double and resizes out to n. The caller must make sure data
// holds n * sizeof(T) bytes, which Values checks first.
template <typename T>
void Copy(const void* data, size_t n, std::vector<double>& out) {
    const T* p = static_cast<const T*>(data);
    out.resize(n);
    for (size_t k = 0; k < n; ++k) out[k] = static_cast<double>(p[k]);
}

bool Values(const matvar_t& v, std::vector<double>& out) {
    const size_t n = Elements(v);
    // The byte count libmatio reports must cover n elements of the class size, so Copy never reads
    // past data. When data is missing, or the class is not in the switch, false is returned and
    // out is left as it was.
    if (!v.data || static_cast<size_t>(v.nbytes) < n * Mat_SizeOfClass(v.class_type)) return false;
    switch (v.class_type) {
        case MAT_C_DOUBLE:
            Copy<double>(v.data, n, out);
            break;
        case MAT_C_SINGLE:
            Copy<float>(v.data, n, out);
            break;
        case MAT_C_INT8:
            Copy<int8_t>(v.data, n, out);
            break;
        case MAT_C_UINT8:
            Copy<uint8_t>(v.data, n, out);
            break;
        case MAT_C_INT16:
            Copy<int16_t>(v.data, n, out);
            break;
        case MAT_C_UINT16:
            Copy<uint16_t>(v.data, n, out);
            break;
        case MAT_C_INT32:
            Copy<int32_t>(v.data, n, out);
            break;
        case MAT_C_UINT32:
            Copy<uint32_t>(v.data, n, out);
            break;
        case MAT_C_INT64:
            Copy<int64_t>(v.data, n, out);
            break;
        case MAT_C_UINT64:
            Copy<uint64_t>(v.data, n, out);
            break;
        default:
            return false;
    }
    return true;
}

// Casts through unsigned char so that bytes above 127 reach tolower as non-negative values.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// An empty tail matches any string.
bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The value of a real numeric scalar variable, read whole.
double ScalarOf(mat_t* mat, const char* name) {
    MatVar v(Mat_VarRead(mat, name));
    std::vector<double> values;
    // A missing variable, one that is not real numeric, one without exactly one element, or one
    // whose data can't be read gives 0.
    if (!v || !IsRealNumeric(*v) || Elements(*v) != 1 || !Values(*v, values)) return 0.0;
    // Non-finite and non-positive values also give 0, so 0 is the only "no usable value" that
    // ReadMat stores.
    return std::isfinite(values[0]) && values[0] > 0.0 ? values[0] : 0.0;
}

// A version 5 file whose last data element is cut short, which libmatio
// may read with the missing part made up: the offset where the file ends,
// or nothing for a whole file (or one of another version).
std::optional<uint64_t> CutMat5(const std::string& path) {
    // Version 5 files end their 128-byte header with 'IM' (little endian) or 'MI' (big endian) at
    // bytes 126–127. Shorter files, or files with neither mark, are left to libmatio.
    std::ifstream in(path, std::ios::binary);
    char header[128];
    if (!in.read(header, sizeof header)) return std::nullopt;
    const bool little = header[126] == 'I' && header[127] == 'M';
    const bool big = header[126] == 'M' && header[127] == 'I';
    if (!little && !big) return std::nullopt;
    in.seekg(0, std::ios::end);
    const uint64_t size = static_cast<uint64_t>(in.tellg());
    uint64_t at = sizeof header;
    // Walks the top-level data elements. Each one starts with an 8-byte tag that holds its type
    // and its byte count.
    while (at + 8 <= size) {
        unsigned char tag[8];
        in.seekg(static_cast<std::streamoff>(at));
        // A tag that can't be read is treated as cut at the file's end.
        if (!in.read(reinterpret_cast<char*>(tag), 8)) return size;
        // Builds the k-th 32-bit word of the tag in the byte order that the header names.
        auto word = [&](int k) {
            const unsigned char* p = tag + 4 * k;
            return little
                       ? static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                             static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24
                       : static_cast<uint32_t>(p[3]) | static_cast<uint32_t>(p[2]) << 8 |
                             static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[0]) << 24;
        };
        const uint32_t type = word(0);
        uint64_t bytes = word(1);
        if ((type >> 16) != 0) return std::nullopt;   // a small element: not at the top level
        // A 13-byte uncompressed element rounds up to 16. Type 15 is counted at its stated size.
        if (type != 15) bytes = (bytes + 7) / 8 * 8;  // uncompressed elements are padded
        // An element that claims more bytes than remain is cut, and the file's size is reported as
        // the place where it ends.
        if (at + 8 + bytes > size) return size;
        at += 8 + bytes;
    }
    // The loop only stops once fewer than eight bytes remain, so leftover bytes too few for a tag
    // are not reported as a cut element.
    return at == size || at + 8 > size ? std::optional<uint64_t>{} : std::optional<uint64_t>{size};
}

}  // namespace

// Checks for truncation before calling libmatio, because libmatio may fill a cut element with
// made-up data. The error names the byte offset where the file ends.
ReadResult ReadMat(const std::string& path, const std::string& variable) {
    ReadResult out;
    if (const auto end = CutMat5(path)) {
        out.error = FormatText(LoadString(str::kImportAtByte).c_str(),
                               static_cast<unsigned long long>(*end)) +
                    ": " + LoadString(str::kImportTruncated);
        return out;
    }
    // Mat_Open gives null for files that libmatio does not recognise as MATLAB files.
    MatFile mat(Mat_Open(path.c_str(), MAT_ACC_RDONLY));
    if (!mat) {
        out.error = LoadString(str::kImportUnknownFormat);
        return out;
    }
    // The variables' names and shapes first, without their data.
    std::vector<std::string> vectors;  // real numeric vectors of 256 values or more
    // Records the first scalar whose lowercased name ends in "rpm", and the first scalar named
    // "fs" in any case. Both are checked before the vector test.
    std::string rpmName, rateName;
    bool named = false;
    // Mat_VarReadNextInfo reads only names, classes and shapes. Each header is freed at the end of
    // its iteration through MatVar.
    while (matvar_t* raw = Mat_VarReadNextInfo(mat.get())) {
        MatVar info(raw);
        if (!info->name) continue;
        const std::string name = info->name;
        if (!IsRealNumeric(*info)) continue;
        const size_t n = Elements(*info);
        if (n == 1) {
            const std::string lower = Lower(name);
            if (EndsWith(lower, "rpm") && rpmName.empty()) rpmName = name;
            if (lower == "fs" && rateName.empty()) rateName = name;
        }
        if (!IsVector(*info)) continue;
        // A named variable only has to be a real numeric vector. It may be shorter than
        // kShortestWaveform, which limits only the automatic choice.
        if (name == variable) named = true;
        if (n >= kShortestWaveform) vectors.push_back(name);
    }
    std::string chosen = variable;
    // With no name given, exactly one long vector must exist. None gives the too-few-values
    // message with count 0, and several give a list such as "x, y".
    if (variable.empty()) {
        if (vectors.size() != 1) {
            std::string list;
            for (const auto& v : vectors) list += (list.empty() ? "" : ", ") + v;
            out.error = vectors.empty() ? FormatText(LoadString(str::kImportTooFewValues).c_str(),
                                                     0u, kShortestWaveform)
                                        : FormatText(LoadString(str::kImportWhichVariable).c_str(),
                                                     list.c_str());
            return out;
        }
        chosen = vectors.front();
    } else if (!named) {
        out.error = FormatText(LoadString(str::kImportNoVariable).c_str(), variable.c_str());
        return out;
    }
    // Only now is the whole variable, with its data, read.
    MatVar data(Mat_VarRead(mat.get(), chosen.c_str()));
    ImportedChannel channel;
    // The shape and class are checked again on the full read, and Values also checks that its byte
    // count covers every element.
    if (!data || !IsRealNumeric(*data) || !IsVector(*data) || !Values(*data, channel.values)) {
        out.error = FormatText(LoadString(str::kImportCannotRead).c_str(), chosen.c_str());
        return out;
    }
    // A single NaN or infinity anywhere refuses the variable.
    for (double v : channel.values)
        if (!std::isfinite(v)) {
            out.error = chosen + ": " + LoadString(str::kImportNotFinite);
            return out;
        }
    channel.name = chosen;
    // The scalars are read after the channel; ScalarOf gives 0 for rpm or rate when the value is
    // not usable.
    if (!rpmName.empty()) channel.rpm = ScalarOf(mat.get(), rpmName.c_str());
    if (!rateName.empty()) channel.rate = ScalarOf(mat.get(), rateName.c_str());
    out.file.channels.push_back(std::move(channel));
    return out;
}

}  // namespace tandrel
