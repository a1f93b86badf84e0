/*
 * Keeps the display's rules as plain functions on DisplayState, so they run without a widget: each
 * updates the state and tells the caller whether to repaint and what to do with the blink timer.
 * Text is cut to the capacity, blinking flips the hidden flag, and font sizes in tenths of a point
 * are turned into pixels for the screen's resolution.
 */
#include "app/display_state.h"

#include <cmath>
#include <cstdlib>

namespace {
// At most `characters` UTF-8 characters of `text`.
std::string cut_characters(std::string_view text, int characters) {
    // Counts lead bytes only: continuation bytes (10xxxxxx) are passed over after each character,
    // so a multi-byte character is never split.
    std::size_t end = 0;
    for (int n = 0; n < characters && end < text.size(); ++n) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    return std::string(text.substr(0, end));
}
}  // namespace

DisplayChange display_set_text(DisplayState& d, std::uint32_t format, std::string_view text) {
    // One place of the capacity is kept for a terminator: capacity 20 keeps at most 19 characters.
    const std::string cut = cut_characters(text, d.capacity - 1);
    if (cut == d.text && format == d.format) return {};
    d.text = cut;
    d.format = format;
    // A blinking text starts in its hidden phase with the timer restarted; a steady text shows at
    // once and stops the timer.
    d.hidden = (format & DISPLAY_BLINK) != 0;
    return {true, d.hidden ? BlinkTimer::START : BlinkTimer::STOP};
}

DisplayChange display_set_color(DisplayState& d, std::uint64_t which, std::uint32_t color) {
    if (which == 0) d.text_color = color;
    else if (which == 1) d.back_color = color;
    return {true, BlinkTimer::KEEP};
}

DisplayChange display_set_font(DisplayState& d, std::uint32_t size_and_style, std::string_view face) {
    d.height = static_cast<int>(size_and_style & 0xFFFF);
    d.style = static_cast<int>(size_and_style >> 16);
    d.face = face.empty() ? "Courier New" : std::string(face.substr(0, DISPLAY_FACE_MAX));
    return {true, BlinkTimer::KEEP};
}

std::optional<std::uint32_t> display_get_color(const DisplayState& d, std::uint64_t which) {
    if (which == 0) return d.text_color;
    if (which == 1) return d.back_color;
    return std::nullopt;
}

DisplayChange display_timer_tick(DisplayState& d) {
    // When a tick comes after blinking was turned off, the text is made visible without asking for
    // a repaint.
    if (d.format & DISPLAY_BLINK) {
        d.hidden = !d.hidden;
        return {true, BlinkTimer::KEEP};
    }
    d.hidden = false;
    return {};
}

int scaled_font_height(int tenths, double dpi_y) {
    const int p_y = static_cast<int>(static_cast<float>(tenths) * static_cast<float>(dpi_y) / 72.0f);
    // Worked: 360 tenths at 96 dpi gives 360*96/72 = 480, and 480/10 rounded is 48 pixels.
    return static_cast<int>(std::abs(p_y) / 10.0 + 0.5);
}

int scaled_font_width(int tenths, double dpi_x, double dpi_y, int natural_average_width) {
    const int p_x = static_cast<int>(static_cast<float>(tenths) * static_cast<float>(dpi_x) / 72.0f);
    const int p_y = static_cast<int>(static_cast<float>(tenths) * static_cast<float>(dpi_y) / 72.0f);
    if (p_y == 0) return natural_average_width;  // a size too small to convert keeps its own width
    // Worked: 360 tenths at dpi_x 120 and dpi_y 96 give p_x 600 and p_y 480; a natural width of 20
    // becomes 600*20/480 + 0.5, i.e. 25.
    return static_cast<int>(std::abs(p_x) * natural_average_width / static_cast<double>(std::abs(p_y)) + 0.5);
}
