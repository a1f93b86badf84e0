#include "platform/qt/qt_modal_choices.h"

#include <QApplication>
#include <QColorDialog>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QTextBrowser>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <optional>
#include <vector>

#include "platform/help_file.h"
#include "platform/message_box.h"
#include "platform/modal_choices.h"
#include "platform/qt/template_dialog.h"
#include "platform/system_texts.h"

namespace {

QString qt_text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

bool on_ui_thread() { return qApp && QThread::currentThread() == qApp->thread(); }

// ---- Message box ----

// The answer of a box closed without a button: its cancel, "no" when it has none, and its
// only button when it has one.
int closed_box_answer(unsigned buttons) {
    switch (buttons) {
    case MB_YESNO: return IDNO;
    case MB_YESNOCANCEL: return IDCANCEL;
    default: return IDOK;
    }
}

QMessageBox::Icon box_icon(unsigned flags) {
    switch (flags & 0xF0) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// Some texts break their lines with "\n\r": either pair, or either character alone, is one
// line break; a plain-text label would draw "\n\r" as a break and a blank line.
QString box_text(std::string_view text) {
    std::string lines;
    lines.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\n' && c != '\r') {
            lines += c;
            continue;
        }
        lines += '\n';
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if ((next == '\n' || next == '\r') && next != c) ++i;
    }
    return qt_text(lines);
}

int show_message_box(const MessageBoxRequest& request) {
    const unsigned buttons = request.flags & 0xF;
    // A widget made off the UI thread takes the program down; a worker gets the answer of a
    // closed box instead.
    if (!on_ui_thread()) return closed_box_answer(buttons);

    QMessageBox box(TemplateDialog::widget_of(request.owner));
    box.setWindowTitle(qt_text(request.caption));
    box.setText(box_text(request.text));
    box.setTextFormat(Qt::PlainText);
    box.setIcon(box_icon(request.flags));
    // The box's own text stays as it always was; the why and the what-to-do sit behind the
    // details button for whoever wants them.
    if (!request.details.empty()) box.setDetailedText(qt_text(request.details));

    struct Choice {
        QPushButton* button;
        int id;
    };
    std::vector<Choice> choices;
    auto add = [&](QMessageBox::StandardButton standard, const std::string& text, int id) {
        QPushButton* button = box.addButton(standard);
        button->setText(qt_text(text));
        choices.push_back({button, id});
    };
    if (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) {
        add(QMessageBox::Yes, system_texts().yes, IDYES);
        add(QMessageBox::No, system_texts().no, IDNO);
        if (buttons == MB_YESNOCANCEL) add(QMessageBox::Cancel, system_texts().cancel, IDCANCEL);
    } else {
        add(QMessageBox::Ok, system_texts().ok, IDOK);
    }
    // The first button is the default unless the second is asked for; the close box and
    // Escape give the closed-box answer.
    const bool second = (request.flags & MB_DEFBUTTON2) != 0 && choices.size() > 1;
    box.setDefaultButton(choices[second ? 1 : 0].button);
    for (const Choice& choice : choices)
        if (choice.id == closed_box_answer(buttons)) box.setEscapeButton(choice.button);

    {
        const ReturnFocus back(box.parentWidget());
        box.exec();
    }
    for (const Choice& choice : choices)
        if (box.clickedButton() == choice.button) return choice.id;
    return closed_box_answer(buttons);
}

// ---- Save-file dialog ----

// A filter as Qt takes it: the text the user sees, then the patterns Qt matches in a last
// pair of parentheses, which the dialog hides. The text is the name as written, or the name
// with its patterns when it shows none; the patterns are written "*.txt;*.log" as on Windows,
// where "*.*" matches every file, also one without a dot.
QString name_filter(const FileFilter& filter) {
    QString shown = qt_text(filter.name);
    QString patterns = qt_text(filter.pattern);
    patterns.replace(';', ' ');
    if (!shown.contains('(')) shown += " (" + patterns + ")";
    QStringList matched = patterns.split(' ', Qt::SkipEmptyParts);
    for (QString& pattern : matched)
        if (pattern == "*.*") pattern = "*";
    return shown + " (" + matched.join(' ') + ")";
}

