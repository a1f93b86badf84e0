#pragma once
// Each program of the family says once, first thing in main (a test program before its
// tests), which one it is: the name its lines on stderr and in the journal carry, and this
// system's own places that platform/ finds for it (its folders, the variables that point
// them elsewhere, its instance marker), and the words of the dialogs the window layer draws
// itself.

#include <string>
#include <string_view>

// "vt310", "vt310d", "vt310-barograph", …
void start_program(const std::string& name);
// The name given to start_program; "vt310" before it is called.
const std::string& running_program();

// Tells a problem of the core that no window shows on stderr (the journal, for a service),
// as one line named after the running program: "vt310d: <text>". A text that ends with a
// line feed gets no second one; the line is written whole in one call, so lines of several
// threads never mix.
void report_problem(std::string_view text);
