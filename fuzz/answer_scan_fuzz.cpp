// The instrument's answers: the first byte picks one of the protocol's answer forms, the rest
// is the line as it came off the wire. An answer taken whole must hold nothing but its prefix,
// the digits its conversions allow, the pattern's own separators and the line end.
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "link/answer_scan.h"

namespace {
struct Form {
    std::string_view pattern;
    std::string_view allowed;  // the bytes an accepted answer may carry between prefix and line end
};

constexpr std::string_view DECIMAL = "0123456789";
constexpr std::string_view SIGNED_DECIMAL = "-0123456789";
constexpr std::string_view HEXADECIMAL = "0123456789abcdefABCDEF";

const Form FORMS[] = {
    {"err:%x\r\n", HEXADECIMAL},        {"prs:%ld\r\n", SIGNED_DECIMAL},
    {"tim:%hd:%hd:%hd:%hd:%hd\r\n", "-0123456789:"}, {"his:%lu\r\n", DECIMAL},
    {"erd:%hd", SIGNED_DECIMAL},        {"mem:%hd", SIGNED_DECIMAL},
    {"ime:%hx\r\n", HEXADECIMAL},       {"sts:%hx\r\n", HEXADECIMAL},
    {"xme:%hx\r\n", HEXADECIMAL},       {"rtc:%hu\r\n", DECIMAL},
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Form& form = FORMS[data[0] % std::size(FORMS)];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    int wanted = 0;
    for (char c : form.pattern) wanted += c == '%';

    std::int64_t fields[5] = {};
    const int converted = scan_answer(text, form.pattern, fields);
    FUZZ_CHECK(converted >= 0 && converted <= wanted);

    std::int64_t whole_fields[5] = {};
    if (!scan_whole_answer(text, form.pattern, whole_fields)) return 0;
    // Taken whole: the scan alone agrees, and the line has no byte the form does not allow.
    FUZZ_CHECK(converted == wanted);
    for (int i = 0; i < wanted; ++i) FUZZ_CHECK(fields[i] == whole_fields[i]);
    FUZZ_CHECK(text.starts_with(form.pattern.substr(0, 4)) && text.ends_with("\r\n"));
    const std::string_view body = text.substr(4, text.size() - 6);
    FUZZ_CHECK(!body.empty() && body.find_first_not_of(form.allowed) == std::string_view::npos);
    // Every field is in its conversion's range.
    const bool sixteen_bits = form.pattern.find("%h") != std::string_view::npos;
    const bool is_signed = form.allowed.front() == '-';
    for (int i = 0; i < wanted; ++i) {
        const std::int64_t v = fields[i];
        if (sixteen_bits) FUZZ_CHECK(v >= (is_signed ? INT16_MIN : 0) && v <= UINT16_MAX);
        else FUZZ_CHECK(v >= (is_signed ? INT32_MIN : 0) && v <= (is_signed ? INT32_MAX : UINT32_MAX));
    }
    return 0;
}
