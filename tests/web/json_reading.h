/*
 * Parses text into a tree of Json values with a recursive-descent Reader that walks a string_view
 * through one shared cursor, `at`. read_json starts it at depth 0, then allows only whitespace
 * after the value. Each Reader method moves `at` forward over what it reads and returns nullopt on
 * anything it refuses. A refusal in a nested call comes back up as no value at all. The resulting
 * Json keeps an object's names and values in two parallel vectors. Its lookups report a non-fatal
 * gtest failure and hand back a shared null instead of throwing, so a test keeps running after a
 * miss.
 */
#pragma once
// A strict reader of the JSON the answers write, for the tests to look inside it: anything
// that is not JSON (a raw control character in a string, NaN, a trailing comma, text after the
// value) reads as nothing, so a test that reads a body also checks that it is JSON.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One parsed value of any kind: value() sets `kind` and only the field that kind uses, and the
// rest keep their defaults.
struct Json {
    enum Kind { NUL, BOOL, NUMBER, STRING, ARRAY, OBJECT } kind = NUL;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;         // an array's, or an object's values
    // Filled only for objects, one name per entry of `items` at the same index. Duplicate names
    // are kept, and lookup finds the first.
    std::vector<std::string> names;  // an object's names, beside its values

    bool is_null() const { return kind == NUL; }
    // Counts array items or object members; zero for any scalar.
    std::size_t size() const { return items.size(); }
    // Linear search by name. A miss records a failure and returns the null from missing(), so a
    // chain like r["a"]["b"] fails softly at each step instead of crashing.
    const Json& operator[](std::string_view name) const {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return items[i];
        ADD_FAILURE() << "no member \"" << name << "\"";
        return missing();
    }
    const Json& operator[](std::size_t i) const {
        if (i < items.size()) return items[i];
        ADD_FAILURE() << "no item " << i << " of " << items.size();
        return missing();
    }
    bool has(std::string_view name) const {
        for (const std::string& n : names)
            if (n == name) return true;
        return false;
    }

private:
    // One shared null value returned by reference, so a lookup that misses never hands back a
    // dangling reference.
    static const Json& missing() {
        static const Json none;
        return none;
    }
};

namespace json_detail {

// `in` must outlive the Reader; `at` is the index of the next unread character and may equal
// in.size() once everything is read.
struct Reader {
    std::string_view in;
    std::size_t at = 0;

