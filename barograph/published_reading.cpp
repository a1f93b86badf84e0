#include "barograph/published_reading.h"

#include <charconv>
#include <cstring>
#include <strings.h>

#include "archive/archive_writer.h"
#include "state/app_state.h"
#include "state/dde_names.h"
#include "state/reading_presentation.h"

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

std::int32_t published_tenths(std::string_view text) {
    const std::size_t separator = text.find_first_of(",.");
    if (separator == std::string_view::npos || separator + 2 != text.size() || text.back() < '0' || text.back() > '9')
        return NO_VALUE;
    const std::string_view whole = text.substr(0, separator);
    const bool negative = !whole.empty() && whole.front() == '-';
    const std::string_view digits = negative ? whole.substr(1) : whole;
    std::int32_t value = 0;
    // The locale may leave the zero out before the separator (",5").
    if (!digits.empty()) {
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc() || end != digits.data() + digits.size() || value > 100000) return NO_VALUE;
    }
    const std::int32_t tenths = value * 10 + (text.back() - '0');
    return negative ? -tenths : tenths;
}

std::optional<std::int32_t> PublishedReading::update(std::string_view item, std::string_view text) {
    if (strcasecmp(std::string(item).c_str(), DDE_ITEM_RESULT) == 0) {
        tenths_ = published_tenths(text);
        return std::nullopt;
    }
    if (strcasecmp(std::string(item).c_str(), DDE_ITEM_STATUS) != 0) return std::nullopt;
    // A good reading as the archive and the desktop program's window take it: no bit but the
    // clock's. The line names the first condition present, so the clock's own line ("Zegar
    // czasu rzeczywistego nieustawiony") is as good as "Pomiar --> OK"; any other (no link, an
    // error) leaves a gap.
    for (const std::uint32_t status : {0u, STATUS_NO_RTC, STATUS_RTC_NOT_SET, STATUS_NO_RTC | STATUS_RTC_NOT_SET})
        if (archivable_reading(tenths_, status) && text == status_text(status)) return tenths_;
    return NO_VALUE;
}
