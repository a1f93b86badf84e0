#pragma once
// The program's command line: the arguments joined with single spaces, UTF-8.
//
//   <file>    log to this file (log_enabled = 1); the last one wins
//   -hNN      add NN hours (00..99) to the log interval
//   -mNN      add NN minutes (00..59)
//   -sNN      add NN seconds (00..59)
//   -fN       log format, 0 text or 1 delimited list
//   -pN       serial port 1..9 (0 leaves the port as it was)
//   -d        save all settings after applying the line
//
// Option letters may be upper case. The interval options add up over the whole line.

#include <string_view>

#include "state/app_state.h"

// True for a DDE argument: "Ciśnienie#" followed only by decimal digits (possibly none), or
// by a minus sign and at least one digit (the topic of a serial number read as negative).
// The desktop program checks for it before parsing; the parser itself takes it as a file.
bool is_dde_argument(std::string_view text);

// Applies the command line to `state`. Returns 1 when the line is valid, 0 otherwise; an
// invalid line changes nothing.
int parse_command_line(AppState& state, std::string_view line);
