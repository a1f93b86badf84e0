// The CSV of the shown rows, to the byte, in a zone with summer time: the offset is that of
// each row's own moment, and nothing depends on the locale.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <string>

#include "barograph/barograph_csv.h"
#include "tests/support/scoped_zone.h"
#include "tests/support/scoped_locale.h"

TEST(BarographCsv, BytesWithTheOffsetOfEachMoment) {
    ScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    ScopedLocale locale("pl_PL.UTF-8");  // a comma locale changes nothing here
    const std::vector<MinuteRow> rows = {
        {utc_minute(2026, 12, 13, 12, 5), 10132, 10129, 10135, 12, RowSource::LIVE},
        {utc_minute(2026, 7, 1, 23, 50), 9987, 9987, 9987, 1, RowSource::MEMORY},
        {utc_minute(1969, 12, 31, 23, 59), -5, -5, -5, 1, RowSource::LIVE},
    };
    EXPECT_EQ(barograph_csv(rows),
              "time,mean_hPa,min_hPa,max_hPa,count,source\r\n"
              "2026-12-13T13:05:00+01:00,1013.2,1012.9,1013.5,12,live\r\n"
              "2026-07-02T01:50:00+02:00,998.7,998.7,998.7,1,memory\r\n"
              "1970-01-01T00:59:00+01:00,-0.5,-0.5,-0.5,1,live\r\n");
    EXPECT_EQ(barograph_csv({}), "time,mean_hPa,min_hPa,max_hPa,count,source\r\n");
}

TEST(BarographCsv, NegativeAndHalfHourOffsets) {
    ScopedZone zone("<-0330>3:30");
    EXPECT_EQ(iso_local_minute(utc_minute(2026, 1, 2, 3, 0)), "2026-01-01T23:30:00-03:30");
}
