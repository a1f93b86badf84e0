/*
 * Builds a Qt dialog from a DialogTemplate and connects it to the window interface. The
 * constructor picks an 8-point font and derives the dialog-unit sizes from it. It builds the menu
 * and every control on a fixed-size client widget. It then enters the dialog into the
 * QtWindowSystem table, so posted and sent messages reach message(). Buttons, check boxes, radio
 * buttons and menu actions all report through command(). The close box goes to close_requested().
 * F1 and the caption's help button go to help_requested() through the event filter. The template
 * is held by reference, so it must outlive the dialog.
 */
#include "platform/qt/template_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>
#include <map>

#include "platform/message_box.h"
#include "platform/modal_choices.h"
#include "platform/program_path.h"
#include "platform/qt/up_down_control.h"

namespace {
constexpr const char* HANDLE_PROPERTY = "window_layer_handle";
constexpr const char* COMMAND_PROPERTY = "window_layer_command";

// Null when the installed window system is not the Qt one; callers then skip registering and
// looking up handles.
QtWindowSystem* qt_windows() { return dynamic_cast<QtWindowSystem*>(&windows()); }

// The size is passed explicitly, so the view need not be null-terminated.
QString qt_text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A drop-down list whose open list shows its entries whole, however narrow the closed box is.
class DropDownList : public QComboBox {
public:
    using QComboBox::QComboBox;
    // Widens only the open list: its width is the widest entry plus both frame edges. When there
    // are more entries than visible rows, the scroll bar's width is added so it does not cover the
    // text.
    void showPopup() override {
        QAbstractItemView* list = view();
        int width = list->sizeHintForColumn(0) + 2 * list->frameWidth();
        if (count() > maxVisibleItems()) width += list->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        list->setMinimumWidth(width);
        QComboBox::showPopup();
    }
};

// Function-local static, so it exists on first use even if no source was ever installed; an empty
// function leaves BITMAP controls blank.
BitmapSource& bitmap_source() {
    static BitmapSource source;
    return source;
}
// The average width of a character of the font, rounded, as the classic dialog manager takes it.
int average_character_width(const QFont& font) {
    static const QString alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // Dividing the width of the 52 letters by 26 gives twice the average width, and adding 1
    // before halving rounds half up. For example, 312 px gives 312/26 = 12, then (12+1)/2 = 6. The
    // result is at least 1, so the unit conversions never divide by zero.
    return std::max(1, (QFontMetrics(font).horizontalAdvance(alphabet) / 26 + 1) / 2);
}

}  // namespace

std::string help_file_path() { return replace_extension(program_path(), ".HLP"); }

void set_bitmap_source(BitmapSource source) { bitmap_source() = std::move(source); }

