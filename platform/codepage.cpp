/*
 * Converts UTF-8 text to Windows-1250 bytes with ICU in two passes. The UTF-8 is first decoded to
 * UTF-16, with '?' in place of ill-formed sequences. The UTF-16 is then encoded by a windows-1250
 * converter, which the owning pointer closes on every return. A failure in either pass gives a run
 * of '?' rather than an error.
 */
#include "platform/codepage.h"

#include <climits>
#include <memory>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

namespace {
struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;
}  // namespace

std::string utf8_to_windows1250(std::string_view text) {
    if (text.empty()) return {};
    // The length must fit the int32_t sizes ICU takes, so longer input gives an empty result.
    if (text.size() > static_cast<std::size_t>(INT32_MAX / 2)) return {};
    const auto length = static_cast<int32_t>(text.size());

    // UTF-16 never needs more units than UTF-8 has bytes.
    std::vector<UChar> wide(static_cast<std::size_t>(length));
    int32_t wide_length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(wide.data(), length, &wide_length, text.data(), length, u'?', nullptr, &status);
    // A decoding failure keeps the input's byte count, every byte '?'.
    if (U_FAILURE(status)) return std::string(text.size(), '?');
    for (int32_t i = 0; i < wide_length; ++i)
        if (wide[static_cast<std::size_t>(i)] == 0x00A0 || wide[static_cast<std::size_t>(i)] == 0x202F)
            wide[static_cast<std::size_t>(i)] = u' ';

    Converter converter(ucnv_open("windows-1250", &status));
    if (U_FAILURE(status)) return std::string(static_cast<std::size_t>(wide_length), '?');
    // The table's own substitute is 0x1A (SUB), which no reader of the file expects.
    ucnv_setSubstChars(converter.get(), "?", 1, &status);
    std::string out(static_cast<std::size_t>(wide_length), '\0');  // one byte per unit at most
    const int32_t out_length = ucnv_fromUChars(converter.get(), out.data(), static_cast<int32_t>(out.size()),
                                               wide.data(), wide_length, &status);
    if (U_FAILURE(status)) return std::string(static_cast<std::size_t>(wide_length), '?');
    // The buffer was sized at one byte per UTF-16 unit, and the converter's count trims it to what
    // was written.
    out.resize(static_cast<std::size_t>(out_length));
    return out;
}
