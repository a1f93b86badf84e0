#pragma once
// The live reading as the publishing service gives it to a barograph running beside the
// program that polls: the topic names the instrument, "Wynik" carries the pressure in the
// locale's form, "Status" the status line. A reading counts, as for the archive, only while
// the status line names no condition but the clock's; it is taken when the cycle's status arrives
// (every poll cycle refreshes every linked item).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The serial number of a topic "Ciśnienie#<signed decimal>", or none.
std::optional<std::uint32_t> serial_of_published_topic(std::string_view topic);
// "1013,2" or "1013.2" (one decimal, either separator) in tenths; NO_VALUE for "?????" or
// anything else.
std::int32_t published_tenths(std::string_view text);

class PublishedReading {
public:
    // One item's update, its text already in UTF-8. Returns the cycle's reading (tenths, or
    // NO_VALUE when it is not good) once the cycle's status has come.
    std::optional<std::int32_t> update(std::string_view item, std::string_view text);

private:
    std::int32_t tenths_ = 0x7FFFFFFF;
};