TemplateDialog::TemplateDialog(const DialogTemplate& layout, QWidget* owner) : QDialog(owner), layout_(layout) {
    setWindowTitle(qt_text(layout.title));
    QFont dialog_font = QApplication::font();
    // The units are computed from this font, so every control position depends on the point size
    // set here.
    dialog_font.setPointSize(8);
    setFont(dialog_font);
    unit_x_ = average_character_width(dialog_font);
    unit_y_ = std::max(1, QFontMetrics(dialog_font).height());

    Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (layout.flags & DIALOG_CONTEXT_HELP) flags |= Qt::WindowContextHelpButtonHint;
    if (layout.flags & DIALOG_MINIMIZE_BOX) flags |= Qt::WindowMinimizeButtonHint;
    setWindowFlags(flags);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (layout.menu) {
        menu_bar_ = new QMenuBar(this);
        // Put in the layout's menu-bar slot, the menu sits above client_ and does not shift the
        // controls' dialog-unit coordinates.
        column->setMenuBar(menu_bar_);
        build_menu();
    }
    client_ = new QWidget(this);
    client_->setFixedSize(to_pixels(0, 0, layout.width, layout.height).size());
    column->addWidget(client_);
    for (const ControlTemplate& control : layout.controls) build_control(control);
    // With SetFixedSize, the dialog takes exactly the menu bar plus client size and cannot be
    // resized.
    column->setSizeConstraint(QLayout::SetFixedSize);

    if (QtWindowSystem* system = qt_windows()) {
        // The handler captures this; the destructor removes the entry so no message reaches a
        // destroyed dialog. Without a Qt window system, handle_ stays NO_WINDOW and the handle
        // property is never set.
        handle_ = system->add_window(this, [this](const WindowMessage& m) { return message(m); });
        setProperty(HANDLE_PROPERTY, handle_);
    }
    // Pressing F1 over a control, or the caption's help button and then a control, asks help.
    // Only this dialog's own widgets are watched, not every event of the application.
    installEventFilter(this);
    // Only widgets existing at this point are filtered; controls created later by a subclass are
    // not watched.
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

TemplateDialog::~TemplateDialog() {
    if (QtWindowSystem* system = qt_windows()) system->remove_window(handle_);
}

int TemplateDialog::system_base_unit_x() { return average_character_width(QApplication::font()); }

QRect TemplateDialog::to_pixels(int x, int y, int width, int height) const {
    // Integer division truncates. With unit_x_ 6 and unit_y_ 13, the point (40, 16) maps to 40*6/4
    // = 60 and 16*13/8 = 26.
    return {x * unit_x_ / 4, y * unit_y_ / 8, width * unit_x_ / 4, height * unit_y_ / 8};
}

QRect TemplateDialog::to_dialog_units(const QRect& p) const {
    // Rounds up, so a value from to_pixels maps back to its dialog units: 60 px gives (240+5)/6 =
    // 40.
    auto back_x = [this](int v) { return (v * 4 + unit_x_ - 1) / unit_x_; };
    auto back_y = [this](int v) { return (v * 8 + unit_y_ - 1) / unit_y_; };
    return {back_x(p.x()), back_y(p.y()), back_x(p.width()), back_y(p.height())};
}

QWidget* TemplateDialog::item(int id) const { return QtWindowSystem::find_item(client_, id); }

QAction* TemplateDialog::menu_action(int command) const {
    if (!menu_bar_) return nullptr;
    // Linear search over every action under the menu bar; the first action whose command property
    // matches wins.
    for (QAction* action : menu_bar_->findChildren<QAction*>())
        if (action->property(COMMAND_PROPERTY).toInt() == command) return action;
    return nullptr;
}

WindowHandle TemplateDialog::handle_of(QWidget* widget) {
    // Walks up the parent chain to the nearest widget carrying a handle property, that is, the
    // enclosing registered dialog.
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (w->property(HANDLE_PROPERTY).isValid()) return w->property(HANDLE_PROPERTY).toUInt();
    return NO_WINDOW;
}

QWidget* TemplateDialog::widget_of(WindowHandle handle) {
    QtWindowSystem* system = qt_windows();
    return system ? system->widget(handle) : nullptr;
}

void TemplateDialog::build_menu() {
    for (const MenuTemplate& popup : *layout_.menu) {
        QMenu* menu = menu_bar_->addMenu(qt_text(popup.title));
        // Submenus are looked up by title and kept per popup. The first item naming a submenu
        // creates it, and later items with the same title join it, in template order.
        std::map<std::string_view, QMenu*> nested;
        for (const MenuItemTemplate& entry : popup.items) {
            QMenu* target = menu;
            if (!entry.submenu_of.empty()) {
                QMenu*& sub = nested[entry.submenu_of];
                if (!sub) sub = menu->addMenu(qt_text(entry.submenu_of));
                target = sub;
            }
            // An identifier of 0 marks a separator; it gets no action and no command.
            if (entry.id == 0) {
                target->addSeparator();
                continue;
            }
            // "\t" separates the shortcut text, shown but not bound: the keys act on the list.
            const QString text = qt_text(entry.text).replace('\t', "\t");
            QAction* action = target->addAction(text);
            action->setProperty(COMMAND_PROPERTY, entry.id);
            const int id = entry.id;
            // The identifier is captured by value, so each action reports its own command.
            connect(action, &QAction::triggered, this, [this, id] { command(id); });
        }
    }
}

void TemplateDialog::build_control(const ControlTemplate& c) {
    QWidget* widget = nullptr;
    const QString text = qt_text(c.text);
    switch (c.kind) {
    case ControlKind::TEXT_LEFT:
    case ControlKind::TEXT_RIGHT:
    case ControlKind::TEXT_CENTER: {
        auto* label = new QLabel(text, client_);
        label->setAlignment((c.kind == ControlKind::TEXT_LEFT    ? Qt::AlignLeft
                             : c.kind == ControlKind::TEXT_RIGHT ? Qt::AlignRight
                                                                 : Qt::AlignHCenter) |
                            Qt::AlignTop);
        // Centred text always wraps. Left or right text wraps only when the control is taller than
        // 12 dialog units, that is, more than one line.
        label->setWordWrap(c.kind == ControlKind::TEXT_CENTER || c.height > 12);
        widget = label;
        break;
    }
    case ControlKind::SUNKEN_LINE: {
        auto* line = new QFrame(client_);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        widget = line;
        break;
    }
    case ControlKind::BITMAP: {
        auto* picture = new QLabel(client_);
        picture->setAlignment(Qt::AlignCenter);
        if (bitmap_source()) picture->setPixmap(bitmap_source()(c.text, to_pixels(c.x, c.y, c.width, c.height).size()));
        widget = picture;
        break;
    }
    case ControlKind::EDIT:
    case ControlKind::EDIT_DIGITS: {
        auto* edit = new QLineEdit(text, client_);
        if (c.kind == ControlKind::EDIT_DIGITS)
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
        widget = edit;
        break;
    }
    case ControlKind::PUSH_BUTTON:
    case ControlKind::DEFAULT_BUTTON: {
        auto* button = new QPushButton(text, client_);
        // Auto-default is turned off so that focus moving over push buttons does not make them
        // take Enter; only DEFAULT_BUTTON does.
        button->setAutoDefault(false);
        button->setDefault(c.kind == ControlKind::DEFAULT_BUTTON);
        const int id = c.id;
        connect(button, &QPushButton::clicked, this, [this, id] { command(id); });
        widget = button;
        break;
    }
    case ControlKind::CHECK_BOX:
    case ControlKind::RADIO_BUTTON: {
        QAbstractButton* button = c.kind == ControlKind::CHECK_BOX ? static_cast<QAbstractButton*>(new QCheckBox(text, client_))
                                                                   : new QRadioButton(text, client_);
        const int id = c.id;
        connect(button, &QAbstractButton::clicked, this, [this, id] { command(id); });
        widget = button;
        break;
    }
    case ControlKind::GROUP_BOX:
        widget = new QGroupBox(text, client_);
        break;
    case ControlKind::DROP_DOWN_LIST:
    case ControlKind::DROP_DOWN_LIST_SORTED: {
        auto* combo = new DropDownList(client_);
        combo->setEditable(false);
        if (c.kind == ControlKind::DROP_DOWN_LIST_SORTED) combo->setInsertPolicy(QComboBox::InsertAlphabetically);
        widget = combo;
        // The table's height is that of the open list; closed, the box is one line high.
        const QRect open = to_pixels(c.x, c.y, c.width, c.height);
        // The closed box is no taller than its size hint. The template's full height is kept in a
        // property, and the early return skips the common geometry call below, which would stretch
        // the box.
        combo->setGeometry(open.x(), open.y(), open.width(), std::min(open.height(), combo->sizeHint().height()));
        combo->setProperty("window_layer_open_height", open.height());
        QtWindowSystem::set_item_id(combo, c.id);
        last_built_ = combo;
        return;
    }
    case ControlKind::LIST_BOX_SORTED: {
        auto* list = new QListWidget(client_);
        list->setSortingEnabled(true);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        widget = list;
        break;
    }
    case ControlKind::LIST_VIEW: {
        auto* view = new QTreeView(client_);
        view->setRootIsDecorated(false);
        view->setItemsExpandable(false);
        view->setUniformRowHeights(true);  // rows are laid out without asking each for its size
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setAllColumnsShowFocus(true);
        view->setSortingEnabled(false);
        view->header()->setSectionsClickable(true);
        view->header()->setSectionsMovable(false);
        view->header()->setStretchLastSection(false);
        widget = view;
        break;
    }
    case ControlKind::PROGRESS_BAR: {
        auto* bar = new QProgressBar(client_);
        bar->setTextVisible(false);
        widget = bar;
        break;
    }
    case ControlKind::UP_DOWN: {
        auto* arrows = new UpDownControl(client_);
        arrows->setGeometry(to_pixels(c.x, c.y, c.width, c.height));
        // The up-down must follow its edit control in the table. If the previous control is not a
        // QLineEdit, the cast yields null and the arrows stay unattached.
        arrows->attach_to(qobject_cast<QLineEdit*>(last_built_));
        if (c.id >= 0) QtWindowSystem::set_item_id(arrows, c.id);
        last_built_ = arrows;
        return;
    }
    case ControlKind::DISPLAY:
        // No widget is built and last_built_ is left unchanged.
        return;  // created by the dialog itself, as create_display does
    }
    widget->setGeometry(to_pixels(c.x, c.y, c.width, c.height));
    if (c.id >= 0) QtWindowSystem::set_item_id(widget, c.id);
    last_built_ = widget;
}

int TemplateDialog::exec() {
    // Once modal interactions are closed, the dialog is never shown and reports 0 (cancelled).
    if (modal_interactions_closed()) return 0;
    // Destroyed after QDialog::exec returns, so focus is restored only after the dialog has
    // closed.
    const ReturnFocus back(parentWidget());
    return QDialog::exec();
}

ReturnFocus::ReturnFocus(QWidget* owner) : window_(owner ? owner->window() : QApplication::activeWindow()) {
    // The focus widget is captured now, before the dialog takes focus away.
    if (window_) control_ = window_->focusWidget();
}

ReturnFocus::~ReturnFocus() {
    // A window closed meanwhile (the dialog that asked, ending) takes no focus.
    if (!window_ || !window_->isVisible()) return;
    window_->activateWindow();
    // The control must still belong to the same window and be able to take focus; otherwise only
    // the window is activated.
    if (control_ && control_->window() == window_ && control_->isVisible() && control_->isEnabled())
        control_->setFocus(Qt::ActiveWindowFocusReason);
}

void TemplateDialog::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps Qt from hiding the dialog on its own; close_requested decides, and
    // by default calls done(0).
    event->ignore();
    close_requested();
}

