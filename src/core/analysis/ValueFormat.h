#pragma once
// The one way numbers are written for the user and the one way plot axes are
// rounded, so that a value reads the same in every plot, panel, tree and report.
#include <cstdint>
#include <string>

namespace tandrel {

// The value with `digits` significant digits. A digit count below 0 takes the
// program setting "The number of meaning digits".
std::string FormatValue(float v, int digits = -1);

struct NiceScaleResult {
    double niceMin = 0;
    double niceMax = 0;
    double range = 0;
    uint8_t divisions = 0;
    double divisionsReciprocal = 0;
    double valuePerPixel = 0;
    int zeroPixel = 0;  // pixel of the zero line from the minimum side; 0 when zero is outside
};

// Widens min..max to whole multiples of a step of 1, 2 or 5 times a power of
// ten. A range too small or too large to scale gives -1..1 (0..1 with
// fromZero) in 4 divisions, and then only the limits, range and divisions are set.
NiceScaleResult NiceScale(double min, double max, int pixels, bool fromZero);

}  // namespace tandrel
