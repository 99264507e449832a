#include "analysis/ValueFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "settings/ProgramSettings.h"

namespace tandrel {
namespace {

struct FormatCase {
    float value;
    int digits;
    std::string text;
};

TEST(FormatValue, WritesSignificantDigitsByTheOneRule) {
    const std::vector<FormatCase> cases = {
        // Fraction dropped when the integer part is long enough, without rounding.
        {123.456f, 3, "123"},
        {12345.0f, 3, "12345"},
        {-2.5f, 2, "-2"},
        {-99.95f, 3, "-99"},
        {0.0f, 1, "0"},
        {0.5f, 1, "0"},
        // Ordinary values: N digits with the point inside.
        {3.14159f, 3, "3.14"},
        {7.0711f, 3, "7.07"},
        {-2.5f, 3, "-2.50"},
        {12345.0f, 6, "12345.0"},
        // Small values: leading zeros, then the exponent form when too long.
        {0.00123f, 3, "0.00123"},
        {-0.00123f, 3, "-0.00123"},
        {0.1f, 3, "0.100"},
        {1.5e-8f, 3, "1.50E-08"},
        {-1.5e-7f, 3, "-1.50E-07"},
        {1e-7f, 2, "0.00000010"},
        // Rounding that carries into a new digit.
        {99.95f, 3, "100"},
        {9.9996f, 2, "10"},
        {0.99999f, 3, "1.00"},
        {0.09999f, 3, "0.100"},
        {0.0099999f, 3, "0.0100"},
        {-0.099996f, 4, "-0.1000"},
        {9.9999e-9f, 3, "1.00E-08"},
        // Zero and values too close to it lose their sign.
        {0.0f, 2, "0.0"},
        {0.0f, 3, "0.0"},
        {-1e-37f, 3, "0.0"},
        // Out of range in either direction.
        {1e38f, 3, "**********"},
        {-1e38f, 4, "**********"},
        {1e37f, 10, "**********"},
        {std::numeric_limits<float>::infinity(), 3, "**********"},
        {std::numeric_limits<float>::quiet_NaN(), 3, "**********"},
        // Many digits: no point form fits, so the exponent form is used.
        {3.14159f, 10, "3.141590016E+00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatValue(c.value, c.digits), c.text)
            << "value " << c.value << " with " << c.digits << " digits";
    }
}

TEST(FormatValue, NegativeDigitCountTakesTheProgramSetting) {
    const int32_t kept = Settings().size(kSizeMeaningDigits);
    Settings().setSize(kSizeMeaningDigits, 2);
    EXPECT_EQ(FormatValue(-2.5f, -1), "-2");
    EXPECT_EQ(FormatValue(0.00123f), "0.0012");
    Settings().setSize(kSizeMeaningDigits, 5);
    EXPECT_EQ(FormatValue(3.14159f, -1), "3.1416");
    Settings().setSize(kSizeMeaningDigits, kept);
}

struct ScaleCase {
    double min, max;
    int pixels;
    bool fromZero;
    double niceMin, niceMax, range;
    int divisions;
    int zeroPixel;
};

TEST(NiceScale, WidensToWholeSteps) {
    const std::vector<ScaleCase> cases = {
        // Step 0.005: the data's magnitude is two decades below 1..10.
        {0.0, 0.037, 101, false, 0.0, 0.04, 0.04, 8, 0},
        {-0.037, 0.0, 101, false, -0.04, 0.0, 0.04, 8, 0},
        // Zero inside the range: its pixel is reported.
        {-3.0, 7.0, 101, false, -3.0, 7.0, 10.0, 10, 30},
        {-3.0, 7.0, 101, true, -3.0, 7.0, 10.0, 10, 30},
        // A range of more than one decade: the step grows back to its magnitude.
        {-12.0, 1234.0, 200, false, -200.0, 1400.0, 1600.0, 8, 25},
        // Limits already on a step stay where they are.
        {0.0, 10.0, 101, false, 0.0, 10.0, 10.0, 10, 0},
        {2.0, 4.0, 101, false, 2.0, 4.0, 2.0, 10, 0},
        {-2.5, -1.2, 101, false, -2.6, -1.2, 1.4, 7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.min << " .. " << c.max);
        const NiceScaleResult r = NiceScale(c.min, c.max, c.pixels, c.fromZero);
        const double tol = 1e-9 * (std::fabs(c.range) + 1);
        EXPECT_NEAR(r.niceMin, c.niceMin, tol);
        EXPECT_NEAR(r.niceMax, c.niceMax, tol);
        EXPECT_NEAR(r.range, c.range, tol);
        EXPECT_EQ(r.divisions, c.divisions);
        EXPECT_DOUBLE_EQ(r.divisionsReciprocal, 1.0 / c.divisions);
        EXPECT_NEAR(r.valuePerPixel, c.range / (c.pixels - 1), tol);
        EXPECT_EQ(r.zeroPixel, c.zeroPixel);
        EXPECT_LE(r.niceMin, c.min + tol);
        EXPECT_GE(r.niceMax, c.max - tol);
    }
}

TEST(NiceScale, DegenerateRangesFallBackToAFixedScale) {
    const std::vector<ScaleCase> cases = {
        {5.0, 5.0, 101, false, -1.0, 1.0, 2.0, 4, 0},
        {5.0, 5.0, 101, true, 0.0, 1.0, 1.0, 4, 0},
        {1.0, 1.0 + 1e-36, 101, false, -1.0, 1.0, 2.0, 4, 0},
        {-1e37, 1e37, 101, false, -1.0, 1.0, 2.0, 4, 0},
        {7.0, 3.0, 101, true, 0.0, 1.0, 1.0, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.min << " .. " << c.max);
        const NiceScaleResult r = NiceScale(c.min, c.max, c.pixels, c.fromZero);
        EXPECT_EQ(r.niceMin, c.niceMin);
        EXPECT_EQ(r.niceMax, c.niceMax);
        EXPECT_EQ(r.range, c.range);
        EXPECT_EQ(r.divisions, c.divisions);
        // Only the limits, range and divisions are set in this case.
        EXPECT_EQ(r.divisionsReciprocal, 0.0);
        EXPECT_EQ(r.valuePerPixel, 0.0);
        EXPECT_EQ(r.zeroPixel, 0);
    }
}

}  // namespace
}  // namespace tandrel
