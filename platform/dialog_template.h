#pragma once
// A dialog as a table, the way a resource script describes one: each control with its kind,
// identifier, text and place in dialog units (x, y, width, height), the menu the dialog
// carries, and its context help as (control, topic) pairs. The Qt layer builds a window from
// such a table; the tables themselves belong to the program.

#include <cstdint>
#include <string_view>
#include <vector>

// A menu: popups with their items; an item with id 0 is a separator.
struct MenuItemTemplate {
    int id;
    std::string_view text;
    std::string_view submenu_of;  // non-empty: the item sits in this nested popup
};
struct MenuTemplate {
    std::string_view title;
    std::vector<MenuItemTemplate> items;
};

// Context help: the help topic of a control.
struct HelpTopic {
    int control;
    int topic;
};

enum class ControlKind {
    TEXT_LEFT,           // static text
    TEXT_RIGHT,
    TEXT_CENTER,         // may hold two lines
    SUNKEN_LINE,         // thin horizontal separator
    BITMAP,              // a picture by name (the text), centred; see set_bitmap_source
    EDIT,                // single line, scrolls horizontally
    EDIT_DIGITS,         // accepts digits only
    PUSH_BUTTON,
    DEFAULT_BUTTON,      // Enter presses it
    CHECK_BOX,           // auto check box
    RADIO_BUTTON,        // auto radio button; a group starts at the first of a run
    GROUP_BOX,
    DROP_DOWN_LIST,      // no typing; the height is that of the open list
    DROP_DOWN_LIST_SORTED,
    LIST_BOX_SORTED,     // sorted, vertical scroll bar when needed, border
    LIST_VIEW,           // report view: columns under a header, whole rows selected, several at
                         // once; its rows come from a model the dialog gives it
    PROGRESS_BAR,        // bordered, no text
    UP_DOWN,             // arrows attached to the right edge of the control before it, which
                         // shrinks to make room (the table's place is not used)
    DISPLAY,             // a control of the program's own, created by the dialog itself
};

struct ControlTemplate {
    ControlKind kind;
    int id;
    std::string_view text;
    int x, y, width, height;
};

constexpr std::uint32_t DIALOG_CONTEXT_HELP = 0x1;  // the caption's help button
constexpr std::uint32_t DIALOG_MINIMIZE_BOX = 0x2;

struct DialogTemplate {
    std::string_view name;
    std::string_view title;
    int width, height;
    std::uint32_t flags;
    std::vector<ControlTemplate> controls;
    const std::vector<MenuTemplate>* menu = nullptr;  // the menu bar, if the dialog has one
    std::vector<HelpTopic> help = {};
};
