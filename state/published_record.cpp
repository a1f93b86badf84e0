/*
 * Writes and reads the one-line record a reading is published as: six key=value words in a fixed
 * order, one space apart, with "none" for a missing value. published_record_text builds the line.
 * parse_published_record takes the words apart with take_word and converts them with number and
 * parse_clock. It accepts the line only if rebuilding it gives back the same bytes.
 */
#include "state/published_record.h"

#include <charconv>
#include <cstdio>

#include "state/app_state.h"

namespace {
constexpr std::string_view NONE = "none";

// The value of `key=` at the head of `text`, the rest after it and its one space.
std::optional<std::string_view> take_word(std::string_view& text, std::string_view key) {
    // The key must be followed at once by '='. A key that only begins a longer word fails: "good"
    // against "goodness=1" meets 'n'.
    if (!text.starts_with(key) || text.size() <= key.size() || text[key.size()] != '=') return std::nullopt;
    text.remove_prefix(key.size() + 1);
    const std::size_t end = text.find(' ');
    const std::string_view value = text.substr(0, end);
    // With no space left, the value runs to the end and the text is emptied. Otherwise only one
    // space is dropped, so a doubled space makes the next key fail to match.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return value;
}

template <typename Number>
std::optional<Number> number(std::string_view value) {
    Number result{};
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), result);
    // Refuses an empty value, an overflow for the type and any trailing byte, as in "12x".
    if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return result;
}

std::string clock_text(const std::optional<SystemTime>& clock) {
    if (!clock) return std::string(NONE);
    char text[48];
    // %02u pads only to two digits: a month of 5 prints as "05", but a second of 123 prints as
    // "123".
    std::snprintf(text, sizeof text, "%02u-%02uT%02u:%02u:%02u", unsigned{clock->month}, unsigned{clock->day},
                  unsigned{clock->hour}, unsigned{clock->minute}, unsigned{clock->second});
    return text;
}

// Month-day, then the time: each word at least two digits (the round trip in
// parse_published_record refuses any other spelling of the same numbers).
std::optional<SystemTime> parse_clock(std::string_view value) {
    std::uint16_t words[5];
    constexpr char AFTER[5] = {'-', 'T', ':', ':', '\0'};
    for (std::size_t i = 0; i < 5; ++i) {
        // The first four words end at their separator and the fifth at the end of the value:
        // "05-17T08:03:09" gives 5, 17, 8, 3 and 9.
        const std::size_t end = AFTER[i] ? value.find(AFTER[i]) : value.size();
        if (end == std::string_view::npos) return std::nullopt;
        const auto word = number<std::uint16_t>(value.substr(0, end));
        if (!word) return std::nullopt;
        words[i] = *word;
        value.remove_prefix(AFTER[i] ? end + 1 : end);
    }
    SystemTime clock;
    clock.month = words[0];
    clock.day = words[1];
    clock.hour = words[2];
    clock.minute = words[3];
    clock.second = words[4];
    return clock;
}
}  // namespace

std::string published_record_text(const PublishedRecord& record) {
    return "serial=" + (record.serial ? std::to_string(*record.serial) : std::string(NONE)) +
           " tenths=" + (record.tenths == NO_VALUE ? std::string(NONE) : std::to_string(record.tenths)) +
           " status=" + std::to_string(record.status) + " good=" + (record.good ? "1" : "0") +
           " clock=" + clock_text(record.clock) +
           " taken=" + (record.taken ? std::to_string(*record.taken) : std::string(NONE));
}

std::optional<PublishedRecord> parse_published_record(std::string_view line) {
    std::string_view text = line;
    const auto serial = take_word(text, "serial");
    const auto tenths = take_word(text, "tenths");
    const auto status = take_word(text, "status");
    const auto good = take_word(text, "good");
    const auto clock = take_word(text, "clock");
    const auto taken = take_word(text, "taken");
    if (!serial || !tenths || !status || !good || !clock || !taken || !text.empty()) return std::nullopt;
    PublishedRecord record;
    if (*serial != NONE) {
        record.serial = number<std::uint32_t>(*serial);
        if (!record.serial) return std::nullopt;
    }
    if (*tenths == NONE) {
        // A tenths word holding NO_VALUE's digits would print back as "none", so the round trip
        // below refuses it.
        record.tenths = NO_VALUE;
    } else {
        const auto value = number<std::int32_t>(*tenths);
        if (!value) return std::nullopt;
        record.tenths = *value;
    }
    const auto word = number<std::uint32_t>(*status);
    if (!word) return std::nullopt;
    record.status = *word;
    // Any word but "1" reads as false here; the round trip then refuses everything but "0".
    record.good = *good == "1";
    if (*clock != NONE) {
        record.clock = parse_clock(*clock);
        if (!record.clock) return std::nullopt;
    }
    if (*taken != NONE) {
        record.taken = number<std::int64_t>(*taken);
        if (!record.taken) return std::nullopt;
    }
    // Only the line the service makes, to the byte: no leading zeros, no "-0", no space left.
    if (published_record_text(record) != line) return std::nullopt;
    return record;
}
