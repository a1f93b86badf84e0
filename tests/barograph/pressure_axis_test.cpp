// The one axis rule of every barograph: at least 10 hPa (or its equivalent) centred on the
// data, round steps, 5 to 10 labels, the data within the end labels.
#include <gtest/gtest.h>

#include <cmath>

#include "barograph/barograph_model.h"
#include "barograph/pressure_axis.h"
#include "tests/barograph/archive_table.h"

namespace {
// Whether `step` is 1, 2 or 5 times a power of ten.
bool round_step(double step) {
    const double power = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    const double factor = step / power;
    return std::abs(factor - 1) < 1e-6 || std::abs(factor - 2) < 1e-6 || std::abs(factor - 5) < 1e-6;
}

// What holds of every axis, whatever the data.
void expect_sound(const PressureAxis& axis, double low_hpa, double high_hpa, PressureUnit unit) {
    SCOPED_TRACE(std::to_string(low_hpa) + " to " + std::to_string(high_hpa) + " hPa in " + std::string(unit_name(unit)));
    ASSERT_FALSE(axis.labels.empty());
    EXPECT_TRUE(round_step(axis.step)) << axis.step;
    EXPECT_GE(axis.labels.size(), 5u);
    EXPECT_LE(axis.labels.size(), 10u);
    EXPECT_GE(axis.high - axis.low, from_hpa(10.0, unit) - 1e-9);
    EXPECT_LE(axis.low, from_hpa(low_hpa, unit));
    EXPECT_GE(axis.high, from_hpa(high_hpa, unit));
    for (std::size_t i = 0; i < axis.labels.size(); ++i) {
        const double k = axis.labels[i] / axis.step;
        EXPECT_NEAR(k, std::round(k), 1e-6) << "label " << axis.labels[i] << " off the step " << axis.step;
        if (i > 0) {
            EXPECT_NEAR(axis.labels[i] - axis.labels[i - 1], axis.step, 1e-9);
        }
    }
    EXPECT_EQ(axis.decimals, axis.step >= 1 ? 0 : axis.step >= 0.1 - 1e-12 ? 1 : 2);
}
}  // namespace

TEST(PressureAxis, ASteadyDayIsAFlatLineAndAStormStillFits) {
    const struct {
        const char* what;
        double low, high;
        PressureUnit unit;
        double step;
        double first, last;
    } cases[] = {
        {"steady 1013.2 +- 0.1 hPa", 1013.1, 1013.3, PressureUnit::HPA, 2, 1008, 1020},
        {"the same in mmHg", 1013.1, 1013.3, PressureUnit::MMHG, 1, 756, 764},
        {"the same in inHg", 1013.1, 1013.3, PressureUnit::INHG, 0.05, 29.75, 30.1},
        {"one value", 1000.0, 1000.0, PressureUnit::HPA, 2, 994, 1006},
        {"a storm: 45 hPa down", 965.0, 1010.0, PressureUnit::HPA, 10, 960, 1020},
        {"the storm in mmHg", 965.0, 1010.0, PressureUnit::MMHG, 5, 720, 760},
        {"the storm in inHg", 965.0, 1010.0, PressureUnit::INHG, 0.2, 28.4, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PressureAxis axis = pressure_axis(c.low, c.high, c.unit);
        expect_sound(axis, c.low, c.high, c.unit);
        EXPECT_DOUBLE_EQ(axis.step, c.step);
        EXPECT_NEAR(axis.low, c.first, 1e-9);
        EXPECT_NEAR(axis.high, c.last, 1e-9);
        // Centred: the data's middle is within a step of the axis's.
        EXPECT_LE(std::abs((axis.low + axis.high) / 2 - from_hpa((c.low + c.high) / 2, c.unit)), axis.step);
    }
    // Either order of the extremes.
    EXPECT_EQ(pressure_axis(1010, 965, PressureUnit::HPA).labels, pressure_axis(965, 1010, PressureUnit::HPA).labels);
}

TEST(PressureAxis, EverySpanAndPlaceGivesASoundAxis) {
    for (const PressureUnit unit : {PressureUnit::HPA, PressureUnit::MMHG, PressureUnit::INHG})
        for (double low = 870.0; low < 1090.0; low += 3.7)
            for (const double span : {0.0, 0.1, 0.7, 3.0, 9.9, 10.0, 10.1, 14.0, 19.5, 23.0, 37.0, 61.0, 99.0, 160.0})
                expect_sound(pressure_axis(low, low + span, unit), low, low + span, unit);
}

// What a window draws: three steady hours of 1013.2 hPa (each minute 1013.1 to 1013.3) in the
// 3-hour span span at least 10 hPa with round labels, not 0.1 hPa steps over the whole height.
TEST(PressureAxis, TheSteadyArchiveDrawnInThreeHoursSpansTenHectopascals) {
    constexpr std::int64_t NOW = 29'000'000;
    TableRows archive;
    for (std::int64_t m = NOW - 180; m < NOW; ++m) archive.table[7].push_back({m, 10132, 10131, 10133, 12, RowSource::LIVE});
    std::optional<ArchiveQuery> asked;
    BarographModel model([&](const ArchiveQuery& query) { asked = query; }, [] { return NOW * 60 + 30; });
    model.set_view({0, true, 0});
    model.refresh();
    while (asked) {
        const ArchiveQuery query = *asked;
        asked.reset();
        model.answered(answer_query(&archive, query));
    }
    ASSERT_EQ(model.picture().rows.size(), 179u);  // the minute being measured has no row yet
    const PressureAxis axis = picture_axis(model.picture());
    expect_sound(axis, 1013.1, 1013.3, PressureUnit::HPA);
    EXPECT_GE(axis.high - axis.low, 10.0);
    EXPECT_EQ(axis.labels, (std::vector<double>{1008, 1010, 1012, 1014, 1016, 1018, 1020}));
}
