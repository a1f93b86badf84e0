#include "memory/memory_readout_dialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QTreeView>
#include <algorithm>
#include <mutex>

#include "archive/archive_writer.h"
#include "memory/memory_export.h"
#include "memory/memory_list_model.h"
#include "memory/memory_views.h"
#include "platform/modal_choices.h"
#include "state/message_boxes.h"
#include "state/messages.h"
#include "state/requests.h"

namespace {
constexpr int HELP_TOPIC_MEMORY = 140;

bool put_on_clipboard(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    const QString value = QString::fromStdString(text);
    clipboard->setText(value);
    return clipboard->text() == value;
}
}  // namespace

MemoryReadoutDialog::MemoryReadoutDialog(AppState& state, QWidget* owner)
    : TemplateDialog(memory_readout_template(), owner), state_(state) {
    // A table of thousands of rows: the window may be resized and maximised, and the size
    // its table gives it is the smallest.
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    QWidget::layout()->setSizeConstraint(QLayout::SetMinimumSize);
    client()->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    build_list();
    progress()->hide();
    item(ITEM_MEMORY_SAVE)->setEnabled(false);
    item(ITEM_MEMORY_COPY)->setEnabled(false);
    {
        std::lock_guard lock(state_.lock);
        serial_ = state_.instrument_serial;
    }
    place_request(state_, request_code_for(JOB_MEMORY_INFO, 0), handle());
}

QTreeView* MemoryReadoutDialog::list() const { return item_as<QTreeView>(ITEM_MEMORY_LIST); }
QProgressBar* MemoryReadoutDialog::progress() const { return item_as<QProgressBar>(ITEM_MEMORY_PROGRESS); }

void MemoryReadoutDialog::build_list() {
    model_ = new MemoryListModel(this);
    QTreeView* view = list();
    view->setModel(model_);
    view->setIconSize(QSize(16, 16));
    // Column widths are in the system font's base units, not the dialog's.
    const int base_unit = system_base_unit_x();
    for (int column = 0; column < MEMORY_COLUMNS; ++column)
        view->header()->resizeSection(column, base_unit * MemoryListModel::column_width_units(column) / 4);
    // A column that cannot show its cells whole grows, judged by the rows in view only.
    view->header()->setResizeContentsPrecision(0);
    view->setEnabled(false);
    // A click on any column's header inverts the selection: with nothing selected, all rows.
    connect(view->header(), &QHeaderView::sectionClicked, this, [this] { invert_selection(); });
}

// The list takes the room a larger window gives; the status line and the buttons stay below
// it, the buttons spread over the width as the table sets them.
void MemoryReadoutDialog::place_controls() {
    const QSize smallest = to_pixels(0, 0, layout().width, layout().height).size();
    const int wider = std::max(0, client()->width() - smallest.width());
    const int taller = std::max(0, client()->height() - smallest.height());
    const auto is_button = [](const ControlTemplate& c) {
        return c.kind == ControlKind::PUSH_BUTTON || c.kind == ControlKind::DEFAULT_BUTTON;
    };
    const auto& controls = layout().controls;
    const int gaps = std::max(1, static_cast<int>(std::count_if(controls.begin(), controls.end(), is_button)) - 1);
    int button = 0;
    for (const ControlTemplate& control : controls) {
        QWidget* widget = item(control.id);
        if (!widget) continue;
        QRect place = to_pixels(control.x, control.y, control.width, control.height);
        if (control.kind == ControlKind::LIST_VIEW) place.adjust(0, 0, wider, taller);
        else if (is_button(control)) place.translate(wider * button++ / gaps, taller);
        else place.adjust(0, taller, wider, taller);
        widget->setGeometry(place);
    }
}

bool MemoryReadoutDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == client() && event->type() == QEvent::Resize) place_controls();
    // Ctrl+C in the table copies the selected rows as "Kopiuj" does.
    if (watched == list() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        if (item(ITEM_MEMORY_COPY)->isEnabled()) export_selection(false);
        return true;
    }
    return TemplateDialog::eventFilter(watched, event);
}

std::int64_t MemoryReadoutDialog::message(const WindowMessage& m) {
    if (closed_) return 0;  // an answer that arrives after closing goes nowhere
    switch (m.id) {
    case MSG_MEMORY_INFO: {
        const ReadoutStep step = readout_memory_info(readout_, m.wparam, m.lparam);
        if (step.kind == ReadoutStep::ASK) show_progress();
        follow(step);
        break;
    }
    case MSG_MEMORY_PAGE:
        if (readout_.stage != ReadoutStage::READING_PAGES) break;
        progress()->setValue(progress()->value() + 1);
        // The communication thread wrote the page before it posted this answer, and writes
        // no other until the next page is asked for.
        follow(readout_page(readout_, m.wparam, m.lparam, state_.memory_page));
        break;
    case MSG_MEMORY_INFO_AFTER_READ: {
        // The years of the table's rows count back from this moment.
        const SystemTime now = local_time_now();
        const ReadoutStep step = readout_complete(readout_, m.wparam, m.lparam, now);
        if (step.kind != ReadoutStep::NOTHING) cancel_request(state_);
        if (step.kind == ReadoutStep::COMPLETE) archive_table();
        follow(step);
        break;
    }
    default: break;
    }
    return 0;
}

