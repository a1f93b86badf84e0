/*
 * Tests the Qt handlers behind message_box, choose_save_file, choose_color and show_help with real
 * widgets. Each test calls the function the program uses, which blocks in a dialog's exec(). An
 * OnModal timer built beforehand acts on that dialog from inside the nested loop: it checks what
 * is shown, then presses, closes, accepts or rejects. The return value then shows how the answer
 * was translated. The fixture installs the handlers in SetUp and removes them in TearDown, and a
 * watchdog rejects any dialog still open after PATIENCE_MS. HelpViewer adds a small help file that
 * the help tests read as topics.
 */
#include "platform/qt/qt_modal_choices.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextLayout>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "platform/message_box.h"
#include "platform/modal_choices.h"
#include "platform/qt/qt_window_system.h"
#include "platform/qt/template_dialog.h"
#include "res/dialog_templates.h"
#include "tests/support/temp_folder.h"

namespace {

// Counted from SetUp, not from each dialog, so it bounds the whole test: after 20000 ms the
// watchdog rejects every dialog that is still up.
constexpr qint64 PATIENCE_MS = 20000;

// Acts once on the modal widget of type W as soon as it shows, from inside the event loop of
// the exec() that shows it.
template <typename W>
class OnModal {
public:
    // The timer only looks, every 10 ms, so it must be constructed before the blocking call whose
    // exec() will serve it. It ignores a modal of another type or one not yet visible, then stops
    // itself, so act_ runs at most once per OnModal.
    explicit OnModal(std::function<void(W*)> act) : act_(std::move(act)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* modal = qobject_cast<W*>(QApplication::activeModalWidget());
            if (!modal || !modal->isVisible()) return;
            timer_.stop();
            // Set before act_ runs, so acted() already reads true while act_ is still inside a
            // nested exec of its own.
            acted_ = true;
            act_(modal);
        });
        timer_.start();
    }
    bool acted() const { return acted_; }

private:
    std::function<void(W*)> act_;
    // Owned by the OnModal, so one that never acted stops polling when it goes out of scope.
    QTimer timer_;
    bool acted_ = false;
};

// Every test gets the real handlers, a window system, and a watchdog that rejects whatever
// modal window is still open after a long while, so a box nobody expected (an overwrite
// question, say) fails the test instead of hanging it.
class QtModalChoices : public ::testing::Test {
protected:
    // Real handlers, installed before each test; TearDown puts empty ones back.
    void SetUp() override {
        install_qt_modal_handlers();
        clock_.start();
        watchdog_.setInterval(100);
        QObject::connect(&watchdog_, &QTimer::timeout, [this] {
            // Until the patience has run out the watchdog does nothing, so slow dialogs are never
            // cut short.
            if (clock_.elapsed() < PATIENCE_MS) return;
            // Only QDialogs are caught; QMessageBox, QFileDialog, QColorDialog and TemplateDialog
            // all qualify.
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                ADD_FAILURE() << "a modal window was left open: " << modal->windowTitle().toStdString();
                // reject ends the blocked exec(), so the test goes on with a recorded failure
                // instead of hanging.
                modal->reject();
            }
        });
        watchdog_.start();
    }
    void TearDown() override {
        // QUIT closes a help window a test may have left open; processEvents lets that close be
        // handled before the handlers are uninstalled.
        show_help({HelpRequest::QUIT, NO_WINDOW, "", 0});
        QApplication::processEvents();
        install_message_box_handler({});
        install_save_file_handler({});
        install_color_handler({});
        install_help_handler({});
    }

    QtWindowSystem windows_;
    QTimer watchdog_;
    QElapsedTimer clock_;
};

// Compares the whole text, mnemonic ampersand included, so "&Tak" must be asked for as written;
// returns nullptr when no button matches.
QAbstractButton* button_with_text(QMessageBox* box, const QString& text) {
    for (QAbstractButton* button : box->buttons())
        if (button->text() == text) return button;
    return nullptr;
}

