#pragma once
// The main window's menu commands, and the graying of the menu by the instrument's status.

#include <cstdint>

#include "platform/window.h"

constexpr int MENU_INITIALISE = 40001;
constexpr int MENU_UNINSTALL = 40002;
constexpr int MENU_EXIT = 40003;
constexpr int MENU_READ_MEMORY = 40004;
constexpr int MENU_ERASE_MEMORY = 40005;
constexpr int MENU_LOG_SETTINGS = 40006;
constexpr int MENU_SERIAL_PORT = 40007;
constexpr int MENU_COLORS = 40008;
constexpr int MENU_HELP_CONTENTS = 40009;
constexpr int MENU_ABOUT = 40010;
constexpr int MENU_RECORDING_PARAMETERS = 40011;
constexpr int MENU_SYNC_CLOCKS = 40012;
constexpr int MENU_ADD_HISTORY_POINT = 40013;
constexpr int MENU_DELETE_HISTORY_POINT = 40014;
constexpr int MENU_BAROGRAPH = 40015;
constexpr int MENU_ALARMS = 40021;

constexpr int MENU_POSITION_MEMORY = 1;  // the "&Pamieć" popup

// What update_menus applied last; a new value starts as "nothing applied yet".
struct MenuStatus {
    std::uint32_t applied = 0xFFFFFFFF;
};

// Grays or enables the memory menu and the clock command for a status word; does nothing
// when the word is the one applied last. Called by the communication thread.
void update_menus(WindowHandle main_window, std::uint32_t status, MenuStatus& menus);
