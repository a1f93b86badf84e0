/*
 * Reads, adds and deletes the minutes of the history points kept in the shared state, and rebuilds
 * the main window's list from what the communication thread read. state.history is a fixed array
 * of HISTORY_CAPACITY bytes whose first history_count entries are the points; both edits run under
 * the state lock.
 */
#include "app/history_points.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

#include "platform/window.h"
#include "state/messages.h"
#include "state/reading_presentation.h"
#include "state/requests.h"

std::uint32_t read_history_minutes(std::string_view text) {
    // Only spaces are trimmed: a tab or any other character stops from_chars early, and the value
    // then reads as 0.
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return 0;
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "12a" stops before the end and reads 0, and so does a number that overflows 32 bits.
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

bool add_history_point(AppState& state, std::uint32_t minutes) {
    if (minutes < HISTORY_MINUTES_MIN || minutes > HISTORY_MINUTES_MAX) return false;
    {
        std::lock_guard lock(state.lock);
        const auto begin = state.history.begin();
        // The count is clamped to the capacity, so the search never runs past the array.
        const auto end = begin + std::min<std::size_t>(state.history_count, HISTORY_CAPACITY);
        // When the array is full a new point is not stored, yet the call still asks for a refresh
        // and returns true.
        if (std::find(begin, end, minutes) == end && state.history_count < HISTORY_CAPACITY) {
            // It fits a byte, as minutes is at most 180 here.
            state.history[state.history_count] = static_cast<std::uint8_t>(minutes);
            ++state.history_count;
        }
    }
    // Asked even when the point was there already: the list is rebuilt from the instrument.
    place_request(state, request_code_for(JOB_REFRESH_HISTORY), NO_WINDOW);
    return true;
}

bool delete_history_point(AppState& state, int position) {
    std::lock_guard lock(state.lock);
    const int count = std::min<int>(state.history_count, static_cast<int>(HISTORY_CAPACITY));
    if (position < 0 || position >= count) return false;
    // Deleting position 1 of 10, 20, 30 moves 30 down, leaving 10, 30 and a zeroed last slot.
    std::copy(state.history.begin() + position + 1, state.history.begin() + count, state.history.begin() + position);
    state.history[count - 1] = 0;
    --state.history_count;
    return true;
}

void show_history(WindowHandle window, const std::vector<HistoryPointRead>& points, std::size_t history_count) {
    WindowSystem& ui = windows();
    ui.list_set_redraw(window, ITEM_HISTORY_LIST, false);
    const int selection = ui.list_get_selection(window, ITEM_HISTORY_LIST);
    const int top = ui.list_get_top_index(window, ITEM_HISTORY_LIST);
    ui.list_reset(window, ITEM_HISTORY_LIST);
    for (const HistoryPointRead& point : points) {
        // A value of 0 means nothing was read for that point, so question marks stand in its
        // place.
        std::string pressure = "????? hPa";
        if (point.value != 0) pressure = format_pressure(static_cast<std::int32_t>(point.value), {.with_unit = true});
        char line[64];
        // Five minutes shows as "005 min. : " followed by the formatted pressure.
        std::snprintf(line, sizeof line, "%03d min. : %s", point.minutes, pressure.c_str());
        const int index = ui.list_add_string(window, ITEM_HISTORY_LIST, line);
        // The item data holds the point's place in state.history, which deleting the selected line
        // relies on.
        ui.list_set_item_data(window, ITEM_HISTORY_LIST, index, point.position);
    }
    if (history_count == 0) ui.list_insert_string(window, ITEM_HISTORY_LIST, 0, " ");
    // Selection and scroll are restored by row number, not by point.
    if (selection != -1) ui.list_set_selection(window, ITEM_HISTORY_LIST, selection);
    if (top != -1) ui.list_set_top_index(window, ITEM_HISTORY_LIST, top);
    ui.list_set_redraw(window, ITEM_HISTORY_LIST, true);
}