TEST_F(QtModalChoices, MessageBoxShowsTheRequestAndAnswersTheButtonPressed) {
    // A null QString, told apart from any button text by isNull, stands for closing the box with
    // no button.
    const QString CLOSE_BOX;  // no button: the box is closed
    const QString ENTER = "\n";  // Enter, which presses the default button
    struct Case {
        unsigned flags;
        // For example, MB_YESNOCANCEL | MB_DEFBUTTON2 makes "&Nie" the default.
        QStringList buttons;  // the first is the default, the second with MB_DEFBUTTON2
        QString press;
        int expected;
        QMessageBox::Icon icon;
    };
    const Case cases[] = {
        {MB_OK | MB_ICONINFORMATION, {"OK"}, "OK", IDOK, QMessageBox::Information},
        {MB_OK | MB_ICONERROR, {"OK"}, CLOSE_BOX, IDOK, QMessageBox::Critical},
        {MB_YESNO | MB_ICONQUESTION, {"&Tak", "&Nie"}, "&Tak", IDYES, QMessageBox::Question},
        {MB_YESNO | MB_ICONQUESTION, {"&Tak", "&Nie"}, "&Nie", IDNO, QMessageBox::Question},
        {MB_YESNO | MB_ICONWARNING, {"&Tak", "&Nie"}, CLOSE_BOX, IDNO, QMessageBox::Warning},
        {MB_YESNOCANCEL | MB_ICONQUESTION, {"&Tak", "&Nie", "&Anuluj"}, "&Tak", IDYES, QMessageBox::Question},
        {MB_YESNOCANCEL | MB_ICONQUESTION, {"&Tak", "&Nie", "&Anuluj"}, "&Nie", IDNO, QMessageBox::Question},
        {MB_YESNOCANCEL | MB_ICONQUESTION, {"&Tak", "&Nie", "&Anuluj"}, "&Anuluj", IDCANCEL, QMessageBox::Question},
        {MB_YESNOCANCEL | MB_ICONWARNING, {"&Tak", "&Nie", "&Anuluj"}, CLOSE_BOX, IDCANCEL, QMessageBox::Warning},
        {MB_OK, {"OK"}, "OK", IDOK, QMessageBox::NoIcon},
        {MB_YESNO | MB_ICONQUESTION, {"&Tak", "&Nie"}, ENTER, IDYES, QMessageBox::Question},
        {MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2, {"&Tak", "&Nie", "&Anuluj"}, ENTER, IDNO,
         QMessageBox::Question},
    };
    // Owner for the even cases; shown, so it is a real window that can own the box.
    TemplateDialog owner(history_point_template(), nullptr);
    owner.show();
    // Plain text: markup and Polish letters come through as written.
    const std::string text = "Plik <log.txt> już istnieje.\nZastąpić go?";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << "case " << i << " press " << c.press.toStdString());
        // Cases alternate owned and unowned: case 0 has the owner, case 1 has none, case 2 the
        // owner again, and so on.
        const bool owned = i % 2 == 0;
        OnModal<QMessageBox> drive([&](QMessageBox* box) {
            EXPECT_EQ(box->text(), QString::fromUtf8(text.c_str()));
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            EXPECT_EQ(box->windowTitle(), "Próba");
            EXPECT_EQ(box->icon(), c.icon);
            // Owned boxes must be parented to the owner dialog, unowned ones to nothing.
            EXPECT_EQ(box->parentWidget(), owned ? &owner : nullptr);
            QStringList shown;
            for (QAbstractButton* button : box->buttons()) shown << button->text();
            EXPECT_EQ(shown.size(), c.buttons.size());
            for (const QString& expected : c.buttons) EXPECT_TRUE(shown.contains(expected)) << expected.toStdString();
            ASSERT_NE(box->defaultButton(), nullptr);
            // The default is index 1 with MB_DEFBUTTON2, else 0. The last case therefore expects
            // "&Nie", and Enter there answers IDNO.
            EXPECT_EQ(box->defaultButton()->text(), c.buttons[(c.flags & MB_DEFBUTTON2) ? 1 : 0]);
            if (c.press.isNull()) {
                box->close();
            } else if (c.press == ENTER) {
                QTest::keyClick(box, Qt::Key_Return);
            } else if (QAbstractButton* button = button_with_text(box, c.press)) {
                button->click();
            } else {
                ADD_FAILURE() << "no button " << c.press.toStdString();
                box->close();
            }
        });
        // The cases fix what a closed box answers: IDOK for MB_OK, IDNO for MB_YESNO, IDCANCEL for
        // MB_YESNOCANCEL.
        EXPECT_EQ(message_box(owned ? owner.handle() : NO_WINDOW, text, c.flags, "Próba"), c.expected);
        EXPECT_TRUE(drive.acted());
        // No box may outlive the call: the next case needs a fresh modal to find.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

