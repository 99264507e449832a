#include "storage/PeakFit.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tandrel {
namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

int PeakFit(std::span<const float> values, const AcquisitionDescriptor& d, PeakFitValues& out) {
    const int n = static_cast<int>(std::min<size_t>(values.size(), kPeakFitMaxLines));
    std::array<double, kPeakFitMaxLines> v{};
    for (int k = 0; k < n; ++k) v[k] = values[k];
    out = {};
    if (n > 0) out.amplitude = static_cast<float>(v[(n - 1) / 2]);

    int i = -1;
    for (int k = 1; k <= n - 2 && i < 0; ++k)
        if ((v[k] >= v[k - 1] && v[k] > v[k + 1]) || (v[k] > v[k - 1] && v[k] >= v[k + 1])) i = k;
    if (i < 0) return -1;

    // Worked in double: in single precision A + B of a symmetric peak can miss
    // P by one unit in the last place and reject a perfect fit.
    const double L = v[i - 1], P = v[i], R = v[i + 1];
    if (P == 0) return -1;  // a maximum of nothing but negative neighbours has no shape to fit
    const double r = (L - R) / P;
    const bool hanning = d.window != 0;
    double A, B, delta;
    if (r * r < 0.00001) {
        B = hanning ? L + R - P : (L + R) / 2;
        B = std::max(B, 0.0);
        A = P - B;
        delta = 0;
    } else if (hanning) {
        const double k = (2 - (L + R) / P) * 0.75 / r;
        double s = std::sqrt(k * k + 1);
        if (k < 0) s = -s;
        delta = s - k;
        const double q = kPi * delta / std::sin(kPi * delta);
        const double m = delta * delta;
        if (m > 0.24999 && m < 0.25001)
            A = 1.178097 * P;
        else
            A = q * (1 - m) * (2 - delta) * (P - L) / (1 - 2 * delta);
        B = P - A / (1 - m) / q;
    } else {
        const int j = r > 0 ? -1 : 1;
        const double dd = P - v[i - j];
        const double g = (v[i + j] - v[i - j]) * 0.25 / dd;
        delta = (g - std::sqrt(g * g + 2 * g)) * j;
        B = v[i - j] + dd * delta * j;
        A = (P - B) * kPi * delta / std::sin(kPi * delta);
    }
    if (!std::isfinite(A) || !std::isfinite(B) || !std::isfinite(delta)) return -1;
    if (P > A + B) return -1;
    out.amplitude = static_cast<float>(A);
    out.background = static_cast<float>(B);
    out.offset = static_cast<float>(delta);
    return i;
}

}  // namespace tandrel
