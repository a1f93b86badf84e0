#include "state/menus.h"

#include <gtest/gtest.h>

#include "state/app_state.h"
#include "tests/support/recording_windows.h"

namespace {
constexpr WindowHandle MAIN = 4;

TEST(UpdateMenus, GraysTheMemoryMenuAndTheClockCommandByStatus) {
    const struct { std::uint32_t status; bool memory; bool sync; } cases[] = {
        {0, true, true},
        {STATUS_OVER_RANGE, true, true},
        {STATUS_NO_RTC, false, false},
        {STATUS_RTC_NOT_SET, false, true},
        {STATUS_OVER_RANGE | STATUS_RTC_NOT_SET, false, true},
        {STATUS_NO_LINK, false, false},
        {STATUS_WAITING, false, true},
    };
    for (const auto& c : cases) {
        RecordingWindows ui;
        MenuStatus menus;
        update_menus(MAIN, c.status, menus);
        const auto calls = ui.calls();
        ASSERT_EQ(calls.size(), 3u) << c.status;
        EXPECT_EQ(calls[0].kind, WindowCall::MENU_POPUP);
        EXPECT_EQ(calls[0].item, MENU_POSITION_MEMORY);
        EXPECT_EQ(calls[0].value, c.memory) << c.status;
        EXPECT_EQ(calls[1].kind, WindowCall::MENU_COMMAND);
        EXPECT_EQ(calls[1].item, MENU_SYNC_CLOCKS);
        EXPECT_EQ(calls[1].value, c.sync) << c.status;
        EXPECT_EQ(calls[2].kind, WindowCall::MENU_REDRAW);
    }
}

TEST(UpdateMenus, TheSameStatusTwiceChangesNothing) {
    RecordingWindows ui;
    MenuStatus menus;
    update_menus(MAIN, 0, menus);
    const std::size_t after_first = ui.calls().size();
    update_menus(MAIN, 0, menus);
    EXPECT_EQ(ui.calls().size(), after_first);
    update_menus(MAIN, STATUS_NO_LINK, menus);
    EXPECT_GT(ui.calls().size(), after_first);
}
}  // namespace