// A break is any of CRLF, LFCR, a lone LF or a lone CR, and each becomes one LF. For example,
// "a\n\r\n\rb" is read as two LFCR pairs and gives "a\n\nb".
TEST_F(QtModalChoices, MessageBoxDrawsEachLineBreakOnce) {
    const struct {
        const char* asked;
        const char* shown;
    } cases[] = {
        {"Żadna pozycja...\n\rPodpowiedź: kliknij.", "Żadna pozycja...\nPodpowiedź: kliknij."},
        {"a\r\nb\nc\rd", "a\nb\nc\nd"},
        {"a\n\r\n\rb", "a\n\nb"},  // two breaks stay two
        {"a\n\nb\n", "a\n\nb\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        OnModal<QMessageBox> look([&](QMessageBox* box) {
            EXPECT_EQ(box->text(), QString::fromUtf8(c.shown));
            box->close();
        });
        message_box(NO_WINDOW, c.asked, MB_OK, "Próba");
        EXPECT_TRUE(look.acted());
    }
}

// After a box or a dialog the window that opened it is active again, its control focused:
// also when the box's own owner is a dialog that ends right after it.
TEST_F(QtModalChoices, TheWindowThatOpenedABoxOrDialogGetsTheFocusBack) {
    TemplateDialog owner(history_point_template(), nullptr);
    owner.show();
    owner.activateWindow();
    // The owner must be active before its control gets the focus, or the check after each opening
    // would start from the wrong window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
    QWidget* control = owner.item(ITEM_CANCEL_BUTTON);
    control->setFocus();
    // Polls for up to 2 s, because activation comes back from the window system asynchronously.
    auto focus_is_back = [&] {
        return QTest::qWaitFor([&] { return QApplication::activeWindow() == &owner && QApplication::focusWidget() == control; },
                               2000);
    };
    // On the heap so that a closer can be made inside a lambda and still live until the enclosing
    // scope ends.
    auto close_box = [] {
        return std::make_unique<OnModal<QMessageBox>>([](QMessageBox* box) { box->close(); });
    };
    // Four ways to open: a box with the owner, a box with no owner, a cancelled save dialog, and a
    // dialog owned by the owner that shows a box and ends right after.
    const std::function<void()> openings[] = {
        [&] { message_box(owner.handle(), "x", MB_OK, "Próba"); },
        [&] { message_box(NO_WINDOW, "x", MB_YESNO, "Próba"); },
        [&] {
            SaveFileRequest request;
            request.owner = owner.handle();
            // Rejected as soon as it shows, so choose_save_file returns at once with no choice.
            OnModal<QFileDialog> cancel([](QFileDialog* dialog) { dialog->reject(); });
            choose_save_file(request);
        },
        [&] {
            // A dialog that shows a box and ends when it is answered.
            TemplateDialog dialog(colors_template(), &owner);
            // Runs inside the dialog's exec: the box is answered, and then the dialog ends
            // straight after it.
            OnModal<TemplateDialog> answer([&](TemplateDialog* shown) {
                // Created before message_box blocks, so its timer is already running in the box's
                // loop.
                const auto box = close_box();
                message_box(shown->handle(), "x", MB_OK, "Próba");
                shown->done(1);
            });
            dialog.exec();
        },
    };
    for (std::size_t i = 0; i < std::size(openings); ++i) {
        SCOPED_TRACE(i);
        // This closer answers the box in the first two openings; in the others it finds no message
        // box and only polls.
        const auto box = close_box();
        openings[i]();
        EXPECT_TRUE(focus_is_back()) << "active: "
                                     << (QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle().toStdString() : "none");
    }
}

