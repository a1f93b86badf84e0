#pragma once
// The reading as the publishing service hands it to programs, as data rather than display
// text: the item DDE_ITEM_RECORD. One ASCII line of space-separated `key=value` words, in a
// fixed order, numbers in decimal and free of the locale:
//     serial=12345678 tenths=10132 status=0 good=1 clock=12-13T23:59:07 taken=1797206347
// `serial` and `tenths` read `none` where there is no instrument or no pressure; `status` is
// the instrument's status word as read (above 0xFFFF: the program's own words for no link and
// waiting); `good` is 1 when the reading counts, by the archive's rule; `clock` is the
// instrument's clock as read in that cycle (month-day, then the time; the words as the
// instrument gave them, at least two digits each) and `taken` the UTC second the reading was
// taken (since 1970), each `none` where it is not known.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/local_time.h"

struct PublishedRecord {
    std::optional<std::uint32_t> serial;
    std::int32_t tenths = 0;  // tenths of hPa, or NO_VALUE
    std::uint32_t status = 0;
    bool good = false;
    // Only its month, day, hour, minute and second are published: the instrument keeps no year.
    std::optional<SystemTime> clock;
    std::optional<std::int64_t> taken;  // seconds since 1970 UTC
};

std::string published_record_text(const PublishedRecord& record);
// The record of a line made by published_record_text; none for anything else.
std::optional<PublishedRecord> parse_published_record(std::string_view line);