std::optional<SaveFileChoice> show_save_file(const SaveFileRequest& request) {
    if (!on_ui_thread()) return std::nullopt;
    QFileDialog dialog(TemplateDialog::widget_of(request.owner), qt_text(request.title));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The program asks its own question about an existing file (append or replace).
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    for (const FileFilter& filter : request.filters) filters << name_filter(filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        const bool known = request.selected_filter >= 0 && request.selected_filter < filters.size();
        dialog.selectNameFilter(filters[known ? request.selected_filter : 0]);
    }
    if (!request.initial_path.empty()) {
        const QFileInfo initial(qt_text(request.initial_path));
        dialog.setDirectory(initial.absolutePath());
        dialog.selectFile(initial.fileName());
    }
    const ReturnFocus back(dialog.parentWidget());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    SaveFileChoice choice;
    choice.path = dialog.selectedFiles().front().toStdString();
    // With the details hidden, Qt names the selected filter by its shown text.
    const QString selected = dialog.selectedNameFilter();
    qsizetype index = filters.indexOf(selected);
    for (qsizetype i = 0; index < 0 && i < filters.size(); ++i)
        if (filters[i].startsWith(selected + " (")) index = i;
    choice.filter_index = std::max(0, static_cast<int>(index));
    return choice;
}

// ---- Colour picker ----

QColor to_qcolor(std::uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

std::uint32_t to_bgr(const QColor& color) {
    const QColor rgb = color.toRgb();
    return static_cast<std::uint32_t>(rgb.red()) | static_cast<std::uint32_t>(rgb.green()) << 8 |
           static_cast<std::uint32_t>(rgb.blue()) << 16;
}

std::optional<std::uint32_t> show_color_picker(const ColorRequest& request) {
    if (!on_ui_thread()) return std::nullopt;
    // The custom colours are one set per application in Qt; they are loaded from the
    // request before the picker opens and taken back after, whatever the user answered.
    if (request.custom)
        for (int i = 0; i < static_cast<int>(request.custom->size()); ++i)
            QColorDialog::setCustomColor(i, to_qcolor((*request.custom)[i]));
    QColorDialog dialog(to_qcolor(request.initial), TemplateDialog::widget_of(request.owner));
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    bool confirmed = false;
    {
        const ReturnFocus back(dialog.parentWidget());
        confirmed = dialog.exec() == QDialog::Accepted;
    }
    if (request.custom)
        for (int i = 0; i < static_cast<int>(request.custom->size()); ++i)
            (*request.custom)[i] = to_bgr(QColorDialog::customColor(i));
    if (!confirmed) return std::nullopt;
    return to_bgr(dialog.selectedColor());
}

// ---- Help viewer ----

QString missing_file_note(const std::string& path) {
    return qt_text(system_texts().help_file_missing).arg(qt_text(path));
}

QString missing_topic_note(std::int32_t topic) { return qt_text(system_texts().help_topic_missing).arg(topic); }

QString empty_file_note(const std::string& path) {
    return qt_text(system_texts().help_file_empty).arg(qt_text(path));
}

QString topic_title(const HelpTopicText& topic) {
    return topic.title.empty() ? qt_text(system_texts().topic).arg(topic.number) : qt_text(topic.title);
}

// A line of topic text as HTML. An arrow "-->" with the words on either side stays on one
// line: a status text such as "Reading --> OK" must read as one. The spaces are kept by
// <nobr>, the arrow's own characters by word joiners, as a line may break after a hyphen.
QString line_html(const QString& line) {
    static const QRegularExpression arrow("(\\S*\\s*)--&gt;(\\s*\\S*)");
    QString html = line.toHtmlEscaped();
    html.replace(arrow, "<nobr>\\1-&#x2060;-&#x2060;&gt;\\2</nobr>");
    return html;
}

// The text of a topic as HTML: a paragraph a line, list items marked.
QString topic_html(const HelpTopicText& topic) {
    QString html = "<h3>" + topic_title(topic).toHtmlEscaped() + "</h3>";
    for (const QString& line : qt_text(topic.text).split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith("- "))
            html += "<p style=\"margin-left:12px\">&bull; " + line_html(line.mid(2)) + "</p>";
        else
            html += "<p>" + line_html(line) + "</p>";
    }
    return html;
}

