#include "analysis/ValueFormat.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "settings/ProgramSettings.h"

namespace tandrel {

namespace {

// Beyond this many digits a float has nothing more to say and the mantissa
// would no longer fit the integer that holds it.
constexpr int kMaxDigits = 15;

std::string Stars() {
    return std::string(10, '*');
}

}  // namespace

std::string FormatValue(float v, int digits) {
    const int n = digits < 0 ? Settings().size(kSizeMeaningDigits) : digits;

    // Checked before the fixed-point text, which would otherwise spell out
    // every digit of a huge value.
    if (!std::isfinite(v) || std::fabs(v) >= 1e37f) return Stars();

    // Fixed-point text with six decimals, independent of the process locale
    // (a GUI toolkit may have switched the decimal point to a comma).
    char fixed[64];
    const auto conv = std::to_chars(fixed, fixed + sizeof fixed, static_cast<double>(v),
                                    std::chars_format::fixed, 6);
    const std::string_view text(fixed, static_cast<size_t>(conv.ptr - fixed));
    const size_t point = text.find('.');
    // When the integer part alone is as long as the digits wanted, the fraction
    // is simply dropped: the value is not rounded.
    if (point != std::string_view::npos && static_cast<int>(point) >= n)
        return std::string(text.substr(0, point));

    // Significant-digit form, in float arithmetic so that borderline values
    // round the same way as they always have.
    const int digitCount = n > kMaxDigits ? kMaxDigits : n;
    std::string out;
    int sign = 0;
    float a = v;
    if (a < 0) {
        out = "-";
        sign = 1;
        a = -a;
    }
    if (a < 1e-36f) return "0.0";

    bool small = a < 0.999999f;
    int e = 0;
    if (small) {
        while (a < 0.999999f) {
            a *= 10.0f;
            ++e;
        }
    } else {
        while (a >= 9.99999f) {
            a *= 0.1f;
            ++e;
        }
    }

    int64_t scale = 1;
    for (int k = 1; k < digitCount; ++k) scale *= 10;
    const float c = static_cast<float>(scale);
    auto mantissa = static_cast<int64_t>(c * a + 0.5f);
    if (mantissa >= 10 * scale) {
        // Rounding carried into a new digit (9.996 -> 10.0). A small value
        // moves one decade up and stays small unless it has reached 1: taken
        // as a large value, 0.09999 would read as 10.0 and 9.9999e-9 as 100000000.
        mantissa /= 10;
        if (small) {
            --e;
            small = e > 0;
        } else {
            ++e;
        }
    }
    std::string m = std::to_string(mantissa);
    if (static_cast<int>(m.size()) < digitCount)
        m.insert(0, static_cast<size_t>(digitCount) - m.size(), '0');

    const int N = digitCount;
    bool exponentForm = false;
    if (small) {
        if (sign + e + N >= 10) {
            exponentForm = true;
        } else {
            out += "0.";
            out.append(static_cast<size_t>(e - 1), '0');
            out += m;
        }
    } else if (e > N - 2 && sign + e < 10) {
        out += m;
        out.append(static_cast<size_t>(e - N + 1), '0');
    } else if (e < N - 1 && sign + N < 10) {
        out += m.substr(0, static_cast<size_t>(e + 1));
        out += '.';
        out += m.substr(static_cast<size_t>(e + 1));
    } else {
        exponentForm = true;
    }

    if (exponentForm) {
        out += m[0];
        out += '.';
        out += m.substr(1);
        out += 'E';
        out += small ? '-' : '+';
        if (e < 10) out += '0';
        out += std::to_string(e);
    }
    return out;
}

NiceScaleResult NiceScale(double min, double max, int pixels, bool fromZero) {
    NiceScaleResult r;
    double d = max - min;
    if (d < 1e-35 || d > 1e37) {
        r.niceMin = fromZero ? 0.0 : -1.0;
        r.niceMax = 1.0;
        r.range = r.niceMax - r.niceMin;
        r.divisions = 4;
        return r;
    }

    // Bring the span into 1..10, remembering how many decades it moved.
    const double e = d >= 10 ? 0.1 : 10.0;
    int k = 0;
    if (e < 1) {
        while (d > 10) {
            d *= e;
            ++k;
        }
    } else {
        while (d < 1) {
            d *= e;
            ++k;
        }
    }
    double step = d > 5 ? 1.0 : d > 2 ? 0.5 : 0.2;
    for (int i = 0; i < k; ++i) step /= e;

    // The small tolerances keep a limit that already lies on a step from being
    // pushed one step further out by rounding noise.
    r.niceMin = std::trunc(min / step - (min < 0 ? 1 : 0) + 0.0001) * step;
    r.niceMax = std::trunc((max >= 0 ? 1 : 0) + max / step - 0.0001) * step;
    r.range = r.niceMax - r.niceMin;
    r.divisions = static_cast<uint8_t>(std::lround(r.range / step));
    r.divisionsReciprocal = r.divisions ? 1.0 / r.divisions : 0.0;
    r.valuePerPixel = r.range / (pixels - 1);
    r.zeroPixel =
        r.niceMin * max < 0 ? static_cast<int>(std::floor(-r.niceMin / r.range * pixels + 0.5)) : 0;
    return r;
}

}  // namespace tandrel
