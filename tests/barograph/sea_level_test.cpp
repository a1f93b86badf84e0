// The reduction to sea level against worked figures of the standard atmosphere, and the
// units' exact factors. A copy of the formula with a mistyped constant misses these.
#include <gtest/gtest.h>

#include "barograph/pressure_units.h"
#include "barograph/sea_level.h"

TEST(SeaLevel, WorkedFiguresOfTheStandardAtmosphere) {
    struct Figure {
        double station, height, qnh;
    };
    for (const Figure& f : {Figure{985.0, 250, 1014.70}, Figure{900.0, 1000, 1014.63}, Figure{800.0, 2000, 1019.39},
                            Figure{950.0, 540, 1013.20}, Figure{1013.25, 0, 1013.25}, Figure{1020.0, -30, 1016.38}}) {
        EXPECT_NEAR(sea_level_pressure(f.station, f.height), f.qnh, 0.02) << f.station << " hPa at " << f.height << " m";
    }
}

TEST(PressureUnits, ConversionsAndTexts) {
    // The standard atmosphere is 760 mmHg and 29.92 inHg.
    EXPECT_NEAR(from_hpa(1013.25, PressureUnit::MMHG), 760.0, 0.001);
    EXPECT_NEAR(from_hpa(1013.25, PressureUnit::INHG), 29.9213, 0.0001);
    EXPECT_EQ(format_in_unit(1013.26, PressureUnit::HPA, ","), "1013,3");
    EXPECT_EQ(format_in_unit(1013.25, PressureUnit::MMHG, ","), "760,0");
    EXPECT_EQ(format_in_unit(1013.25, PressureUnit::INHG, "."), "29.92");
    EXPECT_EQ(unit_name(PressureUnit::INHG), "inHg");
}