// The program asks only from the UI thread; a stray call from a worker must not build a
// widget there (Qt aborts), it gets the closed-box answer.
TEST_F(QtModalChoices, MessageBoxFromAWorkerThreadAnswersAsClosed) {
    // Default-initialised to 0, which is not one of the expected IDs, so an unset answer would
    // fail.
    int answers[3] = {};
    std::thread worker([&] {
        answers[0] = message_box(NO_WINDOW, "x", MB_OK, "Próba");
        answers[1] = message_box(NO_WINDOW, "x", MB_YESNO, "Próba");
        answers[2] = message_box(NO_WINDOW, "x", MB_YESNOCANCEL, "Próba");
    });
    // Joined before the checks; the three calls must return without needing the UI thread's event
    // loop.
    worker.join();
    EXPECT_EQ(answers[0], IDOK);
    EXPECT_EQ(answers[1], IDNO);
    EXPECT_EQ(answers[2], IDCANCEL);
}

TEST_F(QtModalChoices, SaveFileOffersTheFiltersAndReturnsPathAndFilter) {
    TempFolder folder;
    const std::string existing = folder.file("pomiary.log");
    // A file that already exists, so accepting it checks that the dialog asks no overwrite
    // question of its own; if it did, the watchdog would have to reject it.
    std::ofstream(existing) << "old\n";
    SaveFileRequest request;
    request.title = "Zapisz pomiary";
    // Each filter is a label and a pattern, several patterns joined by ';'.
    request.filters = {{"Lista CSV (*.csv)", "*.csv"}, {"Tekst", "*.txt;*.log"}, {"Wszystkie pliki (*.*)", "*.*"}};
    request.initial_path = folder.file("VT310.csv");

    OnModal<QFileDialog> confirm([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Zapisz pomiary");
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        // The user sees the program's texts; "*.*" matches names without a dot too, as it
        // does on Windows.
        auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
        ASSERT_NE(types, nullptr);
        QStringList shown;
        for (int i = 0; i < types->count(); ++i) shown << types->itemText(i);
        // A label that lacks its patterns gets them added: "Tekst" with "*.txt;*.log" shows as
        // "Tekst (*.txt *.log)". Labels already holding them stay as given.
        EXPECT_EQ(shown, QStringList({"Lista CSV (*.csv)", "Tekst (*.txt *.log)", "Wszystkie pliki (*.*)"}));
        // Qt's filters add the pattern list once more; "*.*" becomes "*" so that names without a
        // dot match.
        EXPECT_EQ(dialog->nameFilters(), QStringList({"Lista CSV (*.csv) (*.csv)", "Tekst (*.txt *.log) (*.txt *.log)",
                                                      "Wszystkie pliki (*.*) (*)"}));
        EXPECT_EQ(types->currentText(), "Lista CSV (*.csv)");
        EXPECT_EQ(dialog->directory().absolutePath(), QString::fromStdString(folder.path().string()));
        ASSERT_FALSE(dialog->selectedFiles().isEmpty());
        EXPECT_EQ(dialog->selectedFiles().front(), QString::fromStdString(request.initial_path));
        // An existing file: the program asks its own question, the dialog must not.
        // The name is typed: selectFile leaves the field alone while it has the focus, which
        // depends on when the window system activates the dialog.
        dialog->selectNameFilter("Tekst (*.txt *.log) (*.txt *.log)");
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(existing));
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog's own is protected
    });
    const std::optional<SaveFileChoice> chosen = choose_save_file(request);
    EXPECT_TRUE(confirm.acted());
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->path, existing);
    // Index 1 is the "Tekst" filter chosen inside the dialog, not the one it opened with.
    EXPECT_EQ(chosen->filter_index, 1);

    OnModal<QFileDialog> cancel([](QFileDialog* dialog) { dialog->reject(); });
    // A rejected dialog gives an empty optional.
    EXPECT_FALSE(choose_save_file(request));
    EXPECT_TRUE(cancel.acted());
}

