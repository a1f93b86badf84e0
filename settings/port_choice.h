#pragma once
// What the serial port dialog does that needs no window: the entries of its port list, the
// port named by an entry, the current-port text, the warning for a port that cannot be used,
// and what confirming a choice stores.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window.h"
#include "state/app_state.h"

struct PortChoice {
    std::int32_t number = 0;
    std::string text;  // port_display_name: "COM33 (/dev/ttyUSB0)"
};

// The list entries for the given ports, ordered as a list sorted by the "COMn" names keeps
// them (COM10 before COM2), whatever device each name is followed by.
std::vector<PortChoice> port_choices(const std::vector<std::int32_t>& ports);

// The port number at the start of an entry ("COM33 (...)" -> 33); none when the text does
// not start with "COM" and digits, or the number does not fit.
std::optional<std::int32_t> parse_port_name(std::string_view text);

// "COMn" for a port of the list's range (1..PORT_LIST_LAST), otherwise empty.
std::string current_port_text(std::int32_t number);

// True when COMn can be opened and configured (link/ports' test_port). Otherwise warns
// "Wybrany port szeregowy jest już zajęty." over `owner`, with the cause and its remedy in the
// box's details and on stderr, and returns false.
bool probe_port(WindowHandle owner, std::int32_t number);

// Confirms the chosen port. Nothing chosen: false, nothing happens. A port other than
// `current` is probed first (probe_port warns over `owner` when it is busy: false, nothing
// stored), then stored as port_number. With `defaults` the port group is saved. True when
// the dialog may end with 1.
bool apply_port_choice(AppState& state, WindowHandle owner, std::int32_t current,
                       std::optional<std::int32_t> chosen, bool defaults);
