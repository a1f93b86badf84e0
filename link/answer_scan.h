#pragma once
// Scanning of the instrument's answers with the rules of the C library's formatted scan,
// restricted to the conversions the protocol uses, without its undefined corners: a number
// that does not fit its field fails the conversion instead of wrapping.
//
//   %d %ld   signed 32-bit decimal      %u %lu   unsigned 32-bit decimal (no minus sign)
//   %x       unsigned 32-bit hex        %hd      16-bit word, decimal -32768..65535
//   %hu      unsigned 16-bit decimal    %hx      unsigned 16-bit hex
//
// A blank in the pattern skips any white space; other characters must match exactly. Unlike
// the C scan, a conversion takes its digits right where it stands: no white space, no plus
// sign and no 0x prefix before them, and a minus sign only for %d and %hd. Locale plays no part.

#include <cstdint>
#include <span>
#include <string_view>

// Returns the number of fields converted before the first mismatch, like the C scan.
int scan_answer(std::string_view text, std::string_view pattern, std::span<std::int64_t> fields);

// True when the whole answer has the pattern's form: every conversion made and nothing after
// the last one but the line end "\r\n". A corrupted byte within or after a number (prs:10#32,
// prs:1e5) fails the answer instead of cutting the number short.
bool scan_whole_answer(std::string_view text, std::string_view pattern, std::span<std::int64_t> fields);
