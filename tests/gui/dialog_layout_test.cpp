// Every dialog table built as a plain TemplateDialog and held to its table: the kind, identifier,
// text and place of each control, the title and client size, and the main window's menu.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QValidator>
#include <functional>
#include <map>

#include "platform/qt/qt_window_system.h"
#include "platform/qt/template_dialog.h"
#include "platform/qt/up_down_control.h"
#include "res/dialog_templates.h"
#include "state/menus.h"

namespace {
// Converts by the view's explicit size rather than up to a terminating zero, because a string_view
// from a table need not end in one; every table text is compared with a widget's text through
// this.
QString qt_text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Builds the SCOPED_TRACE label, so a failure names the control by id, table text and table place,
// for example `control 7 "OK" at 10,40`.
std::string describe(const ControlTemplate& row) {
    return "control " + std::to_string(row.id) + " \"" + std::string(row.text) + "\" at " + std::to_string(row.x) + "," +
           std::to_string(row.y);
}

// The widget class and settings that each kind of control must be built as.
void expect_kind(QWidget* widget, const ControlTemplate& row) {
    // Used only in failure messages, so an assertion on the wrong widget type reports the class
    // that was actually built.
    const QString class_name = widget->metaObject()->className();
    // An ASSERT inside this void helper returns only from the helper, so the remaining checks for
    // that one widget are skipped while the caller's loop goes on to the next control.
    switch (row.kind) {
    case ControlKind::TEXT_LEFT:
    case ControlKind::TEXT_RIGHT:
    case ControlKind::TEXT_CENTER: {
        auto* label = qobject_cast<QLabel*>(widget);
        ASSERT_TRUE(label) << class_name.toStdString();
        // Only the horizontal bits are compared, so any vertical alignment the label carries does
        // not matter; the three text kinds map to left, right and centre in that order.
        const Qt::Alignment horizontal = label->alignment() & Qt::AlignHorizontal_Mask;
        EXPECT_EQ(horizontal, row.kind == ControlKind::TEXT_LEFT    ? Qt::AlignLeft
                              : row.kind == ControlKind::TEXT_RIGHT ? Qt::AlignRight
                                                                    : Qt::AlignHCenter);
        EXPECT_EQ(label->text(), qt_text(row.text));
        break;
    }
    case ControlKind::SUNKEN_LINE: {
        auto* line = qobject_cast<QFrame*>(widget);
        // The exact class name is required as well as the cast, because a QLabel is also a QFrame
        // and would otherwise pass as a line.
        ASSERT_TRUE(line && class_name == "QFrame") << class_name.toStdString();
        EXPECT_EQ(line->frameShape(), QFrame::HLine);
        EXPECT_EQ(line->frameShadow(), QFrame::Sunken);
        break;
    }
    case ControlKind::BITMAP: {
        auto* picture = qobject_cast<QLabel*>(widget);
        ASSERT_TRUE(picture) << class_name.toStdString();
        // A bitmap is a label that holds a picture and no text.
        EXPECT_FALSE(picture->pixmap().isNull());
        EXPECT_TRUE(picture->text().isEmpty());
        break;
    }
    case ControlKind::EDIT:
    case ControlKind::EDIT_DIGITS: {
        auto* edit = qobject_cast<QLineEdit*>(widget);
        ASSERT_TRUE(edit) << class_name.toStdString();
        EXPECT_EQ(edit->text(), qt_text(row.text));
        // A plain edit takes any text, so it must have no validator; the digits kind must accept
        // "0123" and refuse "12a" outright.
        if (row.kind == ControlKind::EDIT) {
            EXPECT_EQ(edit->validator(), nullptr);
        } else {
            ASSERT_NE(edit->validator(), nullptr);
            QString digits = "0123", letters = "12a";
            int position = 0;
            EXPECT_EQ(edit->validator()->validate(digits, position), QValidator::Acceptable);
            EXPECT_EQ(edit->validator()->validate(letters, position), QValidator::Invalid);
        }
        break;
    }
    case ControlKind::PUSH_BUTTON:
    case ControlKind::DEFAULT_BUTTON: {
        auto* button = qobject_cast<QPushButton*>(widget);
        ASSERT_TRUE(button) << class_name.toStdString();
        EXPECT_EQ(button->text(), qt_text(row.text));
        // isDefault must match the kind both ways, so a plain push button that became default
        // fails too.
        EXPECT_EQ(button->isDefault(), row.kind == ControlKind::DEFAULT_BUTTON);
        break;
    }
    case ControlKind::CHECK_BOX: {
        auto* box = qobject_cast<QCheckBox*>(widget);
        ASSERT_TRUE(box) << class_name.toStdString();
        EXPECT_EQ(box->text(), qt_text(row.text));
        break;
    }
    case ControlKind::RADIO_BUTTON: {
        auto* radio = qobject_cast<QRadioButton*>(widget);
        ASSERT_TRUE(radio) << class_name.toStdString();
        EXPECT_EQ(radio->text(), qt_text(row.text));
        break;
    }
    case ControlKind::GROUP_BOX: {
        auto* group = qobject_cast<QGroupBox*>(widget);
        ASSERT_TRUE(group) << class_name.toStdString();
        EXPECT_EQ(group->title(), qt_text(row.text));
        break;
    }
    case ControlKind::DROP_DOWN_LIST:
    case ControlKind::DROP_DOWN_LIST_SORTED: {
        auto* combo = qobject_cast<QComboBox*>(widget);
        ASSERT_TRUE(combo) << class_name.toStdString();
        EXPECT_FALSE(combo->isEditable());
        // Neither drop-down is editable, and only the sorted kind inserts alphabetically.
        EXPECT_EQ(combo->insertPolicy() == QComboBox::InsertAlphabetically,
                  row.kind == ControlKind::DROP_DOWN_LIST_SORTED);
        break;
    }
    case ControlKind::LIST_BOX_SORTED: {
        auto* list = qobject_cast<QListWidget*>(widget);
        ASSERT_TRUE(list) << class_name.toStdString();
        EXPECT_TRUE(list->isSortingEnabled());
        EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        break;
    }
    case ControlKind::LIST_VIEW: {
        auto* view = qobject_cast<QTreeView*>(widget);
        ASSERT_TRUE(view) << class_name.toStdString();
        // A list view is built as a flat tree: no root decoration, uniform rows, whole-row
        // extended selection, no built-in sorting, yet clickable headers.
        EXPECT_FALSE(view->rootIsDecorated());
        EXPECT_TRUE(view->uniformRowHeights());
        EXPECT_EQ(view->selectionBehavior(), QAbstractItemView::SelectRows);
        EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection);
        EXPECT_FALSE(view->isSortingEnabled());
        EXPECT_TRUE(view->header()->sectionsClickable());
        break;
    }
    case ControlKind::PROGRESS_BAR: {
        auto* bar = qobject_cast<QProgressBar*>(widget);
        ASSERT_TRUE(bar) << class_name.toStdString();
        EXPECT_FALSE(bar->isTextVisible());
        break;
    }
    case ControlKind::UP_DOWN: {
        auto* arrows = qobject_cast<UpDownControl*>(widget);
        ASSERT_TRUE(arrows) << class_name.toStdString();
        EXPECT_NE(arrows->buddy(), nullptr);
        break;
    }
    // The test drops DISPLAY rows before calling this, so reaching this case means one got through
    // that filter.
    case ControlKind::DISPLAY:
        FAIL() << "the display is made by its dialog, not by the table";
    }
}

