#include "platform/window.h"

#include <atomic>

namespace {
// The system without windows: what the core sees before the desktop starts or in a tool.
class NoWindows final : public WindowSystem {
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

NoWindows no_windows;
std::atomic<WindowSystem*> installed{&no_windows};
}  // namespace

WindowSystem& windows() { return *installed.load(std::memory_order_acquire); }

WindowSystem* install_window_system(WindowSystem* system) {
    WindowSystem* previous = installed.exchange(system ? system : &no_windows, std::memory_order_acq_rel);
    return previous == &no_windows ? nullptr : previous;
}
