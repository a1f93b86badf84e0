#pragma once
// The history points of the main window's list: minutes back from now, each at most once.
// Adding and deleting take the state lock, under which the communication thread copies the
// points for a refresh; the refresh hands what it read back to `show_history`.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "state/app_state.h"
#include "state/job_views.h"

constexpr std::uint32_t HISTORY_MINUTES_MIN = 1;
constexpr std::uint32_t HISTORY_MINUTES_MAX = 180;

// The minutes typed in the dialog's edit: leading and trailing spaces are ignored; empty,
// anything but decimal digits, or a number too large for 32 bits reads as 0.
std::uint32_t read_history_minutes(std::string_view text);

// Appends `minutes` unless already present, then asks the communication thread to refresh
// the list (no window waits for the answer). False, with nothing changed and nothing asked,
// when `minutes` is outside 1..180.
bool add_history_point(AppState& state, std::uint32_t minutes);

// Removes the point at `position`, moving the later ones one place to the front. False when
// `position` is not a point's position.
bool delete_history_point(AppState& state, int position);

// Rebuilds the history list of `main_window` from the points a refresh read: one line
// "MMM min. : value" each, the item data its place in the history, a single blank line for
// an empty history; the selection and the first line shown stay where they were.
void show_history(WindowHandle main_window, const std::vector<HistoryPointRead>& points, std::size_t history_count);