// Where a control stands in pixels: at its table place, except that an up-down takes the right
// edge of the control before it, which gives up that much of its width.
QRect expected_place(const TemplateDialog& dialog, const std::vector<const ControlTemplate*>& rows, std::size_t i) {
    // Converts a row's dialog-unit rectangle to pixels with the dialog's own conversion, so the
    // expected and built places are measured the same way.
    const auto place = [&](std::size_t k) { return dialog.to_pixels(rows[k]->x, rows[k]->y, rows[k]->width, rows[k]->height); };
    const QRect own = place(i);
    // The i > 0 guard leaves an up-down that is first in the list at its own place. Otherwise it
    // takes the buddy's y and height and aligns its right edge with the buddy's: a buddy at x 100,
    // 50 px wide, has right() 149, so a 16 px up-down starts at 149 + 1 − 16 = 134.
    if (rows[i]->kind == ControlKind::UP_DOWN && i > 0) {
        const QRect buddy = place(i - 1);
        return {buddy.right() + 1 - own.width(), buddy.y(), own.width(), buddy.height()};
    }
    // The control before an up-down gives up the up-down's width: 50 − 16 leaves 34 px, ending at
    // 133, so the pair meet at 134 without overlapping.
    if (i + 1 < rows.size() && rows[i + 1]->kind == ControlKind::UP_DOWN)
        return {own.x(), own.y(), own.width() - place(i + 1).width(), own.height()};
    return own;
}

