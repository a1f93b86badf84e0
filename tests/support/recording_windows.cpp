/*
 * Installs itself as the process's window system for its lifetime and puts the previous one back
 * on destruction. Each call on a real handle goes through record(), which appends to the journal
 * under mutex_ and wakes waiters; SET_TEXT also updates the text map that get_item_text and text()
 * read. List calls keep a ListBox per (window, item): add inserts in sorted order, insert goes at
 * a clamped index, and selection, top index and item data are stored unjournaled. The wait helpers
 * test a predicate on the journal each time record() notifies.
 */
#include "tests/support/recording_windows.h"

#include <algorithm>

RecordingWindows::RecordingWindows() { previous_ = install_window_system(this); }

RecordingWindows::~RecordingWindows() { install_window_system(previous_); }

void RecordingWindows::record(WindowCall call) {
    {
        std::lock_guard lock(mutex_);
        if (call.kind == WindowCall::SET_TEXT) texts_[{call.window, call.item}] = call.text;
        journal_.push_back(std::move(call));
    }
    // Waiters are notified after the lock is released.
    changed_.notify_all();
}

bool RecordingWindows::post_message(WindowHandle window, const WindowMessage& message) {
    if (window == NO_WINDOW) return false;
    record({WindowCall::POST, window, 0, message, {}, 0});
    return true;
}

std::int64_t RecordingWindows::send_message(WindowHandle window, const WindowMessage& message) {
    if (window == NO_WINDOW) return 0;
    record({WindowCall::SEND, window, 0, message, {}, 0});
    // Every send is answered with 0.
    return 0;
}

void RecordingWindows::set_item_text(WindowHandle window, int item, const std::string& text) {
    if (window == NO_WINDOW) return;
    record({WindowCall::SET_TEXT, window, item, {}, text, 0});
}

// Reads the last text set, or empty; reads are not journaled.
std::string RecordingWindows::get_item_text(WindowHandle window, int item) { return text(window, item); }

void RecordingWindows::set_item_number(WindowHandle window, int item, std::uint32_t value) {
    if (window == NO_WINDOW) return;
    record({WindowCall::SET_NUMBER, window, item, {}, {}, value});
}

void RecordingWindows::enable_item(WindowHandle window, int item, bool enabled) {
    if (window == NO_WINDOW) return;
    record({WindowCall::ENABLE_ITEM, window, item, {}, {}, enabled});
}

void RecordingWindows::check_button(WindowHandle window, int item, bool checked) {
    if (window == NO_WINDOW) return;
    record({WindowCall::CHECK, window, item, {}, {}, checked});
}

void RecordingWindows::enable_menu_command(WindowHandle window, int command, bool enabled) {
    if (window == NO_WINDOW) return;
    record({WindowCall::MENU_COMMAND, window, command, {}, {}, enabled});
}

void RecordingWindows::enable_menu_popup(WindowHandle window, int position, bool enabled) {
    if (window == NO_WINDOW) return;
    record({WindowCall::MENU_POPUP, window, position, {}, {}, enabled});
}

void RecordingWindows::redraw_menu_bar(WindowHandle window) {
    if (window == NO_WINDOW) return;
    record({WindowCall::MENU_REDRAW, window, 0, {}, {}, 0});
}

// Redraw toggling has no effect and is not recorded.
void RecordingWindows::list_set_redraw(WindowHandle, int, bool) {}

void RecordingWindows::list_reset(WindowHandle window, int item) {
    if (window == NO_WINDOW) return;
    {
        std::lock_guard lock(mutex_);
        // Only the lines are cleared; selection and top index keep their values.
        lists_[{window, item}].lines.clear();
    }
    // The list is changed first and journaled afterwards under a second lock, so the entry follows
    // the change.
    record({WindowCall::LIST_CHANGE, window, item, {}, "reset", 0});
}

int RecordingWindows::list_add_string(WindowHandle window, int item, const std::string& text) {
    if (window == NO_WINDOW) return -1;
    int index;
    {
        std::lock_guard lock(mutex_);
        auto& lines = lists_[{window, item}].lines;
        // upper_bound puts the new line after any equal ones. For example, with "a","c","c",
        // adding "c" gives index 3 and adding "b" gives 1. The comparison is by bytes, so upper
        // case sorts first.
        auto at = std::upper_bound(lines.begin(), lines.end(), text,
                                   [](const std::string& t, const ListLine& l) { return t < l.text; });
        index = static_cast<int>(at - lines.begin());
        lines.insert(at, ListLine{text, 0});
    }
    // The value field carries the index the line landed at.
    record({WindowCall::LIST_CHANGE, window, item, {}, text, index});
    return index;
}