void TemplateDialog::help_requested(int id) {
    if (id < 0) return;  // no control of the table: ignored
    // The first help topic bound to the control wins; a control with no topic gets no help.
    for (const HelpTopic& topic : layout_.help)
        if (topic.control == id) {
            show_help({HelpRequest::CONTEXT, handle_, help_file_path(), topic.topic});
            return;
        }
}

bool TemplateDialog::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    // Events of widgets inside another top-level window, such as an open drop-down list, pass
    // through untouched.
    if (!widget || widget->window() != this) return false;
    if (event->type() == QEvent::QueryWhatsThis) {
        event->accept();  // every control may be asked about
        return true;
    }
    const bool f1 = event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1;
    const bool whats_this = event->type() == QEvent::WhatsThis;
    if (!f1 && !whats_this) return false;
    // The help button's event names the clicked widget. F1 uses the focused widget instead,
    // because the key can arrive at the dialog itself.
    QWidget* control = whats_this ? widget : QApplication::focusWidget();
    int id = -1;
    // Climbs from the control to the nearest ancestor carrying an item identifier and stops at the
    // dialog, so a click inside a composite control still finds its item.
    for (QWidget* w = control; w && w != this; w = w->parentWidget())
        if (w->property("window_layer_item").isValid()) {
            id = w->property("window_layer_item").toInt();
            break;
        }
    help_requested(id);
    // F1 and help clicks are consumed even when no identifier is found.
    return true;
}