// The contents window: the topics on the left, the text of the picked one on the right.
class HelpWindow : public QWidget {
public:
    HelpWindow() {
        setObjectName(HELP_WINDOW_NAME);
        setAttribute(Qt::WA_DeleteOnClose);
        auto* splitter = new QSplitter(this);
        topics_ = new QListWidget(splitter);
        text_ = new QTextBrowser(splitter);
        text_->setOpenLinks(false);
        splitter->setStretchFactor(1, 3);
        splitter->setSizes({210, 510});
        auto* column = new QVBoxLayout(this);
        column->addWidget(splitter);
        resize(720, 480);
        connect(topics_, &QListWidget::currentRowChanged, this, [this](int row) { show_row(row); });
    }

    void load(const std::string& path) {
        path_ = path;
        topics_->clear();
        file_ = load_help_file(path);
        if (!file_ || file_->topics.empty()) {
            text_->setPlainText(file_ ? empty_file_note(path) : missing_file_note(path));
            return;
        }
        for (const HelpTopicText& topic : file_->topics) topics_->addItem(topic_title(topic));
        // Topic 1 is the overview of the main window; it opens the contents.
        const auto& topics = file_->topics;
        const auto overview = std::find_if(topics.begin(), topics.end(), [](const HelpTopicText& t) { return t.number == 1; });
        topics_->setCurrentRow(overview == topics.end() ? 0 : static_cast<int>(overview - topics.begin()));
    }
    const std::string& path() const { return path_; }
    // Picks the topic with this number in the list, or tells that the file has none.
    void show_topic(std::int32_t number) {
        if (!file_) return;  // the note on the missing file stays
        const auto& topics = file_->topics;
        const auto found = std::find_if(topics.begin(), topics.end(), [&](const HelpTopicText& t) { return t.number == number; });
        if (found == topics.end()) {
            topics_->setCurrentRow(-1);
            text_->setPlainText(missing_topic_note(number));
            return;
        }
        const int row = static_cast<int>(found - topics.begin());
        if (topics_->currentRow() == row) show_row(row);
        else topics_->setCurrentRow(row);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) close();
        else QWidget::keyPressEvent(event);
    }

private:
    void show_row(int row) {
        if (!file_ || row < 0 || row >= static_cast<int>(file_->topics.size())) return;
        text_->setHtml(topic_html(file_->topics[static_cast<std::size_t>(row)]));
    }

    QListWidget* topics_ = nullptr;
    QTextBrowser* text_ = nullptr;
    std::optional<HelpFile> file_;
    std::string path_;
};

// A topic's text next to the control it explains; any click or key closes it.
class HelpPopup : public QFrame {
public:
    explicit HelpPopup(QWidget* owner) : QFrame(owner, Qt::Popup) {
        setObjectName(HELP_POPUP_NAME);
        setAttribute(Qt::WA_DeleteOnClose);
        setFrameShape(QFrame::Box);
        QPalette colors = palette();
        colors.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xE1));
        setPalette(colors);
        setAutoFillBackground(true);
        label_ = new QLabel(this);
        label_->setTextFormat(Qt::RichText);
        label_->setWordWrap(true);
        label_->setFixedWidth(320);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(8, 6, 8, 6);
        column->addWidget(label_);
    }
    void set_html(const QString& html) {
        label_->setText(html);
        adjustSize();
    }

protected:
    void mousePressEvent(QMouseEvent*) override { close(); }
    void keyPressEvent(QKeyEvent*) override { close(); }

private:
    QLabel* label_ = nullptr;
};

