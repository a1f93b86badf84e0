/*
 * Maps integer window handles to Qt widgets and their message handlers, and carries out the
 * program's window calls on the thread that owns the application. The constructor installs this
 * object as the window system, and the destructor puts the earlier one back. add_window issues
 * handles, and a widget's destruction drops its handle. A call made from another thread is queued
 * to context_ and waits for the result; once closing_ is set it returns a fallback instead.
 * Controls are found by an integer property that set_item_id gives them.
 */
#include "platform/qt/qt_window_system.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QThread>

namespace {
// Dynamic property holding a control's item id; find_item matches on it.
constexpr const char* ITEM_PROPERTY = "window_layer_item";
// Property on a QAction holding its menu command number; enable_menu_command matches on it.
constexpr const char* COMMAND_PROPERTY = "window_layer_command";

// Widget calls below must run on the thread that owns the application object.
bool on_ui() { return QThread::currentThread() == qApp->thread(); }

// Window texts of the program break lines with CR LF.
QString to_qt_text(const std::string& text) {
    // "a\r\nb" becomes "a\nb"; a lone CR is kept as it is.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).replace("\r\n", "\n");
}
}  // namespace

// Destroying instances in the reverse order of their creation reinstates each earlier window
// system.
QtWindowSystem::QtWindowSystem() { previous_ = install_window_system(this); }

QtWindowSystem::~QtWindowSystem() { install_window_system(previous_); }

template <typename Result>
Result QtWindowSystem::on_ui_thread(const std::function<Result()>& work, Result fallback) {
    // On the UI thread the work runs directly, since a blocking queued call to one's own thread
    // would deadlock.
    if (on_ui()) return work();
    // Once closing_ is set, other threads get the fallback without waiting for the UI thread.
    if (closing_.load()) return fallback;
    Result result = fallback;
    // The caller blocks until the work has run on context_'s thread, which is why capturing by
    // reference is sound here.
    QMetaObject::invokeMethod(&context_, [&] { result = work(); }, Qt::BlockingQueuedConnection);
    return result;
}

void QtWindowSystem::on_ui_thread(const std::function<void()>& work) {
    // The void form reuses the template with a throwaway bool result.
    on_ui_thread<bool>([&] { work(); return true; }, false);
}

WindowHandle QtWindowSystem::add_window(QWidget* window, MessageHandler handler) {
    WindowHandle handle;
    {
        std::lock_guard lock(mutex_);
        handle = next_handle_++;
        table_[handle] = Entry{window, std::move(handler)};
    }
    // When the widget is destroyed, its handle leaves the table; the connection is tied to
    // context_, so it ends with this object.
    QObject::connect(window, &QObject::destroyed, &context_, [this, handle] { remove_window(handle); });
    return handle;
}

void QtWindowSystem::remove_window(WindowHandle window) {
    std::lock_guard lock(mutex_);
    table_.erase(window);
}

QWidget* QtWindowSystem::widget(WindowHandle window) const {
    std::lock_guard lock(mutex_);
    auto it = table_.find(window);
    // A handle that is not in the table gives null.
    return it == table_.end() ? nullptr : it->second.widget.data();
}

void QtWindowSystem::set_item_id(QWidget* control, int id) { control->setProperty(ITEM_PROPERTY, id); }

QWidget* QtWindowSystem::find_item(QWidget* window, int id) {
    if (!window) return nullptr;
    // Id 0 names the window itself when the window carries no id; otherwise a child marked 0 is
    // looked for first, and the window is the last resort.
    if (id == 0 && !window->property(ITEM_PROPERTY).isValid()) return window;
    // findChildren searches at every depth, so a control nested in frames is found, and the first
    // match in Qt's order wins.
    for (QWidget* child : window->findChildren<QWidget*>()) {
        const QVariant value = child->property(ITEM_PROPERTY);
        if (value.isValid() && value.toInt() == id) return child;
    }
    return id == 0 ? window : nullptr;
}

QWidget* QtWindowSystem::item(WindowHandle window, int id) const { return find_item(widget(window), id); }

QListWidget* QtWindowSystem::list(WindowHandle window, int id) const {
    return qobject_cast<QListWidget*>(item(window, id));
}

bool QtWindowSystem::post_message(WindowHandle window, const WindowMessage& message) {
    // A handle without a widget is refused at once; delivery checks again, since the window may go
    // in between.
    if (!widget(window)) return false;
    QMetaObject::invokeMethod(
        &context_,
        [this, window, message] {
            MessageHandler handler;
            {
                std::lock_guard lock(mutex_);
                auto it = table_.find(window);
                if (it == table_.end() || !it->second.widget) return;
                // The handler is copied out so that it runs without mutex_ held, which lets it
                // call back into this object.
                handler = it->second.handler;
            }
            if (handler) handler(message);
        },
        Qt::QueuedConnection);
    return true;
}

std::int64_t QtWindowSystem::send_message(WindowHandle window, const WindowMessage& message) {
    // Runs the handler synchronously and returns its answer; the result is 0 when the window is
    // gone, has no handler, or the call comes from another thread while closing.
    return on_ui_thread<std::int64_t>(
        [&]() -> std::int64_t {
            MessageHandler handler;
            {
                std::lock_guard lock(mutex_);
                auto it = table_.find(window);
                if (it == table_.end() || !it->second.widget) return 0;
                handler = it->second.handler;
            }
            return handler ? handler(message) : 0;
        },
        0);
}

void QtWindowSystem::set_item_text(WindowHandle window, int id, const std::string& text) {
    on_ui_thread([&] {
        QWidget* control = item(window, id);
        const QString value = to_qt_text(text);
        // The text goes to whichever of label, line edit or button the control is; any other
        // widget takes it as its window title.
        if (auto* label = qobject_cast<QLabel*>(control)) label->setText(value);
        else if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->setText(value);
        else if (auto* button = qobject_cast<QAbstractButton*>(control)) button->setText(value);
        else if (control) control->setWindowTitle(value);
    });
}