// selected_filter picks the filter the dialog opens with; a value outside 0 to 2 falls back to the
// first.
TEST_F(QtModalChoices, SaveFileOpensWithTheRequestedFilterSelected) {
    TempFolder folder;
    SaveFileRequest request;
    request.title = "Wybierz plik logu";
    request.filters = {{"Lista CSV (*.csv)", "*.csv"}, {"Plik tekstowy (*.txt)", "*.txt"}, {"Wszystkie pliki (*.*)", "*.*"}};
    request.initial_path = folder.file("Memory.txt");
    const struct {
        int asked;
        QString shown;
    } cases[] = {{1, "Plik tekstowy (*.txt)"}, {0, "Lista CSV (*.csv)"}, {2, "Wszystkie pliki (*.*)"},
                 {3, "Lista CSV (*.csv)"}, {-1, "Lista CSV (*.csv)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        request.selected_filter = c.asked;
        // A name typed without an extension is confirmed under the filter the dialog opened with.
        OnModal<QFileDialog> confirm([&](QFileDialog* dialog) {
            auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
            ASSERT_NE(types, nullptr);
            EXPECT_EQ(types->currentText(), c.shown);
            // "pomiary" carries no extension, so the returned index reflects the filter the dialog
            // opened with.
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(folder.file("pomiary")));
            static_cast<QDialog*>(dialog)->accept();
        });
        const std::optional<SaveFileChoice> chosen = choose_save_file(request);
        EXPECT_TRUE(confirm.acted());
        ASSERT_TRUE(chosen);
        // For example, asked 3 or -1 gives 0, and asked 2 gives 2.
        EXPECT_EQ(chosen->filter_index, c.asked >= 0 && c.asked < 3 ? c.asked : 0);
    }
}

TEST_F(QtModalChoices, ColorPickerStartsFromTheRequestAndKeepsCustomColors) {
    CustomColors custom{};
    // Entry i holds 0x00010203 × (i + 1): entry 0 is 0x00010203 and entry 1 is 0x00020406, so
    // every slot differs.
    for (std::size_t i = 0; i < custom.size(); ++i) custom[i] = static_cast<std::uint32_t>(0x00010203 * (i + 1));
    const CustomColors before = custom;
    std::uint32_t color = 0x00336699;  // 0x00BBGGRR: red 0x99, green 0x66, blue 0x33

    OnModal<QColorDialog> pick([&](QColorDialog* dialog) {
        EXPECT_EQ(dialog->currentColor(), QColor(0x99, 0x66, 0x33));
        for (int i = 0; i < 16; ++i) {
            const std::uint32_t c = before[static_cast<std::size_t>(i)];
            // 0x00BBGGRR to QColor: the low byte is red and bits 16 to 23 are blue; entry 0 gives
            // red 0x03, green 0x02, blue 0x01.
            EXPECT_EQ(QColorDialog::customColor(i), QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF)) << i;
        }
        QColorDialog::setCustomColor(5, QColor(0x01, 0x02, 0x03));  // the user adds one
        dialog->setCurrentColor(QColor(0x10, 0x20, 0x30));
        dialog->accept();
    });
    ASSERT_TRUE(choose_color(NO_WINDOW, color, custom));
    EXPECT_TRUE(pick.acted());
    // The picked QColor(0x10, 0x20, 0x30) comes back as 0x00302010: red in the low byte.
    EXPECT_EQ(color, 0x00302010u);
    CustomColors expected = before;
    // Custom slot 5, set to red 1, green 2, blue 3 inside the dialog, is read back as 0x00030201.
    expected[5] = 0x00030201;
    EXPECT_EQ(custom, expected);

    // Cancelled: the colour stays, but a custom colour added meanwhile is kept.
    OnModal<QColorDialog> cancel([](QColorDialog* dialog) {
        QColorDialog::setCustomColor(0, QColor(0xFE, 0xFD, 0xFC));
        dialog->setCurrentColor(Qt::white);
        dialog->reject();
    });
    EXPECT_FALSE(choose_color(NO_WINDOW, color, custom));
    EXPECT_TRUE(cancel.acted());
    EXPECT_EQ(color, 0x00302010u);
    // Red 0xFE, green 0xFD, blue 0xFC come back as 0x00FCFDFE, even though the choice was
    // rejected.
    EXPECT_EQ(custom[0], 0x00FCFDFEu);
}

// ---- Help ----

