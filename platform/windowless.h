#pragma once
// A window system for a program that has no windows but still wants what the core tells its
// main window: one handle stands for the program, the messages posted to it and the texts set
// on its items are handed to the program's own functions, and every other window call does
// nothing, as without windows. The texts are also kept: the core reads some back from the
// window (what a label shows), and must find what it set there.

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "platform/window.h"

class WindowlessSystem final : public NoWindowSystem {
public:
    // The handle the program gives the core as its main window.
    static constexpr WindowHandle PROGRAM_WINDOW = 1;

    // Both are called on the thread that posts or sets, often a worker: a program hands the
    // message or text on to its own loop rather than act on it there.
    using Posted = std::function<void(const WindowMessage& message)>;
    using TextSet = std::function<void(int item, const std::string& text)>;

    WindowlessSystem(Posted posted, TextSet text_set) : posted_(std::move(posted)), text_set_(std::move(text_set)) {}

    // True when posted to the program's window, false (a window that is gone) otherwise.
    bool post_message(WindowHandle window, const WindowMessage& message) override;
    void set_item_text(WindowHandle window, int item, const std::string& text) override;
    // The text last set on the item, empty before any.
    std::string get_item_text(WindowHandle window, int item) override;

private:
    Posted posted_;
    TextSet text_set_;
    std::mutex texts_lock_;  // texts are set on workers and read on the program's loop
    std::map<int, std::string> texts_;
};