TEST(DialogLayout, EveryDialogIsBuiltAsItsTableSays) {
    QtWindowSystem windows;
    // Each entry returns its table by reference; the ten tables are checked one after another in a
    // single test.
    const std::function<const DialogTemplate&()> tables[] = {
        main_window_template, history_point_template, colors_template,
        about_template,       log_settings_template,  serial_port_template,
        memory_readout_template, recording_parameters_template, erase_check_template,
        alarm_settings_template,
    };
    for (const auto& table : tables) {
        const DialogTemplate& layout = table();
        SCOPED_TRACE(std::string(layout.name));
        TemplateDialog dialog(layout, nullptr);
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), qt_text(layout.title));
        // The client area converted back to dialog units must equal the table's size exactly, so
        // the pixel conversion has to round-trip without drift.
        EXPECT_EQ(dialog.to_dialog_units(QRect(QPoint(0, 0), dialog.client()->size())),
                  QRect(0, 0, layout.width, layout.height));
        // Each window hint must be present exactly when its flag is set in the table, and absent
        // otherwise.
        EXPECT_EQ(dialog.windowFlags().testFlag(Qt::WindowContextHelpButtonHint),
                  (layout.flags & DIALOG_CONTEXT_HELP) != 0);
        EXPECT_EQ(dialog.windowFlags().testFlag(Qt::WindowMinimizeButtonHint),
                  (layout.flags & DIALOG_MINIMIZE_BOX) != 0);
        // A menu bar is built exactly when the table names a menu.
        EXPECT_EQ(dialog.menu_bar() != nullptr, layout.menu != nullptr);
        // The icon is built into the program: no icon theme or image plugin is needed.
        EXPECT_TRUE(dialog.windowIcon().availableSizes().contains(QSize(16, 16)));
        EXPECT_TRUE(dialog.windowIcon().availableSizes().contains(QSize(32, 32)));

        // The client's children in the order of creation stand for the table's rows, displays
        // aside, so that unnamed texts and lines are checked too.
        QList<QWidget*> built = dialog.client()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        // Rows are kept in table order with displays left out; the order in which children were
        // created must match them one for one.
        std::vector<const ControlTemplate*> rows;
        for (const ControlTemplate& row : layout.controls)
            if (row.kind != ControlKind::DISPLAY) rows.push_back(&row);
        // A count mismatch would pair every later widget with the wrong row. This ASSERT sits in
        // the test body, so it also ends the test for the tables still to come.
        ASSERT_EQ(static_cast<std::size_t>(built.size()), rows.size());

        for (std::size_t i = 0; i < rows.size(); ++i) {
            const ControlTemplate& row = *rows[i];
            SCOPED_TRACE(describe(row));
            QWidget* widget = built[static_cast<qsizetype>(i)];
            expect_kind(widget, row);
            // Only rows with a non-negative id are looked up through item(); the others can be
            // checked only by their position in the list.
            if (row.id >= 0) {
                EXPECT_EQ(dialog.item(row.id), widget);
            }
            const QRect units = dialog.to_dialog_units(widget->geometry());
            // For drop-downs the built height is replaced by the table's height before comparing,
            // so only x, y and width are held to the table.
            if (row.kind == ControlKind::DROP_DOWN_LIST || row.kind == ControlKind::DROP_DOWN_LIST_SORTED) {
                EXPECT_EQ(QRect(units.x(), units.y(), units.width(), row.height), QRect(row.x, row.y, row.width, row.height));
            } else if (row.kind == ControlKind::UP_DOWN || (i + 1 < rows.size() && rows[i + 1]->kind == ControlKind::UP_DOWN)) {
                // The up-down and the control before it are compared in pixels against
                // expected_place, since their places are derived rather than copied from the
                // table.
                EXPECT_EQ(widget->geometry(), expected_place(dialog, rows, i));
            } else {
                // Every other control must land exactly on its table rectangle in dialog units.
                EXPECT_EQ(units, QRect(row.x, row.y, row.width, row.height));
            }
        }
    }
}

