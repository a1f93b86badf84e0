#pragma once
// The window interface on Qt. Windows join a table of small integer handles; a call from a
// worker thread runs on the user-interface thread while the worker waits (as a sent message
// would), a posted message is queued there. Once shutdown begins, calls from workers return
// at once without touching a window, so the UI thread may wait for the workers.

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>

#include "platform/window.h"

class QListWidget;

class QtWindowSystem final : public WindowSystem {
public:
    // Receives posted and sent messages of a window, on the UI thread; returns the result
    // of a sent message.
    using MessageHandler = std::function<std::int64_t(const WindowMessage&)>;

    QtWindowSystem();  // installs itself as the window system
    ~QtWindowSystem() override;

    // Enters a window into the table; it leaves by itself when the widget is destroyed.
    WindowHandle add_window(QWidget* window, MessageHandler handler = {});
    void remove_window(WindowHandle window);
    QWidget* widget(WindowHandle window) const;
    // From now on calls from worker threads do nothing and answer 0, until end_shutdown()
    // once no worker is left.
    void begin_shutdown() { closing_.store(true); }
    void end_shutdown() { closing_.store(false); }

    // Marks `control` as item `id` of its window, for the item calls.
    static void set_item_id(QWidget* control, int id);
    static QWidget* find_item(QWidget* window, int id);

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

private:
    struct Entry {
        QPointer<QWidget> widget;
        MessageHandler handler;
    };
    // Runs `work` on the UI thread and returns its result, or `fallback` when shutting down.
    template <typename Result>
    Result on_ui_thread(const std::function<Result()>& work, Result fallback);
    void on_ui_thread(const std::function<void()>& work);
    QWidget* item(WindowHandle window, int item) const;
    QListWidget* list(WindowHandle window, int item) const;

    // Calls queued to the UI thread run in this object's context, so that none outlives
    // the window system.
    QObject context_;
    mutable std::mutex mutex_;
    std::map<WindowHandle, Entry> table_;
    WindowHandle next_handle_ = 1;
    std::atomic<bool> closing_{false};
    WindowSystem* previous_ = nullptr;
};
