#pragma once
// The byte edge of the log file: it is written in Windows-1250, as the files of the
// program always were, so that the same files open the same in the tools that read them.

#include <string>
#include <string_view>

// UTF-8 to Windows-1250 ("ś" -> 0x9C, "Ś" -> 0x8C). U+00A0 and U+202F, which ICU puts
// into times and numbers, become a plain space; anything without a Windows-1250 byte, and
// every ill-formed UTF-8 sequence, becomes '?'.
std::string utf8_to_windows1250(std::string_view text);