int RecordingWindows::list_insert_string(WindowHandle window, int item, int index, const std::string& text) {
    if (window == NO_WINDOW) return -1;
    {
        std::lock_guard lock(mutex_);
        auto& lines = lists_[{window, item}].lines;
        // An out-of-range index appends: with two lines, index -1 or 5 becomes 2, and that is what
        // is returned.
        if (index < 0 || index > static_cast<int>(lines.size())) index = static_cast<int>(lines.size());
        lines.insert(lines.begin() + index, ListLine{text, 0});
    }
    record({WindowCall::LIST_CHANGE, window, item, {}, text, index});
    return index;
}

// Not journaled; an index outside the list is ignored. operator[] creates an empty box on first
// use.
void RecordingWindows::list_set_item_data(WindowHandle window, int item, int index, std::int64_t data) {
    std::lock_guard lock(mutex_);
    auto& lines = lists_[{window, item}].lines;
    if (index >= 0 && index < static_cast<int>(lines.size())) lines[static_cast<std::size_t>(index)].data = data;
}

int RecordingWindows::list_get_selection(WindowHandle window, int item) {
    std::lock_guard lock(mutex_);
    // A box read before any selection was set reports -1.
    return lists_[{window, item}].selection;
}

void RecordingWindows::list_set_selection(WindowHandle window, int item, int index) {
    std::lock_guard lock(mutex_);
    lists_[{window, item}].selection = index;
}

int RecordingWindows::list_get_top_index(WindowHandle window, int item) {
    std::lock_guard lock(mutex_);
    return lists_[{window, item}].top;
}

void RecordingWindows::list_set_top_index(WindowHandle window, int item, int index) {
    std::lock_guard lock(mutex_);
    lists_[{window, item}].top = index;
}

std::vector<WindowCall> RecordingWindows::calls() const {
    std::lock_guard lock(mutex_);
    return journal_;
}

std::vector<WindowMessage> RecordingWindows::posted(std::uint32_t id, WindowHandle window) const {
    std::lock_guard lock(mutex_);
    std::vector<WindowMessage> result;
    // NO_WINDOW as the filter matches posts to any window.
    for (const auto& call : journal_)
        if (call.kind == WindowCall::POST && call.message.id == id && (window == NO_WINDOW || call.window == window))
            result.push_back(call.message);
    return result;
}

std::string RecordingWindows::text(WindowHandle window, int item) const {
    std::lock_guard lock(mutex_);
    auto it = texts_.find({window, item});
    return it == texts_.end() ? std::string{} : it->second;
}

std::vector<RecordingWindows::ListLine> RecordingWindows::list_lines(WindowHandle window, int item) const {
    std::lock_guard lock(mutex_);
    auto it = lists_.find({window, item});
    return it == lists_.end() ? std::vector<ListLine>{} : it->second.lines;
}

bool RecordingWindows::wait_until(const std::function<bool(const std::vector<WindowCall>&)>& done,
                                  std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate is tested at once and after each notification. On timeout the result is the
    // predicate's last value.
    return changed_.wait_for(lock, timeout, [&] { return done(journal_); });
}

bool RecordingWindows::wait_for_count(const std::function<bool(const WindowCall&)>& match, std::size_t count,
                                      std::chrono::milliseconds timeout) const {
    return wait_until(
        [&](const std::vector<WindowCall>& journal) {
            // For example, a count of 2 returns once a second matching call is in the journal,
            // whether it is new or was already there.
            return static_cast<std::size_t>(std::count_if(journal.begin(), journal.end(), match)) >= count;
        },
        timeout);
}

std::size_t RecordingWindows::mark() const {
    std::lock_guard lock(mutex_);
    return journal_.size();
}

std::vector<WindowCall> RecordingWindows::calls_since(std::size_t mark) const {
    std::lock_guard lock(mutex_);
    // A mark beyond the journal is clamped, giving an empty result.
    return {journal_.begin() + static_cast<std::ptrdiff_t>(std::min(mark, journal_.size())), journal_.end()};
}
