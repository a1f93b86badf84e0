#include "state/menus.h"

#include "state/app_state.h"

void update_menus(WindowHandle main_window, std::uint32_t status, MenuStatus& menus) {
    if (status == menus.applied) return;
    menus.applied = status;
    WindowSystem& ui = windows();
    // The memory can be used only while the instrument reports nothing but, at most, a
    // pressure out of range.
    ui.enable_menu_popup(main_window, MENU_POSITION_MEMORY, status == 0 || status == STATUS_OVER_RANGE);
    ui.enable_menu_command(main_window, MENU_SYNC_CLOCKS, (status & (STATUS_NO_RTC | STATUS_NO_LINK)) == 0);
    ui.redraw_menu_bar(main_window);
}