const char* const HELP_TEXT =
    "#1 Okno główne\n"
    "Przegląd okna.\n"
    "#1090 Przycisk Kolor tekstu\n"
    "Wybiera kolor\n"
    "cyfr wyświetlacza.\n"
    "- punkt listy\n"
    "#1002 Linia stanu\n"
    "Gdy przyrząd odpowiada poprawnie, linia stanu pokazuje tekst Pomiar --> OK, a w razie błędu jego opis.\n";

// Looks windows up by objectName among the visible top-level widgets; a second visible match is a
// failure, and nullptr means none is shown.
QWidget* visible_window(const char* name) {
    QWidget* found = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == name && widget->isVisible()) {
            EXPECT_EQ(found, nullptr) << "two visible " << name;
            found = widget;
        }
    return found;
}

// The text of the popup's label, or an empty string when no popup or label is there.
QString popup_text() {
    QWidget* popup = visible_window(HELP_POPUP_NAME);
    if (!popup) return {};
    QLabel* label = popup->findChild<QLabel*>();
    return label ? label->text() : QString();
}

// Writes HELP_TEXT after the base SetUp, so each help test reads a fresh file of three topics.
class HelpViewer : public QtModalChoices {
protected:
    void SetUp() override {
        QtModalChoices::SetUp();
        std::ofstream(path_) << HELP_TEXT;
    }
    TempFolder folder_;
    // Declared after folder_, so it is initialised once that folder exists.
    const std::string path_ = folder_.file("vt310.HLP");
};

// Serves the events that showing windows leaves queued (activation, focus), which would
// close a popup opened before them.
void settle() {
    // Ten rounds, because each round of events can queue another.
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
}

TEST_F(HelpViewer, ContextShowsTheTopicInAPopupNearTheOwner) {
    TemplateDialog owner(colors_template(), nullptr);
    TemplateDialog other(history_point_template(), nullptr);
    // Placed far apart, so the intersection checks show which window the popup went to.
    owner.move(10, 10);
    other.move(420, 360);
    owner.show();
    other.show();
    settle();

    // Topic 1090 has its two body lines joined into one sentence, plus a list item.
    show_help({HelpRequest::CONTEXT, owner.handle(), path_, 1090});
    settle();
    QWidget* popup = visible_window(HELP_POPUP_NAME);
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup_text().contains("Przycisk Kolor tekstu"));
    EXPECT_TRUE(popup_text().contains("Wybiera kolor cyfr wyświetlacza."));
    EXPECT_TRUE(popup_text().contains("punkt listy"));
    EXPECT_TRUE(owner.frameGeometry().intersects(popup->frameGeometry())) << "popup far from its owner";

    // Another request, over this window or another one, changes the open popup and moves
    // it next to its window: one popup stays, and stays open.
    show_help({HelpRequest::CONTEXT, owner.handle(), path_, 1});
    settle();
    EXPECT_TRUE(popup_text().contains("Przegląd okna."));
    show_help({HelpRequest::CONTEXT, other.handle(), path_, 1090});
    settle();
    popup = visible_window(HELP_POPUP_NAME);
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup_text().contains("Wybiera kolor"));
    EXPECT_TRUE(other.frameGeometry().intersects(popup->frameGeometry())) << "popup far from its owner";
}

TEST_F(HelpViewer, ContextWithoutTheTopicOrTheFileShowsANote) {
    TemplateDialog owner(colors_template(), nullptr);
    owner.show();
    settle();
    // 4242 is in no topic of the file, so the popup gives the note naming that number.
    show_help({HelpRequest::CONTEXT, owner.handle(), path_, 4242});
    EXPECT_TRUE(popup_text().contains("Brak tematu pomocy nr 4242")) << popup_text().toStdString();

    show_help({HelpRequest::CONTEXT, owner.handle(), folder_.file("brak.HLP"), 1090});
    EXPECT_TRUE(popup_text().contains("Nie można otworzyć pliku pomocy")) << popup_text().toStdString();

    // With no owner a popup is still shown.
    show_help({HelpRequest::CONTEXT, NO_WINDOW, path_, 1});
    EXPECT_TRUE(popup_text().contains("Przegląd okna."));
}