// What a popup of the table should show at its top level: items and separators in order, a
// nested popup once, where its first item stands.
struct Entry {
    // ITEM and SEPARATOR entries point at their table item; a NESTED entry carries only the nested
    // popup's title.
    enum { ITEM, SEPARATOR, NESTED } kind;
    const MenuItemTemplate* item;
    std::string_view nested;
};

// Walks the popup's items in order. Items naming a submenu do not appear at the top level, but the
// first one of each name adds one NESTED entry at its own position. For example, A, B (in X), C
// (in X), an id-0 item and D give ITEM A, NESTED X, SEPARATOR and ITEM D.
std::vector<Entry> top_level(const MenuTemplate& popup) {
    std::vector<Entry> entries;
    std::vector<std::string_view> nested_seen;
    for (const MenuItemTemplate& item : popup.items) {
        if (!item.submenu_of.empty()) {
            if (std::find(nested_seen.begin(), nested_seen.end(), item.submenu_of) == nested_seen.end()) {
                nested_seen.push_back(item.submenu_of);
                entries.push_back({Entry::NESTED, nullptr, item.submenu_of});
            }
            continue;
        }
        // An item whose id is 0 is taken as a separator.
        entries.push_back({item.id == 0 ? Entry::SEPARATOR : Entry::ITEM, &item, {}});
    }
    return entries;
}

TEST(DialogLayout, TheMainMenuIsBuiltAsItsTableSays) {
    QtWindowSystem windows;
    TemplateDialog dialog(main_window_template(), nullptr);
    ASSERT_NE(dialog.menu_bar(), nullptr);
    const QList<QAction*> bar = dialog.menu_bar()->actions();
    const std::vector<MenuTemplate>& table = main_menu_template();
    // The bar must hold one action per popup of the table, in the table's order.
    ASSERT_EQ(static_cast<std::size_t>(bar.size()), table.size());

    for (std::size_t p = 0; p < table.size(); ++p) {
        const MenuTemplate& popup = table[p];
        SCOPED_TRACE(std::string(popup.title));
        QMenu* menu = bar[static_cast<qsizetype>(p)]->menu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->title(), qt_text(popup.title));

        const std::vector<Entry> expected = top_level(popup);
        const QList<QAction*> actions = menu->actions();
        ASSERT_EQ(static_cast<std::size_t>(actions.size()), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            QAction* action = actions[static_cast<qsizetype>(i)];
            const Entry& entry = expected[i];
            if (entry.kind == Entry::SEPARATOR) {
                EXPECT_TRUE(action->isSeparator()) << i;
            } else if (entry.kind == Entry::ITEM) {
                EXPECT_EQ(action->text(), qt_text(entry.item->text)) << i;
                // The shown action must be the very one menu_action returns for its id, so that
                // enabling a command by id changes what the user sees.
                EXPECT_EQ(dialog.menu_action(entry.item->id), action) << i;
            } else {
                ASSERT_NE(action->menu(), nullptr) << i;
                EXPECT_EQ(action->menu()->title(), qt_text(entry.nested));
                std::vector<QAction*> nested_items;
                // The nested popup must hold exactly the items that name it, in table order,
                // wherever those items stand among the popup's others.
                for (const MenuItemTemplate& item : popup.items)
                    if (item.submenu_of == entry.nested) nested_items.push_back(dialog.menu_action(item.id));
                EXPECT_EQ(action->menu()->actions(), QList<QAction*>(nested_items.begin(), nested_items.end()));
            }
        }
    }

    // The history commands sit in the nested popup of the first popup.
    QMenu* first = bar[0]->menu();
    // Each text includes its tab-separated shortcut. The action's parent must be a QMenu with that
    // title, and that menu's own action must appear in the first popup.
    for (const auto& [command, text] : {std::pair{MENU_ADD_HISTORY_POINT, "Dodaj pomiar\tIns"},
                                        std::pair{MENU_DELETE_HISTORY_POINT, "Usuń pomiar\tDel"}}) {
        QAction* action = dialog.menu_action(command);
        ASSERT_NE(action, nullptr) << command;
        EXPECT_EQ(action->text(), QString::fromUtf8(text));
        auto* holder = qobject_cast<QMenu*>(action->parent());
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(holder->title(), QString::fromUtf8("Historia pomiarów"));
        EXPECT_TRUE(first->actions().contains(holder->menuAction()));
    }
}
}  // namespace
