// The live reading the barograph draws from the publishing service's record: the pressure only
// when the service says it counts, at the time it was taken.
#include <gtest/gtest.h>

#include "barograph/published_reading.h"
#include "state/app_state.h"

// The status word, not the status line, decides: a clock not set counts (the archive keeps
// it); with a range exceeded besides (the line names only the clock) it is no reading.
TEST(PublishedReading, TheCycleCountsWhenTheServiceSaysItIsGood) {
    const struct {
        PublishedRecord record;
        std::int32_t tenths;
        std::int64_t utc_s;
    } cases[] = {
        {{4242u, 10132, 0, true, {}, 1797206347}, 10132, 1797206347},
        {{4242u, 10136, STATUS_RTC_NOT_SET, true, {}, {}}, 10136, 1000},  // no time said: the reader's own
        {{4242u, 10136, STATUS_RTC_NOT_SET | STATUS_OVER_RANGE, false, {}, 1797206347}, NO_VALUE, 1797206347},
        {{{}, NO_VALUE, STATUS_NO_LINK, false, {}, {}}, NO_VALUE, 1000},
    };
    for (const auto& c : cases) {
        const LiveReading live = live_reading(c.record, 1000);
        EXPECT_EQ(live.tenths, c.tenths) << published_record_text(c.record);
        EXPECT_EQ(live.utc_s, c.utc_s) << published_record_text(c.record);
    }
}