TEST_F(HelpViewer, TopicOpensTheHelpWindowAtTheTopicWithoutAPopup) {
    TemplateDialog owner(colors_template(), nullptr);
    owner.show();
    settle();
    show_help({HelpRequest::TOPIC, owner.handle(), path_, 1090});
    settle();
    EXPECT_EQ(visible_window(HELP_POPUP_NAME), nullptr);
    QWidget* window = visible_window(HELP_WINDOW_NAME);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Pomoc: Kolory");
    auto* list = window->findChild<QListWidget*>();
    auto* text = window->findChild<QTextBrowser*>();
    ASSERT_TRUE(list && text);
    // One row for each "#" topic; row 1 is topic 1090.
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_TRUE(text->toPlainText().contains("Wybiera kolor cyfr wyświetlacza."));

    // The open window goes to the topic asked for, wherever the user left it.
    list->setCurrentRow(0);
    show_help({HelpRequest::TOPIC, owner.handle(), path_, 1002});
    EXPECT_EQ(visible_window(HELP_WINDOW_NAME), window);
    EXPECT_EQ(list->currentRow(), 2);
    EXPECT_TRUE(text->toPlainText().contains("linia stanu pokazuje"));
    show_help({HelpRequest::TOPIC, owner.handle(), path_, 4242});
    // An unknown topic leaves no row selected, and the text pane shows the note instead.
    EXPECT_EQ(list->currentRow(), -1);
    EXPECT_TRUE(text->toPlainText().contains("Brak tematu pomocy nr 4242")) << text->toPlainText().toStdString();
    show_help({HelpRequest::TOPIC, owner.handle(), path_, 1002});
    EXPECT_EQ(list->currentRow(), 2);
    EXPECT_TRUE(text->toPlainText().contains("linia stanu pokazuje"));
    show_help({HelpRequest::QUIT, NO_WINDOW, path_, 0});
}

// Asked from a modal dialog, as the readout window's "Pomoc" is, the help window is not
// blocked by it: it takes the keys the window system hands it (Escape closes it).
TEST_F(HelpViewer, TheHelpWindowOpenedFromAModalDialogTakesTheKeys) {
    TemplateDialog owner(colors_template(), nullptr);
    bool shown = false, closed = false;
    // Runs inside the owner's exec, as a modal dialog would ask for help.
    OnModal<TemplateDialog> ask([&](TemplateDialog* dialog) {
        show_help({HelpRequest::TOPIC, dialog->handle(), path_, 1090});
        settle();
        // QPointer turns null if the help window deletes itself on Escape, so the check after the
        // key is valid either way.
        if (const QPointer<QWidget> window = visible_window(HELP_WINDOW_NAME)) {
            shown = true;
            // Sent to the QWindow, the way the window system delivers keys, so a window blocked by
            // the modal dialog would not react.
            QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
            closed = !window || !window->isVisible();  // a closed help window deletes itself
        }
        // Ends the owner's exec whatever happened, so the test always goes on to its checks.
        dialog->done(0);
    });
    owner.exec();
    EXPECT_TRUE(ask.acted());
    EXPECT_TRUE(shown);
    EXPECT_TRUE(closed) << "the help window is blocked by the dialog that asked for it";
    show_help({HelpRequest::QUIT, NO_WINDOW, path_, 0});
}

TEST_F(HelpViewer, ContentsListsTopicsShowsThePickedOneAndQuitCloses) {
    show_help({HelpRequest::CONTENTS, NO_WINDOW, path_, 0});
    QWidget* window = visible_window(HELP_WINDOW_NAME);
    ASSERT_NE(window, nullptr);
    auto* list = window->findChild<QListWidget*>();
    auto* text = window->findChild<QTextBrowser*>();
    ASSERT_TRUE(list && text);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), "Okno główne");
    EXPECT_EQ(list->item(1)->text(), "Przycisk Kolor tekstu");
    // Opening the contents selects the first topic and shows its text.
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_TRUE(text->toPlainText().contains("Przegląd okna."));

    list->setCurrentRow(1);
    EXPECT_TRUE(text->toPlainText().contains("Wybiera kolor cyfr wyświetlacza."));

    // Asked again: the same window comes forward, where the user left it.
    show_help({HelpRequest::CONTENTS, NO_WINDOW, path_, 0});
    // The same widget, not a new one, with the row the user left.
    EXPECT_EQ(visible_window(HELP_WINDOW_NAME), window);
    EXPECT_EQ(list->currentRow(), 1);

    show_help({HelpRequest::QUIT, NO_WINDOW, path_, 0});
    // After QUIT no help window is visible.
    EXPECT_EQ(visible_window(HELP_WINDOW_NAME), nullptr);
}