QPointer<HelpWindow> help_window;
QPointer<HelpPopup> help_popup;

// The help window is titled after the window that opened it, as the program's own help.
QString help_title(QWidget* owner) {
    const QString name = owner ? owner->window()->windowTitle() : QString();
    return name.isEmpty() ? qt_text(system_texts().help) : qt_text(system_texts().help_of).arg(name);
}

// A new help window opens centred on the window that asked for it, or on the screen.
void centre(QWidget* window, QWidget* owner) {
    QRect area;
    if (owner) area = owner->window()->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen()) area = screen->availableGeometry();
    if (area.isValid()) window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

void show_contents(WindowHandle owner_handle, const std::string& path, std::optional<std::int32_t> topic = {}) {
    QWidget* owner = TemplateDialog::widget_of(owner_handle);
    // A closed window only waits to be deleted: a new one takes its place.
    if (help_window && !help_window->isVisible()) help_window = nullptr;
    if (!help_window) {
        help_window = new HelpWindow;
        help_window->load(path);
        centre(help_window, owner);
    } else if (help_window->path() != path) {
        help_window->load(path);
    }
    if (topic) help_window->show_topic(*topic);
    help_window->setWindowTitle(help_title(owner));
    // Asked from a modal window, the help window would be blocked by it, and kept below it by
    // the window manager, unless it belongs to that window; it still outlives it.
    help_window->winId();
    if (QWindow* window = help_window->windowHandle())
        window->setTransientParent(owner ? owner->window()->windowHandle() : nullptr);
    help_window->show();
    help_window->raise();
    help_window->activateWindow();
}

// Below the mouse when it is over the owner (the control asked about is there), else at the
// owner's middle; kept on the owner's screen.
QPoint popup_place(QWidget* owner, QSize size) {
    QPoint place = QCursor::pos() + QPoint(8, 16);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (owner) {
        const QRect frame = owner->window()->frameGeometry();
        if (!frame.contains(QCursor::pos())) place = frame.center() - QPoint(size.width() / 2, 0);
        if (owner->screen()) screen = owner->screen();
    }
    if (screen) {
        const QRect area = screen->availableGeometry();
        place.setX(std::clamp(place.x(), area.left(), std::max(area.left(), area.right() - size.width())));
        place.setY(std::clamp(place.y(), area.top(), std::max(area.top(), area.bottom() - size.height())));
    }
    return place;
}

void show_context(WindowHandle owner_handle, const std::string& path, std::int32_t number) {
    QString html;
    const std::optional<HelpFile> file = load_help_file(path);
    if (!file) html = missing_file_note(path).toHtmlEscaped().replace('\n', "<br>");
    else if (const HelpTopicText* topic = find_help_topic(*file, number)) html = topic_html(*topic);
    else html = missing_topic_note(number).toHtmlEscaped();
    QWidget* owner = TemplateDialog::widget_of(owner_handle);
    // An open popup is reused, even for another owner: closing a popup makes Qt hand the
    // focus back a moment later, which would close a popup opened meanwhile.
    if (!help_popup || !help_popup->isVisible()) help_popup = new HelpPopup(owner);
    help_popup->set_html(html);
    help_popup->move(popup_place(owner, help_popup->size()));
    help_popup->show();
}

void show_help_viewer(const HelpRequest& request) {
    if (!on_ui_thread()) return;
    switch (request.kind) {
    case HelpRequest::CONTENTS: show_contents(request.owner, request.file); break;
    case HelpRequest::CONTEXT: show_context(request.owner, request.file, request.topic); break;
    case HelpRequest::TOPIC: show_contents(request.owner, request.file, request.topic); break;
    case HelpRequest::QUIT:
        if (help_popup) help_popup->close();
        if (help_window) help_window->close();
        break;
    }
}

}  // namespace

void install_qt_modal_handlers() {
    install_message_box_handler(show_message_box);
    install_save_file_handler(show_save_file);
    install_color_handler(show_color_picker);
    install_help_handler(show_help_viewer);
}
