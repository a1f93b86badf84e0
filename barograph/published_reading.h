#pragma once
// The live reading as the publishing service gives it to a barograph running beside the
// program that polls: the topic names the instrument, the record item (DDE_ITEM_RECORD) the
// cycle's pressure and status word, and whether the reading counts by the archive's rule.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The serial number of a topic "Ciśnienie#<signed decimal>", or none.
std::optional<std::uint32_t> serial_of_published_topic(std::string_view topic);

// One item's update, its text already in UTF-8: the cycle's reading (tenths, or NO_VALUE when
// it is not good) when the item is the record; nothing for another item.
std::optional<std::int32_t> published_reading(std::string_view item, std::string_view text);
