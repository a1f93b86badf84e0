#pragma once
// The recording fake of the window interface: every call becomes an entry in a journal that
// tests inspect and wait on. Windows are whatever handles the test decides to use; the list
// box of each (window, item) is simulated well enough for the history list.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/window.h"

struct WindowCall {
    enum Kind { POST, SEND, SET_TEXT, SET_NUMBER, ENABLE_ITEM, CHECK, MENU_COMMAND, MENU_POPUP,
                MENU_REDRAW, LIST_CHANGE } kind;
    WindowHandle window = NO_WINDOW;
    int item = 0;                // item, menu command or popup position
    WindowMessage message;       // POST and SEND
    std::string text;            // SET_TEXT
    std::int64_t value = 0;      // SET_NUMBER, ENABLE_ITEM, CHECK, MENU_*: the number or flag
};

class RecordingWindows final : public WindowSystem {
public:
    RecordingWindows();
    ~RecordingWindows() override;

    bool post_message(WindowHandle window, const WindowMessage& message) override;
    std::int64_t send_message(WindowHandle window, const WindowMessage& message) override;
    void set_item_text(WindowHandle window, int item, const std::string& text) override;
    std::string get_item_text(WindowHandle window, int item) override;
    void set_item_number(WindowHandle window, int item, std::uint32_t value) override;
    void enable_item(WindowHandle window, int item, bool enabled) override;
    void check_button(WindowHandle window, int item, bool checked) override;
    void enable_menu_command(WindowHandle window, int command, bool enabled) override;
    void enable_menu_popup(WindowHandle window, int position, bool enabled) override;
    void redraw_menu_bar(WindowHandle window) override;
    void list_set_redraw(WindowHandle window, int item, bool redraw) override;
    void list_reset(WindowHandle window, int item) override;
    int list_add_string(WindowHandle window, int item, const std::string& text) override;
    int list_insert_string(WindowHandle window, int item, int index, const std::string& text) override;
    void list_set_item_data(WindowHandle window, int item, int index, std::int64_t data) override;
    int list_get_selection(WindowHandle window, int item) override;
    void list_set_selection(WindowHandle window, int item, int index) override;
    int list_get_top_index(WindowHandle window, int item) override;
    void list_set_top_index(WindowHandle window, int item, int index) override;

    // A snapshot of every call so far.
    std::vector<WindowCall> calls() const;
    // Posted messages with the given id (to any window when window is NO_WINDOW).
    std::vector<WindowMessage> posted(std::uint32_t id, WindowHandle window = NO_WINDOW) const;
    // The current text of an item (last SET_TEXT).
    std::string text(WindowHandle window, int item) const;
    // Lines of a simulated list box, sorted as a sorted list box keeps them, with item data.
    struct ListLine { std::string text; std::int64_t data = 0; };
    std::vector<ListLine> list_lines(WindowHandle window, int item) const;

    // Waits until `done` holds for the journal; false after the timeout.
    bool wait_until(const std::function<bool(const std::vector<WindowCall>&)>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // Waits until the journal holds at least `count` calls matching `match`.
    bool wait_for_count(const std::function<bool(const WindowCall&)>& match, std::size_t count,
                        std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // Number of journal entries so far; pair with calls_since() to look at what came later.
    std::size_t mark() const;
    std::vector<WindowCall> calls_since(std::size_t mark) const;

private:
    void record(WindowCall call);
    struct ListBox { std::vector<ListLine> lines; int selection = -1; int top = 0; };

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<WindowCall> journal_;
    std::map<std::pair<WindowHandle, int>, std::string> texts_;
    std::map<std::pair<WindowHandle, int>, ListBox> lists_;
    WindowSystem* previous_ = nullptr;
};

// Matchers for wait_for_count.
inline std::function<bool(const WindowCall&)> posted_message(std::uint32_t id) {
    return [id](const WindowCall& c) { return c.kind == WindowCall::POST && c.message.id == id; };
}
inline std::function<bool(const WindowCall&)> text_set(int item, std::string text) {
    return [item, text](const WindowCall& c) {
        return c.kind == WindowCall::SET_TEXT && c.item == item && c.text == text;
    };
}
