#include "state/published_reader.h"

#include <charconv>
#include <cstring>

#include "ipc/dde.h"
#include "platform/codepage.h"
#include "state/dde_names.h"
#include "state/reading.h"
#include "state/status_text.h"

namespace {
// The service folds names by Unicode's rules. Its own names are Polish, so letters of
// Latin-1 and Latin Extended-A are enough here, and the bridge needs no locale library.
std::string folded(std::string_view text) {
    std::string out(text);
    for (std::size_t at = 0; at < out.size(); ++at) {
        auto& c = reinterpret_cast<unsigned char&>(out[at]);
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<unsigned char>(c + 'a' - 'A');
            continue;
        }
        if ((c != 0xC3 && c != 0xC4 && c != 0xC5) || at + 1 >= out.size()) continue;
        auto& next = reinterpret_cast<unsigned char&>(out[++at]);
        const unsigned code = (c & 0x1Fu) << 6 | (next & 0x3Fu);
        unsigned lower = code;
        if (code >= 0xC0 && code <= 0xDE && code != 0xD7) lower = code + 0x20;
        // Latin Extended-A pairs its letters upper then lower, but from Ĺ to Ň and Ź to Ž
        // the pairs start on an odd code; ı, ĸ, ŉ and ſ stand alone.
        else if ((code >= 0x100 && code <= 0x137) || (code >= 0x14A && code <= 0x177)) lower = code | 1;
        else if ((code >= 0x139 && code <= 0x148) || (code >= 0x179 && code <= 0x17E)) lower = code + (code & 1);
        else if (code == 0x178) lower = 0xFF;
        if (lower == code || lower > 0x17F) continue;
        c = static_cast<unsigned char>(0xC0 | lower >> 6);
        next = static_cast<unsigned char>(0x80 | (lower & 0x3F));
    }
    return out;
}

bool same_name(std::string_view a, std::string_view b) { return folded(a) == folded(b); }

// The one rule of a reading that counts, for a service too old to judge it itself.
bool counts(std::uint32_t serial, std::int32_t tenths, std::uint32_t status) {
    CycleReading reading;
    reading.serial = serial;
    reading.pressure = tenths;
    reading.status = status;
    return good_reading(reading);
}
}  // namespace

std::string published_text(std::string_view data) {
    return windows1250_to_utf8(data.substr(0, strnlen(data.data(), data.size())));
}

std::optional<std::uint32_t> serial_of_published_topic(std::string_view topic) {
    if (topic.size() <= DDE_TOPIC_PREFIX.size() || !same_name(topic.substr(0, DDE_TOPIC_PREFIX.size()), DDE_TOPIC_PREFIX))
        return std::nullopt;
    const std::string_view number = topic.substr(DDE_TOPIC_PREFIX.size());
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::optional<std::int32_t> tenths_of_published_text(std::string_view text) {
    if (text.ends_with(" hPa")) text.remove_suffix(4);
    if (text == "?????") return NO_VALUE;
    // The service's rule: [-], the whole hPa (left out for less than one under a locale
    // without a leading zero), the locale's separator (any bytes but digits, signs and
    // spaces), one digit.
    const bool negative = text.starts_with('-');
    if (negative) text.remove_prefix(1);
    std::size_t whole_end = 0;
    while (whole_end < text.size() && text[whole_end] >= '0' && text[whole_end] <= '9') ++whole_end;
    if (text.size() < whole_end + 2) return std::nullopt;
    const char tenth = text.back();
    const std::string_view separator = text.substr(whole_end, text.size() - 1 - whole_end);
    if (tenth < '0' || tenth > '9' || separator.find_first_of("-+ 0123456789") != std::string_view::npos)
        return std::nullopt;
    std::int64_t whole = 0;
    if (whole_end > 0) {
        const auto [end, error] = std::from_chars(text.data(), text.data() + whole_end, whole);
        if (error != std::errc() || end != text.data() + whole_end) return std::nullopt;
    }
    // Beyond every pressure a tenth can hold, before the tenths are counted: a number of
    // eighteen digits fits the whole hPa but not ten times it.
    if (whole > INT32_MAX / 10) return std::nullopt;
    const std::int64_t tenths = (whole * 10 + (tenth - '0')) * (negative ? -1 : 1);
    if (tenths < INT32_MIN || tenths >= NO_VALUE) return std::nullopt;
    return static_cast<std::int32_t>(tenths);
}

PublishedReader::PublishedReader(std::string folder, std::optional<std::uint32_t> serial,
                                 std::chrono::milliseconds timeout)
    : folder_(std::move(folder)), wanted_(serial), timeout_(timeout), client_(timeout) {}

bool PublishedReader::search() {
    if (following()) return true;
    for (const DdeServicePair& pair : dde_wild_connect(folder_, DDE_SERVICE_NAME, "", CF_TEXT, timeout_)) {
        const auto serial = serial_of_published_topic(pair.topic);
        if (!serial || (wanted_ && *serial != *wanted_)) continue;
        if (follow(pair, *serial)) return true;
    }
    return false;
}

bool PublishedReader::follow(const DdeServicePair& pair, std::uint32_t serial) {
    if (client_.connect(folder_, pair.service, pair.topic) != DdeClientResult::OK) return false;
    // "Pomiar" first, so that the value the record's link sends at once finds it.
    DdeClientResult result = client_.advise_start(DDE_ITEM_READING, CF_TEXT);
    reads_texts_ = false;
    if (result == DdeClientResult::OK) {
        result = client_.advise_start(DDE_ITEM_RECORD, CF_TEXT);
        if (result == DdeClientResult::REFUSED) {
            reads_texts_ = true;
            result = client_.advise_start(DDE_ITEM_STATUS, CF_TEXT);
        }
    }
    if (result != DdeClientResult::OK) {
        client_.disconnect();
        return false;
    }
    serial_ = serial;
    service_ = pair.service;
    topic_ = pair.topic;
    display_.clear();
    tenths_ = NO_VALUE;
    status_ = STATUS_WAITING;
    return true;
}

bool PublishedReader::read(std::vector<PublishedReading>& readings) {
    if (!following()) return false;
    DdeUpdate update;
    DdeClientResult result;
    while ((result = client_.next_update(update, std::chrono::milliseconds(0))) == DdeClientResult::OK) {
        const std::string text = published_text(update.data);
        if (same_name(update.item, DDE_ITEM_READING)) {
            display_ = text;
            tenths_ = tenths_of_published_text(text).value_or(NO_VALUE);
        } else if (same_name(update.item, DDE_ITEM_RECORD)) {
            // A line the service could not have made is no reading, never a value.
            if (auto record = parse_published_record(text)) readings.push_back({*record, display_});
        } else if (same_name(update.item, DDE_ITEM_STATUS)) {
            // A text that stands for no status word (a note that takes the line's place for a
            // while) leaves the word as it was. The service advises "Status" after "Pomiar"
            // every cycle, so the two make one reading.
            if (const auto word = status_of_text(text)) status_ = *word;
            readings.push_back({{serial_, tenths_, status_, counts(serial_, tenths_, status_), std::nullopt, std::nullopt}, display_});
        }
    }
    if (result == DdeClientResult::TIMED_OUT) return true;
    stop();
    return false;
}

void PublishedReader::stop() { client_.disconnect(); }
