#include "link/answer_scan.h"

#include <cctype>

namespace {
bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int digit_value(char c, int base) {
    int value;
    if (c >= '0' && c <= '9') value = c - '0';
    else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    else return -1;
    return value < base ? value : -1;
}

struct Conversion {
    int base;
    std::int64_t min;
    std::int64_t max;
};

// Reads one number at `pos`; false when there are no digits or the value leaves the range.
// The number starts right at `pos`: the instrument never sends a blank, a plus sign or a 0x
// before its digits, so such a byte is noise, and taking it would let a spoiled answer pass.
// Only the signed conversions take a minus sign (a pressure can be negative).
bool convert(std::string_view text, std::size_t& pos, const Conversion& conversion, std::int64_t& value) {
    bool negative = false;
    if (conversion.min < 0 && pos < text.size() && text[pos] == '-') {
        negative = true;
        ++pos;
    }
    const std::size_t first_digit = pos;
    std::int64_t magnitude = 0;
    bool too_big = false;
    for (int d; pos < text.size() && (d = digit_value(text[pos], conversion.base)) >= 0; ++pos) {
        if (magnitude > (INT64_MAX - d) / conversion.base) too_big = true;
        else magnitude = magnitude * conversion.base + d;
    }
    if (pos == first_digit || too_big) return false;
    value = negative ? -magnitude : magnitude;
    return value >= conversion.min && value <= conversion.max;
}

bool conversion_for(std::string_view directive, Conversion& conversion) {
    if (directive == "d" || directive == "ld") conversion = {10, INT32_MIN, INT32_MAX};
    else if (directive == "u" || directive == "lu") conversion = {10, 0, UINT32_MAX};
    else if (directive == "x" || directive == "lx") conversion = {16, 0, UINT32_MAX};
    else if (directive == "hd") conversion = {10, INT16_MIN, UINT16_MAX};
    else if (directive == "hu") conversion = {10, 0, UINT16_MAX};
    else if (directive == "hx") conversion = {16, 0, UINT16_MAX};
    else return false;
    return true;
}

// The scan itself; `pos` ends after the last character of `text` the pattern took.
int scan(std::string_view text, std::string_view pattern, std::span<std::int64_t> fields, std::size_t& pos) {
    pos = 0;
    int converted = 0;
    for (std::size_t p = 0; p < pattern.size();) {
        const char c = pattern[p];
        if (is_blank(c)) {
            while (p < pattern.size() && is_blank(pattern[p])) ++p;
            while (pos < text.size() && is_blank(text[pos])) ++pos;
            continue;
        }
        if (c != '%') {
            if (pos >= text.size() || text[pos] != c) return converted;
            ++pos;
            ++p;
            continue;
        }
        std::size_t end = p + 1;
        while (end < pattern.size() && (pattern[end] == 'h' || pattern[end] == 'l')) ++end;
        Conversion conversion{};
        if (end >= pattern.size() || !conversion_for(pattern.substr(p + 1, end - p), conversion) ||
            static_cast<std::size_t>(converted) >= fields.size())
            return converted;
        std::int64_t value = 0;
        if (!convert(text, pos, conversion, value)) return converted;
        fields[static_cast<std::size_t>(converted++)] = value;
        p = end + 1;
    }
    return converted;
}
}  // namespace

int scan_answer(std::string_view text, std::string_view pattern, std::span<std::int64_t> fields) {
    std::size_t pos;
    return scan(text, pattern, fields, pos);
}

bool scan_whole_answer(std::string_view text, std::string_view pattern, std::span<std::int64_t> fields) {
    constexpr std::string_view LINE_END = "\r\n";
    // The pattern's own line end would skip any white space; the answer's must be exact.
    if (pattern.ends_with(LINE_END)) pattern.remove_suffix(LINE_END.size());
    int wanted = 0;
    for (char c : pattern) wanted += c == '%';
    std::size_t pos;
    return scan(text, pattern, fields, pos) == wanted && text.substr(pos) == LINE_END;
}
