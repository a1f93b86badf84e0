#include "state/menus.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "res/dialog_templates.h"
#include "state/app_state.h"

namespace {
constexpr WindowHandle MAIN = 4;

// The main window's menu bar as a user sees it: the commands that can be chosen. Popups and
// their commands come from the menu table; a change shows once the bar is redrawn; calls on
// other windows change nothing here.
class MenuBar final : public NoWindowSystem {
public:
    MenuBar() : previous_(install_window_system(this)) {
        const auto& popups = main_menu_template();
        for (std::size_t position = 0; position < popups.size(); ++position)
            for (const MenuItemTemplate& item : popups[position].items)
                if (item.id != 0) {
                    popup_of_[item.id] = static_cast<int>(position);
                    command_on_[item.id] = true;
                    popup_on_[static_cast<int>(position)] = true;
                }
        // As the main window starts: gray until a poll reports a status that allows them.
        popup_on_[MENU_POSITION_MEMORY] = false;
        command_on_[MENU_SYNC_CLOCKS] = false;
        shown_ = choosable_now();
    }
    ~MenuBar() override { install_window_system(previous_); }
    MenuBar(const MenuBar&) = delete;
    MenuBar& operator=(const MenuBar&) = delete;

    void enable_menu_command(WindowHandle window, int command, bool enabled) override {
        ++calls_;
        if (window == MAIN && command_on_.contains(command)) command_on_[command] = enabled;
    }
    void enable_menu_popup(WindowHandle window, int position, bool enabled) override {
        ++calls_;
        if (window == MAIN && popup_on_.contains(position)) popup_on_[position] = enabled;
    }
    void redraw_menu_bar(WindowHandle window) override {
        ++calls_;
        if (window == MAIN) shown_ = choosable_now();
    }

    const std::set<int>& choosable() const { return shown_; }
    int calls() const { return calls_; }

private:
    std::set<int> choosable_now() const {
        std::set<int> out;
        for (const auto& [command, on] : command_on_)
            if (on && popup_on_.at(popup_of_.at(command))) out.insert(command);
        return out;
    }

    std::map<int, int> popup_of_;
    std::map<int, bool> command_on_;
    std::map<int, bool> popup_on_;
    std::set<int> shown_;
    int calls_ = 0;
    WindowSystem* previous_;
};

std::set<int> plus(std::set<int> a, const std::set<int>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

// What no status grays.
const std::set<int> ALWAYS = {MENU_INITIALISE,   MENU_ADD_HISTORY_POINT, MENU_DELETE_HISTORY_POINT, MENU_EXIT,
                              MENU_LOG_SETTINGS, MENU_SERIAL_PORT,       MENU_COLORS,               MENU_UNINSTALL,
                              MENU_HELP_CONTENTS, MENU_ABOUT,        MENU_BAROGRAPH,            MENU_ALARMS};
const std::set<int> MEMORY = {MENU_READ_MEMORY, MENU_ERASE_MEMORY, MENU_RECORDING_PARAMETERS};
const std::set<int> SYNC = {MENU_SYNC_CLOCKS};
const std::set<int> NEITHER = {};

TEST(UpdateMenus, AStatusLeavesTheMemoryMenuAndTheClockCommandChoosableOrGray) {
    const struct { std::uint32_t status; std::set<int> choosable; } cases[] = {
        {0, plus(MEMORY, SYNC)},
        {STATUS_OVER_RANGE, plus(MEMORY, SYNC)},
        {STATUS_NO_RTC, NEITHER},
        {STATUS_NO_RTC | STATUS_OVER_RANGE, NEITHER},
        {STATUS_RTC_NOT_SET, SYNC},
        {STATUS_OVER_RANGE | STATUS_RTC_NOT_SET, SYNC},
        {STATUS_CALIBRATION_ERROR, SYNC},
        {STATUS_NO_MEMORY, SYNC},
        {STATUS_WAITING, SYNC},
        {STATUS_NO_LINK, NEITHER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "status 0x" << std::hex << c.status);
        // From the menu as the window starts, and from one where everything was choosable.
        {
            MenuBar bar;
            MenuStatus menus;
            update_menus(MAIN, c.status, menus);
            EXPECT_EQ(bar.choosable(), plus(ALWAYS, c.choosable)) << "first status";
        }
        {
            MenuBar bar;
            MenuStatus menus;
            update_menus(MAIN, 0, menus);
            update_menus(MAIN, c.status, menus);
            EXPECT_EQ(bar.choosable(), plus(ALWAYS, c.choosable)) << "after status 0";
        }
    }
}

// Called after every poll cycle, a few times a second, and every window call waits for the
// user-interface thread: an unchanged status must cost none.
TEST(UpdateMenus, TheSameStatusAgainMakesNoWindowCall) {
    MenuBar bar;
    MenuStatus menus;
    update_menus(MAIN, 0, menus);
    const int after_first = bar.calls();
    update_menus(MAIN, 0, menus);
    EXPECT_EQ(bar.calls(), after_first);
    update_menus(MAIN, STATUS_NO_LINK, menus);
    EXPECT_EQ(bar.choosable(), ALWAYS);
}
}  // namespace
