#include "barograph/published_reading.h"

#include <charconv>
#include <cstring>
#include <strings.h>

#include "state/app_state.h"
#include "state/dde_names.h"
#include "state/published_record.h"

std::optional<std::uint32_t> serial_of_published_topic(std::string_view topic) {
    if (topic.size() <= DDE_TOPIC_PREFIX.size() ||
        strncasecmp(topic.data(), DDE_TOPIC_PREFIX.data(), DDE_TOPIC_PREFIX.size()) != 0)
        return std::nullopt;
    const std::string_view number = topic.substr(DDE_TOPIC_PREFIX.size());
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::optional<std::int32_t> published_reading(std::string_view item, std::string_view text) {
    if (strcasecmp(std::string(item).c_str(), DDE_ITEM_RECORD) != 0) return std::nullopt;
    // The service judged the reading by the archive's rule; a line it could not have made
    // counts as no reading, never as a value.
    const std::optional<PublishedRecord> record = parse_published_record(text);
    return record && record->good && record->tenths != NO_VALUE ? record->tenths : NO_VALUE;
}
