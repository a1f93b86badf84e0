#pragma once
// The web page's JSON, written a value at a time: keys and strings escaped so that no text a
// user or a file gave (an archive's problem, a service's name) can end a string, break the
// one line a push is sent on, or slip invalid UTF-8 to the browser; numbers with a fixed count
// of decimals in every locale, and null where a number is not finite.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// `text` as a JSON string, quotes included.
std::string json_quoted(std::string_view text);

class JsonWriter {
public:
    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();
    // The next member's name, in an object.
    JsonWriter& key(std::string_view name);
    JsonWriter& string(std::string_view text);
    JsonWriter& number(double value, int decimals);  // null when not finite; never "-0"
    JsonWriter& integer(std::int64_t value);
    JsonWriter& boolean(bool value);
    JsonWriter& null();
    // A value written elsewhere, as it stands.
    JsonWriter& raw(std::string_view json);
    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void before_value();
    std::string out_;
    std::vector<bool> first_;  // per open object or array: nothing written in it yet
    bool after_key_ = false;
};
