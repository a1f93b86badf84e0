#pragma once
// Whether vt310d can start on a port: a port that opens, or an adapter not plugged in yet
// (waited for, as after any loss), lets it start; any other refusal ends the start with
// the reason and what to do about it.

#include <string>

struct PortCheck {
    enum class Outcome { USABLE, MISSING, REFUSED };
    Outcome outcome = Outcome::USABLE;
    std::string reason;  // REFUSED: why, in one line
    std::string remedy;  // REFUSED: what to do, lines of advice; may be empty
};

PortCheck check_port(const std::string& device);
