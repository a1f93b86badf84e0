#pragma once
// The Windows-1250 byte edge. Texts inside the program are UTF-8; bytes that leave it in a
// Windows-1250 format (files, clipboard and IPC text) and bytes that arrive in one are
// converted here, so that the same files open the same in the tools that read them.

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 to Windows-1250 ("ś" -> 0x9C, "Ś" -> 0x8C). U+00A0 and U+202F, which ICU puts
// into times and numbers, become a plain space; anything without a Windows-1250 byte, and
// every ill-formed UTF-8 sequence, becomes '?'.
std::string utf8_to_windows1250(std::string_view text);

// Windows-1250 to UTF-8 (0x9C -> "ś"). The five bytes that the code page leaves undefined
// become the control characters of the same numbers, as Windows converts them: every input
// gives well-formed text.
std::string windows1250_to_utf8(std::string_view bytes);

// The longest start of `text` that fits in `max_bytes` bytes without splitting a UTF-8
// character. Only a character is kept whole: the cut backs over at most three continuation
// bytes, the most one character has, so a run of stray ones is cut like any other bytes.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);
