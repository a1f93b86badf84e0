/*
 * Tests the display's state functions without any window. Each setter changes a DisplayState and
 * returns a DisplayChange that says whether to repaint and what the blink timer should do (START,
 * KEEP or STOP), while display_timer_tick moves a blinking text between its hidden and visible
 * phases. Font height and width scaling by screen resolution is checked apart from the state.
 */
#include "app/display_state.h"

#include <gtest/gtest.h>

namespace {
// A default DisplayState with only its capacity set, because capacity bounds how much text is
// kept.
DisplayState display_of(int capacity) {
    DisplayState d;
    d.capacity = capacity;
    return d;
}

// Setting the same text and format again must answer KEEP with no repaint, so a blink already
// under way keeps its phase instead of restarting.
TEST(DisplayState, TheSameTextAndFormatChangeNothingSoABlinkGoesOn) {
    DisplayState d = display_of(20);
    DisplayChange change = display_set_text(d, 0x80000001, "????? hPa");
    EXPECT_TRUE(change.repaint);
    EXPECT_EQ(change.timer, BlinkTimer::START);
    EXPECT_TRUE(d.hidden);  // a blinking text starts in its invisible phase
    // One tick moves the blink from its hidden phase to the visible one.
    display_timer_tick(d);
    EXPECT_FALSE(d.hidden);
    change = display_set_text(d, 0x80000001, "????? hPa");
    EXPECT_FALSE(change.repaint);
    EXPECT_EQ(change.timer, BlinkTimer::KEEP);
    EXPECT_FALSE(d.hidden);
    // The same text with another format restarts it.
    change = display_set_text(d, 1, "????? hPa");
    // With format 1 the timer stops and the text shows. Going back to 0x80000001 starts the timer
    // again.
    EXPECT_EQ(change.timer, BlinkTimer::STOP);
    EXPECT_FALSE(d.hidden);
    change = display_set_text(d, 0x80000001, "????? hPa");
    EXPECT_EQ(change.timer, BlinkTimer::START);
}

// Capacity counts one slot for the end: 20 keeps 19 characters and 3 keeps 2. The cut counts UTF-8
// characters, so three two-byte letters become two whole letters.
TEST(DisplayState, TextsAreCutToTheCapacityLessOne) {
    DisplayState main = display_of(20);
    display_set_text(main, 1, "12345678901234567890123");
    EXPECT_EQ(main.text, "1234567890123456789");
    DisplayState preview = display_of(3);
    display_set_text(preview, 1, "PRZ");
    EXPECT_EQ(preview.text, "PR");
    display_set_text(preview, 1, "ąść");  // characters, not bytes
    EXPECT_EQ(preview.text, "ąś");
}

TEST(DisplayState, ColoursAndFonts) {
    DisplayState d = display_of(20);
    // Slots 0 and 1 are stored and read back. Slot 2 still asks for a repaint, but it keeps
    // nothing and reads back as zero.
    EXPECT_TRUE(display_set_color(d, 0, 0x00112233).repaint);
    EXPECT_TRUE(display_set_color(d, 1, 0x00445566).repaint);
    EXPECT_TRUE(display_set_color(d, 2, 0x00FFFFFF).repaint);  // stores nothing, still repaints
    EXPECT_EQ(display_get_color(d, 0), 0x00112233u);
    EXPECT_EQ(display_get_color(d, 1), 0x00445566u);
    EXPECT_FALSE(display_get_color(d, 2));
    // Here 360 | 3 << 16 gives height 360 and style 3. An empty face falls back to Courier New,
    // and a long face name is cut to 29 characters.
    display_set_font(d, 360 | 3 << 16, "");
    EXPECT_EQ(d.height, 360);
    EXPECT_EQ(d.style, 3);
    EXPECT_EQ(d.face, "Courier New");
    display_set_font(d, 100, "A face name of thirty or more characters");
    EXPECT_EQ(d.face.size(), 29u);
}

// A tick on a text that does not blink never repaints and leaves the text visible.
TEST(DisplayState, TimerTicksOnASteadyTextOnlyMakeItVisible) {
    DisplayState d = display_of(20);
    display_set_text(d, 1, "1013.2 hPa");
    EXPECT_FALSE(display_timer_tick(d).repaint);
    EXPECT_FALSE(d.hidden);
}

// Height is in tenths of a point and is scaled by dpi over 72. So 360 at 96 dpi is 36 × 96 / 72 =
// 48, and at 120 dpi it is 60. A height of 80 gives 10.67, which becomes 11.
TEST(ScaledFont, ThirtySixPointsAtNinetySixDpiAreFortyEightPixels) {
    EXPECT_EQ(scaled_font_height(360, 96), 48);
    EXPECT_EQ(scaled_font_height(360, 120), 60);
    EXPECT_EQ(scaled_font_height(80, 96), 11);  // 10.66 rounds half up to 11
    // Equal resolutions keep the natural width; a wider horizontal one widens it.
    EXPECT_EQ(scaled_font_width(360, 96, 96, 29), 29);
    // A horizontal resolution of 192 over a vertical one of 96 doubles the natural 29 to 58. A
    // first argument of 0 still gives 29.
    EXPECT_EQ(scaled_font_width(360, 192, 96, 29), 58);
    EXPECT_EQ(scaled_font_width(0, 96, 96, 29), 29);
}
}  // namespace