void MemoryReadoutDialog::archive_table() {
    std::optional<std::uint32_t> serial;
    MemorySurvey clocks;
    {
        std::lock_guard lock(state_.lock);
        serial = state_.instrument_serial;
        clocks = state_.readout_clocks;
    }
    // The records are filed by the clocks the memory info measured; with none measured (no
    // info of this run agreed) there is nothing to file them by.
    if (!serial || serial != serial_ || clocks.computer_time.month == 0) return;
    // The archive's thread merges them; this one only hands them over.
    archive_memory_rows(*serial, readout_minute_rows(readout_.rows, clocks));
}

void MemoryReadoutDialog::follow(const ReadoutStep& step) {
    switch (step.kind) {
    case ReadoutStep::NOTHING: break;
    case ReadoutStep::ASK: place_request(state_, step.request, handle()); break;
    case ReadoutStep::FINISH: windows().post_message(handle(), {MSG_MEMORY_INFO_AFTER_READ, 1, step.info, {}}); break;
    case ReadoutStep::COMPLETE:
        show_table();
        if (readout_.end == ReadoutEnd::INTERRUPTED)
            program_message_box(handle(), readout_interrupted_text(readout_), MB_OK | MB_ICONWARNING);
        break;
    case ReadoutStep::OUT_OF_MEMORY:
        program_message_box(handle(), "Zabrakło pamięci na wykonanie tej operacji!", MB_OK | MB_ICONERROR);
        break;
    }
}

void MemoryReadoutDialog::show_progress() {
    progress()->setRange(0, readout_.last_page + 1);
    progress()->setValue(0);
    progress()->show();
    item(ITEM_DIALOG_STATUS)->hide();
}

void MemoryReadoutDialog::show_table() {
    model_->show_rows(&readout_.rows);
    list()->setEnabled(true);
    // The locale's dates and times, or the mark beside the number, may not fit the set widths.
    QAbstractItemView* view = list();
    QHeaderView* header = list()->header();
    for (int column = 0; column < MEMORY_COLUMNS; ++column)
        header->resizeSection(column, std::max(header->sectionSize(column), view->sizeHintForColumn(column)));
    // A final info refused for the clocks has said so on the status line, as the first one does.
    QLabel* status = item_as<QLabel>(ITEM_DIALOG_STATUS);
    const bool clocks_apart = status->text() == SYNC_CLOCKS_FIRST_TEXT;
    status->setText(QString::fromStdString(readout_status_text(readout_, clocks_apart)));
    item(ITEM_DIALOG_STATUS)->show();
    progress()->hide();
    item(ITEM_MEMORY_SAVE)->setEnabled(true);
    item(ITEM_MEMORY_COPY)->setEnabled(true);
}

void MemoryReadoutDialog::invert_selection() {
    const int rows = model_->rowCount();
    if (rows == 0) return;
    const QItemSelection all(model_->index(0, 0), model_->index(rows - 1, MEMORY_COLUMNS - 1));
    list()->selectionModel()->select(all, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
    list()->viewport()->update();
}

void MemoryReadoutDialog::export_selection(bool to_file) {
    std::vector<std::size_t> selected;
    for (const QModelIndex& row : list()->selectionModel()->selectedRows())
        selected.push_back(static_cast<std::size_t>(row.row()));
    std::sort(selected.begin(), selected.end());
    LogFormat log_format;
    {
        std::lock_guard lock(state_.lock);
        log_format = state_.log_format;
    }
    export_memory_rows(handle(), readout_.rows, selected, log_format, to_file, put_on_clipboard);
    list()->setFocus();
}

void MemoryReadoutDialog::command(int id) {
    switch (id) {
    case ITEM_MEMORY_SAVE: export_selection(true); break;
    case ITEM_MEMORY_COPY: export_selection(false); break;
    case ITEM_MEMORY_HELP:
        show_help({HelpRequest::TOPIC, handle(), help_file_path(), HELP_TOPIC_MEMORY});
        break;
    case ITEM_MEMORY_CLOSE: close_requested(); break;
    default: break;
    }
}

void MemoryReadoutDialog::close_requested() {
    // Withdraws the pending request: a job still running answers nobody. Escape comes here
    // too, and a second time (the close box after Escape) changes nothing.
    if (closed_) return;
    closed_ = true;
    cancel_request(state_);
    done(0);
    model_->show_rows(nullptr);
    readout_ = {};
}

int run_memory_readout_dialog(AppState& state, QWidget* owner) {
    MemoryReadoutDialog dialog(state, owner);
    dialog.exec();
    return 0;
}
