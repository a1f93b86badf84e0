#pragma once
// The status line's words for a status word, and back: what the main window shows, what the
// publishing service's "Status" carries and what the MQTT bridge sends. Apart from the rest
// of the reading's presentation because it needs no locale, so a program that links it (the
// bridge) stays free of the locale library.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The status line for a status word: the most important condition only.
std::string status_text(std::uint32_t status);
// Whether the status line of `status` names a fault: a condition other than the wait for the
// first reading (the line shows the first condition present, as status_text).
bool status_names_a_fault(std::uint32_t status);
// The status word a status line stands for: the bit of the condition it names, 0 for
// "Pomiar --> OK"; none for a text status_text never makes. The line names one condition
// only, so the other bits of the word it was made from are lost.
std::optional<std::uint32_t> status_of_text(std::string_view text);
