#pragma once
// The one seam through which the core reaches windows. Shaped after the calls the program
// makes on its windows: posted and sent messages, dialog item texts and numbers, enabled
// and checked controls, the main menu and the history list box. The Qt layer implements it
// on the user-interface thread; tests install a recording fake.
//
// Window handles are small integers looked up in a table, never pointers: a call on a
// window that has closed (or on handle 0) does nothing and cannot crash.

#include <cstdint>
#include <string>

using WindowHandle = std::uint32_t;
constexpr WindowHandle NO_WINDOW = 0;

// A message as it travels: its number, the two numbers of a Windows message, and a text
// payload in place of a string pointer, so that nothing points into another thread.
struct WindowMessage {
    std::uint32_t id = 0;
    std::uint64_t wparam = 0;
    std::int64_t lparam = 0;
    std::string text;
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // Queued to the window's thread; returns at once. False when the window is gone.
    virtual bool post_message(WindowHandle window, const WindowMessage& message) = 0;
    // Runs on the window's thread while the caller waits; 0 when the window is gone or
    // the program is shutting down.
    virtual std::int64_t send_message(WindowHandle window, const WindowMessage& message) = 0;

    // Texts are UTF-8. Item 0 means the window itself (its caption or whole text).
    virtual void set_item_text(WindowHandle window, int item, const std::string& text) = 0;
    virtual std::string get_item_text(WindowHandle window, int item) = 0;
    virtual void set_item_number(WindowHandle window, int item, std::uint32_t value) = 0;
    virtual void enable_item(WindowHandle window, int item, bool enabled) = 0;
    virtual void check_button(WindowHandle window, int item, bool checked) = 0;

    // The main menu: a command by its identifier, a whole popup by its position.
    virtual void enable_menu_command(WindowHandle window, int command, bool enabled) = 0;
    virtual void enable_menu_popup(WindowHandle window, int position, bool enabled) = 0;
    virtual void redraw_menu_bar(WindowHandle window) = 0;

    // List box calls of the history list. Indices are -1 where the list box says LB_ERR
    // or "no selection".
    virtual void list_set_redraw(WindowHandle window, int item, bool redraw) = 0;
    virtual void list_reset(WindowHandle window, int item) = 0;
    virtual int list_add_string(WindowHandle window, int item, const std::string& text) = 0;
    virtual int list_insert_string(WindowHandle window, int item, int index, const std::string& text) = 0;
    virtual void list_set_item_data(WindowHandle window, int item, int index, std::int64_t data) = 0;
    virtual int list_get_selection(WindowHandle window, int item) = 0;
    virtual void list_set_selection(WindowHandle window, int item, int index) = 0;
    virtual int list_get_top_index(WindowHandle window, int item) = 0;
    virtual void list_set_top_index(WindowHandle window, int item, int index) = 0;
};

// A system without windows: posts fail, sends answer 0, texts are dropped. What the core
// sees before the desktop starts, and a base for programs that watch only some calls.
class NoWindowSystem : public WindowSystem {
public:
    bool post_message(WindowHandle, const WindowMessage&) override { return false; }
    std::int64_t send_message(WindowHandle, const WindowMessage&) override { return 0; }
    void set_item_text(WindowHandle, int, const std::string&) override {}
    std::string get_item_text(WindowHandle, int) override { return {}; }
    void set_item_number(WindowHandle, int, std::uint32_t) override {}
    void enable_item(WindowHandle, int, bool) override {}
    void check_button(WindowHandle, int, bool) override {}
    void enable_menu_command(WindowHandle, int, bool) override {}
    void enable_menu_popup(WindowHandle, int, bool) override {}
    void redraw_menu_bar(WindowHandle) override {}
    void list_set_redraw(WindowHandle, int, bool) override {}
    void list_reset(WindowHandle, int) override {}
    int list_add_string(WindowHandle, int, const std::string&) override { return -1; }
    int list_insert_string(WindowHandle, int, int, const std::string&) override { return -1; }
    void list_set_item_data(WindowHandle, int, int, std::int64_t) override {}
    int list_get_selection(WindowHandle, int) override { return -1; }
    void list_set_selection(WindowHandle, int, int) override {}
    int list_get_top_index(WindowHandle, int) override { return -1; }
    void list_set_top_index(WindowHandle, int, int) override {}
};

// The installed window system; a NoWindowSystem until one is installed.
WindowSystem& windows();
// Installs a window system (or nullptr for none) and returns the previous one. Installed
// before the worker threads start and removed only after they are joined.
WindowSystem* install_window_system(WindowSystem* system);
