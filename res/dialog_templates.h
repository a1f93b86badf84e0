#pragma once
// The program's dialogs as tables: each control with its kind, identifier, text and place in
// dialog units (x, y, width, height). The desktop program builds its windows from them, and
// a test holds every built window to its table.

#include <cstdint>
#include <string_view>
#include <vector>

enum class ControlKind {
    TEXT_LEFT,           // static text
    TEXT_RIGHT,
    TEXT_CENTER,         // may hold two lines
    SUNKEN_LINE,         // thin horizontal separator
    BITMAP,              // the maker's logo or a picture, centred
    EDIT,                // single line, scrolls horizontally
    EDIT_DIGITS,         // accepts digits only
    PUSH_BUTTON,
    DEFAULT_BUTTON,      // Enter presses it
    CHECK_BOX,           // auto check box
    RADIO_BUTTON,        // auto radio button; a group starts at the first of a run
    GROUP_BOX,
    DROP_DOWN_LIST,      // no typing; the height is that of the open list
    DROP_DOWN_LIST_SORTED,
    LIST_BOX_SORTED,     // sorted, vertical scroll bar, border
    DISPLAY,             // the pressure display control
};

struct ControlTemplate {
    ControlKind kind;
    int id;
    std::string_view text;
    int x, y, width, height;
};

constexpr std::uint32_t DIALOG_CONTEXT_HELP = 0x1;  // the caption's help button
constexpr std::uint32_t DIALOG_MINIMIZE_BOX = 0x2;
constexpr std::uint32_t DIALOG_HAS_MENU = 0x4;

struct DialogTemplate {
    std::string_view name;
    std::string_view title;
    int width, height;
    std::uint32_t flags;
    std::vector<ControlTemplate> controls;
};

// Identifiers shared by the dialogs. O&K is the classic "OK" command, so Enter presses it;
// the cancel buttons have identifiers of their own, so Escape (the classic "cancel"
// command, 2) closes no dialog of the program.
constexpr int ITEM_OK_BUTTON = 1;
constexpr int ITEM_DEFAULTS_BUTTON = 1010;
constexpr int ITEM_CANCEL_BUTTON = 1020;

// Main window (identifiers of its texts are in platform/window.h).
constexpr int ITEM_DISPLAY = 0;
constexpr int ITEM_LOGO = 1006;

// "Dodaj punkt do historii pomiarów"
constexpr int ITEM_HISTORY_MINUTES = 1320;

// "Kolory"
constexpr int ITEM_PREVIEW = 1170;  // not 1: that is O&K, and help over O&K must find its own topic
constexpr int ITEM_TEXT_COLOR_BUTTON = 1090;
constexpr int ITEM_BACK_COLOR_BUTTON = 1100;

// "Rejestracja wyników"
constexpr int ITEM_LOG_SWITCH = 1070;
constexpr int ITEM_LOG_FILE_NAME = 1060;
constexpr int ITEM_LOG_FILE_CHOICE = 1030;
constexpr int ITEM_LOG_HOURS = 1051;
constexpr int ITEM_LOG_MINUTES = 1052;
constexpr int ITEM_LOG_SECONDS = 1053;
constexpr int ITEM_LOG_FORMAT = 1040;

// "Port szeregowy"
constexpr int ITEM_PORT_LIST = 1080;
constexpr int ITEM_CURRENT_PORT = 1081;

const DialogTemplate& main_window_template();
const DialogTemplate& history_point_template();
const DialogTemplate& colors_template();
const DialogTemplate& about_template();
const DialogTemplate& log_settings_template();
const DialogTemplate& serial_port_template();

// The main menu: popups with their items; an item with id 0 is a separator.
struct MenuItemTemplate {
    int id;
    std::string_view text;
    std::string_view submenu_of;  // non-empty: the item sits in this nested popup
};
struct MenuTemplate {
    std::string_view title;
    std::vector<MenuItemTemplate> items;
};
const std::vector<MenuTemplate>& main_menu_template();

// Context help: (control, topic) pairs of a dialog.
struct HelpTopic {
    int control;
    int topic;
};
std::vector<HelpTopic> help_topics(std::string_view dialog_name);
