#pragma once
// The pressure display control's state and rules, apart from painting: the text cut to its
// capacity, the blink state machine and the font scaled to the screen. The Qt control only
// paints what this says and runs the timer it asks for.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

constexpr std::uint32_t DISPLAY_BLINK = 0x80000000;  // format bit: the text blinks
constexpr std::uint32_t DT_CENTER = 0x1;
constexpr std::uint32_t DT_RIGHT = 0x2;
constexpr std::uint32_t DT_VCENTER = 0x4;
constexpr std::uint32_t DT_BOTTOM = 0x8;
constexpr int DISPLAY_BLINK_MS = 500;
constexpr std::size_t DISPLAY_FACE_MAX = 29;

struct DisplayState {
    std::string text;  // UTF-8
    bool hidden = false;  // the invisible phase of blinking
    int capacity = 0;     // characters, terminator included
    int height = 0;       // tenths of a point
    int style = 0;        // 1 bold, 2 italic, 4 underline, 8 strike-out
    std::uint32_t format = 0;
    std::uint32_t text_color = 0;  // 0x00BBGGRR
    std::uint32_t back_color = 0;
    std::string face = "Courier New";
};

enum class BlinkTimer { KEEP, START, STOP };
struct DisplayChange {
    bool repaint = false;
    BlinkTimer timer = BlinkTimer::KEEP;
};

// DISPLAY_SET_TEXT. The same text with the same format changes nothing, so a running blink
// goes on undisturbed and the per-cycle updates repaint only on change.
DisplayChange display_set_text(DisplayState& display, std::uint32_t format, std::string_view text);
// DISPLAY_SET_COLOR: which 0 text, 1 background; another value stores nothing but still repaints.
DisplayChange display_set_color(DisplayState& display, std::uint64_t which, std::uint32_t color);
// DISPLAY_SET_FONT: low 16 bits size in tenths of a point, high 16 bits style; empty face:
// Courier New.
DisplayChange display_set_font(DisplayState& display, std::uint32_t size_and_style, std::string_view face);
// DISPLAY_GET_COLOR.
std::optional<std::uint32_t> display_get_color(const DisplayState& display, std::uint64_t which);
// A tick of the blink timer.
DisplayChange display_timer_tick(DisplayState& display);

// Character height in pixels of a font of `tenths` tenths of a point on a screen of `dpi_y`
// dots per inch (36 points at 96 dpi: 48), and the average character width to ask for so that
// characters keep their shape where horizontal and vertical resolutions differ.
int scaled_font_height(int tenths, double dpi_y);
int scaled_font_width(int tenths, double dpi_x, double dpi_y, int natural_average_width);