std::string QtWindowSystem::get_item_text(WindowHandle window, int id) {
    return on_ui_thread<std::string>(
        [&]() -> std::string {
            QWidget* control = item(window, id);
            QString value;
            if (auto* label = qobject_cast<QLabel*>(control)) value = label->text();
            else if (auto* edit = qobject_cast<QLineEdit*>(control)) value = edit->text();
            else if (auto* button = qobject_cast<QAbstractButton*>(control)) value = button->text();
            else if (control) value = control->windowTitle();
            return value.toStdString();
        },
        std::string{});
}

void QtWindowSystem::set_item_number(WindowHandle window, int id, std::uint32_t value) {
    // 42 is shown as the text "42".
    set_item_text(window, id, std::to_string(value));
}

void QtWindowSystem::enable_item(WindowHandle window, int id, bool enabled) {
    on_ui_thread([&] {
        if (QWidget* control = item(window, id)) control->setEnabled(enabled);
    });
}

void QtWindowSystem::check_button(WindowHandle window, int id, bool checked) {
    on_ui_thread([&] {
        if (auto* button = qobject_cast<QAbstractButton*>(item(window, id))) button->setChecked(checked);
    });
}

void QtWindowSystem::enable_menu_command(WindowHandle window, int command, bool enabled) {
    on_ui_thread([&] {
        QWidget* top = widget(window);
        if (!top) return;
        for (QAction* action : top->findChildren<QAction*>())
            if (action->property(COMMAND_PROPERTY).toInt() == command) action->setEnabled(enabled);
    });
}

void QtWindowSystem::enable_menu_popup(WindowHandle window, int position, bool enabled) {
    on_ui_thread([&] {
        QWidget* top = widget(window);
        QMenuBar* bar = top ? top->findChild<QMenuBar*>() : nullptr;
        // position counts the menu bar's top-level entries from 0; a position out of range changes
        // nothing.
        if (!bar || position < 0 || position >= bar->actions().size()) return;
        bar->actions()[position]->setEnabled(enabled);
    });
}

void QtWindowSystem::redraw_menu_bar(WindowHandle window) {
    on_ui_thread([&] {
        QWidget* top = widget(window);
        if (QMenuBar* bar = top ? top->findChild<QMenuBar*>() : nullptr) bar->update();
    });
}

void QtWindowSystem::list_set_redraw(WindowHandle window, int id, bool redraw) {
    on_ui_thread([&] {
        if (QListWidget* l = list(window, id)) {
            // Turning redraw off stops painting during bulk changes; turning it back on repaints
            // the viewport once.
            l->setUpdatesEnabled(redraw);
            if (redraw) l->viewport()->update();
        }
    });
}

void QtWindowSystem::list_reset(WindowHandle window, int id) {
    on_ui_thread([&] {
        if (QListWidget* l = list(window, id)) l->clear();
    });
}

int QtWindowSystem::list_add_string(WindowHandle window, int id, const std::string& text) {
    return on_ui_thread<int>(
        [&] {
            QListWidget* l = list(window, id);
            if (!l) return -1;
            auto* line = new QListWidgetItem(to_qt_text(text));
            l->addItem(line);  // a sorted list puts it in its place
            // The row is read after adding, so a sorted list reports where the line actually
            // landed.
            return l->row(line);
        },
        -1);
}

int QtWindowSystem::list_insert_string(WindowHandle window, int id, int index, const std::string& text) {
    return on_ui_thread<int>(
        [&] {
            QListWidget* l = list(window, id);
            if (!l) return -1;
            // An index out of range appends: -1 on a list of 3 lines inserts at 3 and returns 3.
            if (index < 0 || index > l->count()) index = l->count();
            l->insertItem(index, to_qt_text(text));
            return index;
        },
        -1);
}

void QtWindowSystem::list_set_item_data(WindowHandle window, int id, int index, std::int64_t data) {
    on_ui_thread([&] {
        QListWidget* l = list(window, id);
        // The 64-bit value is stored under Qt::UserRole; an unknown index is ignored.
        if (QListWidgetItem* line = l ? l->item(index) : nullptr) line->setData(Qt::UserRole, QVariant::fromValue(data));
    });
}

int QtWindowSystem::list_get_selection(WindowHandle window, int id) {
    return on_ui_thread<int>(
        [&] {
            QListWidget* l = list(window, id);
            // The current row counts only while it is also selected, so a focused but unselected
            // line gives -1.
            return l && l->currentItem() && l->currentItem()->isSelected() ? l->currentRow() : -1;
        },
        -1);
}

void QtWindowSystem::list_set_selection(WindowHandle window, int id, int index) {
    on_ui_thread([&] {
        // An index at or past the count clears the current row.
        if (QListWidget* l = list(window, id)) l->setCurrentRow(index < l->count() ? index : -1);
    });
}

int QtWindowSystem::list_get_top_index(WindowHandle window, int id) {
    return on_ui_thread<int>(
        [&] {
            QListWidget* l = list(window, id);
            if (!l || l->count() == 0) return -1;
            // The line at the viewport's top-left corner is the first visible one.
            return l->row(l->itemAt(0, 0));
        },
        -1);
}

void QtWindowSystem::list_set_top_index(WindowHandle window, int id, int index) {
    on_ui_thread([&] {
        QListWidget* l = list(window, id);
        // Scrolls so that the line sits at the top of the view; an unknown index is ignored.
        if (QListWidgetItem* line = l ? l->item(index) : nullptr) l->scrollToItem(line, QAbstractItemView::PositionAtTop);
    });
}