    void space() {
        while (at < in.size() && (in[at] == ' ' || in[at] == '\t' || in[at] == '\n' || in[at] == '\r')) ++at;
    }
    // Matches `word` exactly at the cursor and steps past it. On a mismatch or too little input
    // the cursor stays put, so callers can try several words in turn.
    bool literal(std::string_view word) {
        if (in.substr(at, word.size()) != word) return false;
        at += word.size();
        return true;
    }
    // Encodes one code point as one to four UTF-8 bytes, chosen by its range. For example, 0x142
    // is below 0x800, so it becomes 0xC0|(0x142>>6) = 0xC5, then 0x80|(0x142&0x3F) = 0x82.
    static void put_utf8(std::string& out, std::uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | code >> 18);
            out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    // Reads exactly four hex digits of either case, for example "00e9" gives 0xE9. It fails if
    // fewer than four characters remain or any of them is not a hex digit.
    std::optional<std::uint32_t> hex4() {
        if (at + 4 > in.size()) return std::nullopt;
        std::uint32_t code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = in[at++];
            code <<= 4;
            if (c >= '0' && c <= '9') code |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') code |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') code |= static_cast<std::uint32_t>(c - 'A' + 10);
            else return std::nullopt;
        }
        return code;
    }
    std::optional<std::string> string() {
        if (at >= in.size() || in[at] != '"') return std::nullopt;
        ++at;
        std::string out;
        while (at < in.size() && in[at] != '"') {
            const char c = in[at++];
            // A raw character below 0x20 inside a string is refused, because JSON requires it to
            // be escaped; this is how the tests prove the writer escaped control characters.
            if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at >= in.size()) return std::nullopt;
            const char e = in[at++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                auto code = hex4();
                if (!code) return std::nullopt;
                // A high surrogate must be followed at once by an escaped low surrogate, and the
                // pair combine into one code point. For example, D83D then DE00 give 0x10000 +
                // (0x3D << 10) + 0x200 = 0x1F600.
                if (*code >= 0xD800 && *code <= 0xDBFF) {
                    if (!literal("\\u")) return std::nullopt;
                    const auto low = hex4();
                    if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
                    code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
                }
                put_utf8(out, *code);
                break;
            }
            default: return std::nullopt;
            }
        }
        // Input that runs out before the closing quote is refused.
        if (at >= in.size()) return std::nullopt;
        ++at;
        return out;
    }
    std::optional<Json> value(int depth) {
        // Nesting deeper than 64 containers is refused, which keeps the recursion bounded.
        if (depth > 64) return std::nullopt;
        space();
        if (at >= in.size()) return std::nullopt;
        Json v;
        const char c = in[at];
        if (c == '{' || c == '[') {
            const bool object = c == '{';
            v.kind = object ? Json::OBJECT : Json::ARRAY;
            ++at;
            space();
            // The empty container is accepted only here. The loop below needs an item before every
            // comma or close, so "[1,]" fails when value() meets the ']'.
            if (at < in.size() && in[at] == (object ? '}' : ']')) {
                ++at;
                return v;
            }
            for (;;) {
                if (object) {
                    space();
                    auto name = string();
                    if (!name) return std::nullopt;
                    space();
                    if (!literal(":")) return std::nullopt;
                    v.names.push_back(*name);
                }
                auto item = value(depth + 1);
                if (!item) return std::nullopt;
                v.items.push_back(std::move(*item));
                space();
                // After each item comes either a comma and another item, or the matching close;
                // anything else fails.
                if (literal(",")) continue;
                if (literal(object ? "}" : "]")) return v;
                return std::nullopt;
            }
        }
        if (c == '"') {
            auto text = string();
            if (!text) return std::nullopt;
            v.kind = Json::STRING;
            v.text = std::move(*text);
            return v;
        }
        if (literal("null")) return v;
        if (literal("true") || literal("false")) {
            v.kind = Json::BOOL;
            // Both words end in 'e', so the letter before it tells them apart: only "true" has a
            // 'u' there.
            v.boolean = in[at - 1] == 'e' && in[at - 2] == 'u';
            return v;
        }
        // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
        const std::size_t start = at;
        if (in[at] == '-') ++at;
        const auto digits = [&] {
            const std::size_t from = at;
            while (at < in.size() && in[at] >= '0' && in[at] <= '9') ++at;
            return at - from;
        };
        const std::size_t whole = digits();
        // Refuses an empty integer part and a leading zero on more than one digit. For example,
        // "05" has whole == 2 and starts with '0'. A lone "-" and words such as NaN arrive here
        // with whole == 0.
        if (whole == 0 || (whole > 1 && in[at - whole] == '0')) return std::nullopt;
        if (at < in.size() && in[at] == '.') {
            ++at;
            if (digits() == 0) return std::nullopt;
        }
        if (at < in.size() && (in[at] == 'e' || in[at] == 'E')) {
            ++at;
            if (at < in.size() && (in[at] == '+' || in[at] == '-')) ++at;
            if (digits() == 0) return std::nullopt;
        }
        v.kind = Json::NUMBER;
        // The grammar checks above leave a slice that stod can read in full as one number.
        v.number = std::stod(std::string(in.substr(start, at - start)));
        return v;
    }
};

}  // namespace json_detail

// The value of `text`, or none when it is not exactly one JSON value.
inline std::optional<Json> read_json(std::string_view text) {
    json_detail::Reader reader{text};
    auto v = reader.value(0);
    reader.space();
    // The whole text must be used up after trailing whitespace, so "1 2" or "{}x" reads as
    // nothing.
    if (!v || reader.at != text.size()) return std::nullopt;
    return v;
}
