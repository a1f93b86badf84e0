/*
 * Wraps a RecordingWindows fake as a WindowSystem that passes every call through to it unchanged,
 * except list_reset, which also sends the same list a selection of -1 and a top index of 0 right
 * after the reset. The constructor installs the wrapper as the window system and keeps what
 * install_window_system returned; the destructor puts that back, so nested wrappers must end in
 * reverse order. Copying is deleted because two copies would both restore the same previous
 * system. All calls land in the inner fake's record, so tests read them from the fake, not from
 * the wrapper.
 */
#pragma once
// The recording fake with one trait of a real list box added: emptying it also drops its
// selection and scrolls it back to the top, as a real list box does. Only then can a test
// see whether the caller puts them back. Installs itself over the fake for its lifetime.

#include "tests/support/recording_windows.h"

class ListBoxWindows final : public WindowSystem {
public:
    // inner_ is a reference, so the RecordingWindows must outlive this wrapper.
    explicit ListBoxWindows(RecordingWindows& inner) : inner_(inner) { previous_ = install_window_system(this); }
    ~ListBoxWindows() override { install_window_system(previous_); }
    ListBoxWindows(const ListBoxWindows&) = delete;
    ListBoxWindows& operator=(const ListBoxWindows&) = delete;

    // The reset goes to the fake first, then the two follow-up calls, so the record shows reset,
    // selection -1, top index 0 in that order; a test that checks whether the caller restores
    // selection or scroll must look at calls after these.
    void list_reset(WindowHandle window, int item) override {
        inner_.list_reset(window, item);
        inner_.list_set_selection(window, item, -1);
        inner_.list_set_top_index(window, item, 0);
    }

    // Each override from here on forwards to the inner fake with the same arguments and returns
    // its result.
    bool post_message(WindowHandle window, const WindowMessage& message) override {
        return inner_.post_message(window, message);
    }
    std::int64_t send_message(WindowHandle window, const WindowMessage& message) override {
        return inner_.send_message(window, message);
    }
    void set_item_text(WindowHandle window, int item, const std::string& text) override {
        inner_.set_item_text(window, item, text);
    }
    std::string get_item_text(WindowHandle window, int item) override { return inner_.get_item_text(window, item); }
    void set_item_number(WindowHandle window, int item, std::uint32_t value) override {
        inner_.set_item_number(window, item, value);
    }
    void enable_item(WindowHandle window, int item, bool enabled) override { inner_.enable_item(window, item, enabled); }
    void check_button(WindowHandle window, int item, bool checked) override {
        inner_.check_button(window, item, checked);
    }
    void enable_menu_command(WindowHandle window, int command, bool enabled) override {
        inner_.enable_menu_command(window, command, enabled);
    }
    void enable_menu_popup(WindowHandle window, int position, bool enabled) override {
        inner_.enable_menu_popup(window, position, enabled);
    }
    void redraw_menu_bar(WindowHandle window) override { inner_.redraw_menu_bar(window); }
    void list_set_redraw(WindowHandle window, int item, bool redraw) override {
        inner_.list_set_redraw(window, item, redraw);
    }
    int list_add_string(WindowHandle window, int item, const std::string& text) override {
        return inner_.list_add_string(window, item, text);
    }
    int list_insert_string(WindowHandle window, int item, int index, const std::string& text) override {
        return inner_.list_insert_string(window, item, index, text);
    }
    void list_set_item_data(WindowHandle window, int item, int index, std::int64_t data) override {
        inner_.list_set_item_data(window, item, index, data);
    }
    int list_get_selection(WindowHandle window, int item) override { return inner_.list_get_selection(window, item); }
    void list_set_selection(WindowHandle window, int item, int index) override {
        inner_.list_set_selection(window, item, index);
    }
    int list_get_top_index(WindowHandle window, int item) override { return inner_.list_get_top_index(window, item); }
    void list_set_top_index(WindowHandle window, int item, int index) override {
        inner_.list_set_top_index(window, item, index);
    }

private:
    // Not owned: the test's fake, which receives every forwarded call.
    RecordingWindows& inner_;
    // The window system installed before this one; the destructor installs it again.
    WindowSystem* previous_ = nullptr;
};