TEST_F(HelpViewer, TheContentsWindowOpensCentredAndEscapeClosesIt) {
    TemplateDialog owner(colors_template(), nullptr);
    owner.move(40, 30);
    owner.show();
    settle();
    show_help({HelpRequest::CONTENTS, owner.handle(), path_, 0});
    QWidget* window = visible_window(HELP_WINDOW_NAME);
    ASSERT_NE(window, nullptr);
    // Within 4 pixels, counting both axes, of the owner's centre.
    EXPECT_LE((window->frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 4);
    EXPECT_EQ(window->windowTitle(), "Pomoc: Kolory");
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(visible_window(HELP_WINDOW_NAME), nullptr);

    // Without an owner it opens in the middle of the screen.
    show_help({HelpRequest::CONTENTS, NO_WINDOW, path_, 0});
    window = visible_window(HELP_WINDOW_NAME);
    ASSERT_NE(window, nullptr);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // With no owner the window is centred on the primary screen's available area.
    EXPECT_LE((window->frameGeometry().center() - screen.center()).manhattanLength(), 4);
    show_help({HelpRequest::QUIT, NO_WINDOW, path_, 0});
}

TEST_F(HelpViewer, AStatusTextWithItsArrowIsNeverBrokenAcrossLines) {
    show_help({HelpRequest::CONTENTS, NO_WINDOW, path_, 0});
    QWidget* window = visible_window(HELP_WINDOW_NAME);
    ASSERT_NE(window, nullptr);
    auto* list = window->findChild<QListWidget*>();
    auto* text = window->findChild<QTextBrowser*>();
    list->setCurrentRow(2);
    const QString phrase = "Pomiar --> OK";
    // Narrow enough to wrap the paragraph many times, wide enough for the phrase.
    for (int width = text->fontMetrics().horizontalAdvance(phrase) + 20; width < 400; width += 7) {
        text->document()->setTextWidth(width);
        // Kept together, the phrase may carry no-break spaces and word joiners.
        const QTextBlock block = text->document()->findBlock(
            text->document()->find(QRegularExpression("Pomiar\\s-\\x{2060}?-\\x{2060}?>\\sOK")).selectionStart());
        // No-break spaces become plain ones so that indexOf(" OK") finds the end.
        QString plain = block.text().replace(QChar::Nbsp, ' ');
        const int start = static_cast<int>(plain.indexOf("Pomiar"));
        // The index of " OK" plus 3 is the position just past "OK".
        const int end = static_cast<int>(plain.indexOf(" OK", start)) + 3;
        ASSERT_GE(start, 0);
        const QTextLine line = block.layout()->lineForTextPosition(start);
        ASSERT_TRUE(line.isValid());
        // The line holding "Pomiar" must reach past "OK", so the whole phrase is on one line.
        EXPECT_GE(line.textStart() + line.textLength(), end) << "width " << width;
    }
    show_help({HelpRequest::QUIT, NO_WINDOW, path_, 0});
}

TEST_F(HelpViewer, ContentsOfAMissingFileShowsANote) {
    show_help({HelpRequest::CONTENTS, NO_WINDOW, folder_.file("brak.HLP"), 0});
    QWidget* window = visible_window(HELP_WINDOW_NAME);
    ASSERT_NE(window, nullptr);
    // No file: an empty list, with the note shown in the text pane.
    EXPECT_EQ(window->findChild<QListWidget*>()->count(), 0);
    EXPECT_TRUE(window->findChild<QTextBrowser*>()->toPlainText().contains("Nie można otworzyć pliku pomocy"));
}

}  // namespace
