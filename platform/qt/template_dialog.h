#pragma once
// A dialog built from its table: every control at its place in dialog units, the
// main menu when the table asks for one, Enter on the default button, Escape ignored unless a
// dialog overrides reject() (no table has a cancel command on it), the close box and context help routed
// to the dialog's own handlers, and a window handle for the window interface.

#include <QDialog>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <functional>
#include <string>
#include <string_view>

#include "platform/dialog_template.h"
#include "platform/qt/qt_window_system.h"
#include "platform/window.h"

class QMenuBar;

class TemplateDialog : public QDialog {
    Q_OBJECT
public:
    TemplateDialog(const DialogTemplate& layout, QWidget* owner);
    ~TemplateDialog() override;

    // Runs the dialog, or ends it at once as cancelled (0) once the program is ending.
    int exec() override;

    WindowHandle handle() const { return handle_; }
    QWidget* item(int id) const;
    template <typename Widget>
    Widget* item_as(int id) const { return qobject_cast<Widget*>(item(id)); }
    const DialogTemplate& layout() const { return layout_; }

    // Dialog units of this dialog's font to pixels, as the classic dialog manager maps them:
    // x by a quarter of the average character width, y by an eighth of the character height.
    QRect to_pixels(int x, int y, int width, int height) const;
    // The horizontal base unit of the system's font, as GetDialogBaseUnits gives it: the
    // average character width of the application's font, in pixels. List columns are sized in it.
    static int system_base_unit_x();
    // The reverse, for checking a built dialog against its table.
    QRect to_dialog_units(const QRect& pixels) const;
    // Where the controls start: below the menu bar, if any.
    QWidget* client() const { return client_; }
    QMenuBar* menu_bar() const { return menu_bar_; }
    QAction* menu_action(int command) const;

    // The handle of the window that owns `widget`'s dialog, or none.
    static WindowHandle handle_of(QWidget* widget);
    static QWidget* widget_of(WindowHandle handle);

protected:
    // A button, check box or menu command with this identifier was activated.
    virtual void command(int id) { (void)id; }
    // The close box (or the system's close): ends with 0 unless overridden.
    virtual void close_requested() { done(0); }
    // A private message posted or sent to this dialog.
    virtual std::int64_t message(const WindowMessage& message) { (void)message; return 0; }
    // Help asked over the control with this identifier (-1: none of the table's).
    virtual void help_requested(int id);

    void reject() override {}  // Escape
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_menu();
    void build_control(const ControlTemplate& control);

    const DialogTemplate& layout_;
    QWidget* client_ = nullptr;
    QMenuBar* menu_bar_ = nullptr;
    QWidget* last_built_ = nullptr;  // the control an up-down attaches to
    int unit_x_ = 6;   // average character width, pixels
    int unit_y_ = 13;  // character height, pixels
    WindowHandle handle_ = NO_WINDOW;
    bool closing_by_code_ = false;
};

// Held while a modal dialog or box runs: when it ends, the window that opened it (its owner,
// or the window active when it opened) is activated again and its control that had the
// keyboard focus gets it back. A window manager may hand the focus to no window when a
// dialog closes, and the program's keys would then do nothing until a click.
class ReturnFocus {
public:
    explicit ReturnFocus(QWidget* owner);
    ~ReturnFocus();
    ReturnFocus(const ReturnFocus&) = delete;
    ReturnFocus& operator=(const ReturnFocus&) = delete;

private:
    QPointer<QWidget> window_;
    QPointer<QWidget> control_;
};

// The program's help file: its own path with ".HLP".
std::string help_file_path();

// Where the pictures of BITMAP controls come from: a picture by its name, at this size. The
// program installs it before its first dialog, as its pictures are its own resources; without
// one the controls stay empty.
using BitmapSource = std::function<QPixmap(std::string_view name, QSize size)>;
void set_bitmap_source(BitmapSource source);
