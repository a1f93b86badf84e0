/*
 * Drives printing or saving one week. `start` asks which week and which output, through an
 * installed handler if one is set and the dialog otherwise. For PDF it also asks for the file path
 * before querying an `ArchiveWorker`, which is created on first use. The worker's answer is posted
 * back to this object's thread and handled by `answered`. Only one request is pending at a time: a
 * new `start` replaces it, and answers whose id no longer matches are dropped.
 */
#include "barograph/week_print.h"

#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <mutex>

#include "barograph/barograph_file.h"
#include "barograph/barograph_model.h"
#include "barograph/week_painter.h"
#include "platform/modal_choices.h"
#include "state/message_boxes.h"

namespace {

QString text_of(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Guards the handler that `installed()` keeps in a function-local static.
std::mutex handler_lock;
WeekChoiceHandler& installed() {
    static WeekChoiceHandler handler;
    return handler;
}

std::optional<WeekChoice> ask_in_dialog(const WeekChoiceRequest& request) {
    QDialog dialog(request.parent);
    dialog.setWindowTitle(text_of("Drukuj tydzień"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(text_of("Tydzień na jednym arkuszu, jak na bębnie barografu:")));
    auto* last = new QRadioButton(text_of("&Ostatnie 7 dni (do teraz)"));
    auto* ending = new QRadioButton(text_of("7 dni &kończących się dniem:"));
    last->setChecked(true);
    const SystemTime today = local_minute_fields(request.now);
    auto* date = new QDateEdit(QDate(today.year, today.month, today.day));
    date->setCalendarPopup(true);
    date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // The date cannot pass today, so a chosen week never ends in the future. The field stays
    // disabled until the second option is checked.
    date->setMaximumDate(date->date());
    date->setEnabled(false);
    QObject::connect(ending, &QRadioButton::toggled, date, &QDateEdit::setEnabled);
    layout->addWidget(last);
    layout->addWidget(ending);
    layout->addWidget(date);
    auto* buttons = new QDialogButtonBox;
    auto* print = buttons->addButton(text_of("&Drukuj…"), QDialogButtonBox::AcceptRole);
    auto* pdf = buttons->addButton(text_of("Zapisz &PDF…"), QDialogButtonBox::AcceptRole);
    buttons->addButton(text_of("Anuluj"), QDialogButtonBox::RejectRole);
    print->setDefault(true);
    WeekChoice choice;
    // Both output buttons accept the dialog; the one pressed records its output before `exec`
    // returns.
    QObject::connect(print, &QPushButton::clicked, &dialog, [&] { choice.output = WeekChoice::PRINTER; });
    QObject::connect(pdf, &QPushButton::clicked, &dialog, [&] { choice.output = WeekChoice::PDF; });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    if (ending->isChecked()) {
        // The chosen day goes through `week_end_of_date` as text; a day it refuses ends the
        // request as if it were cancelled.
        choice.end = week_end_of_date(date->date().toString(QStringLiteral("yyyy-MM-dd")).toStdString());
        if (!choice.end) return std::nullopt;
    }
    return choice;
}

// The handler is copied under the lock and called outside it, so a handler may run long or install
// another without deadlock.
std::optional<WeekChoice> choose_week(const WeekChoiceRequest& request) {
    WeekChoiceHandler handler;
    {
        std::lock_guard lock(handler_lock);
        handler = installed();
    }
    return handler ? handler(request) : ask_in_dialog(request);
}

}  // namespace

// Returns the previous handler so a caller can restore it; installing an empty one brings back the
// dialog.
WeekChoiceHandler install_week_choice_handler(WeekChoiceHandler handler) {
    std::lock_guard lock(handler_lock);
    std::swap(installed(), handler);
    return handler;
}

WeekPrint::WeekPrint(OpenArchive open, QWidget& owner, WindowHandle handle) : open_(std::move(open)), owner_(owner), handle_(handle) {}

WeekPrint::~WeekPrint() = default;

void WeekPrint::start(std::uint32_t serial, std::optional<int> height_m, WeekQuantity quantity, std::int64_t now) {
    const auto choice = choose_week({handle_, &owner_, now});
    if (!choice) return;
    // Without a chosen end, the week ends at `now + 1`, so the current minute is the last one
    // included.
    Pending pending{next_id_++, serial, height_m, quantity, choice->end.value_or(now + 1), choice->output, {}};
    if (pending.output == WeekChoice::PDF) {
        // Named before the reading, so the answer goes straight to its file.
        const WeekChart named = week_chart(serial, {}, pending.end, quantity, height_m);
        const auto file = choose_save_file({handle_, "Zapisz tydzień jako PDF", {{"Dokument PDF (*.pdf)", "*.pdf"}},
                                            week_file_name(named), 0});
        if (!file) return;
        pending.path = file->path;
    }
    if (!worker_)
        worker_ = std::make_unique<ArchiveWorker>(open_, [this](ArchiveAnswer answer) {
            QMetaObject::invokeMethod(this, [this, answer = std::move(answer)]() mutable { answered(std::move(answer)); },
                                      Qt::QueuedConnection);
        });
    ArchiveQuery query;
    query.id = pending.id;
    query.serial = serial;
    query.now = now;
    query.first = pending.end - WEEK_MINUTES;
    query.last = pending.end;
    // Replaces any earlier request, whose late answer then fails the id check in `answered`.
    pending_ = std::move(pending);
    worker_->ask(query);
}

void WeekPrint::answered(ArchiveAnswer answer) {
    // Stale or unexpected answers are ignored.
    if (!pending_ || answer.id != pending_->id) return;
    // The request is taken out before any message box or print dialog, so a new `start` meanwhile
    // cannot be dropped by this one.
    const Pending pending = std::move(*pending_);
    pending_.reset();
    // No rows means one message. A missing archive is reported first, then a read problem, and
    // otherwise the week simply has no minutes for this instrument.
    if (answer.rows.empty()) {
        const std::string text = answer.missing             ? std::string("Archiwum pomiarów jeszcze nie istnieje.")
                                 : !answer.problem.empty() ? "Archiwum nie daje się odczytać: " + answer.problem
                                                           : "W wybranym tygodniu archiwum nie ma pomiarów przyrządu nr " +
                                                                 std::to_string(pending.serial) + ".";
        program_message_box(handle_, text, MB_OK | MB_ICONINFORMATION);
        return;
    }
    const WeekChart chart = week_chart(pending.serial, answer.rows, pending.end, pending.quantity, pending.height_m);
    if (pending.output == WeekChoice::PDF) {
        const QByteArray bytes = week_chart_pdf(chart);
        save_barograph_file(pending.path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), handle_);
        return;
    }
    // Printed landscape at high resolution, and only when the user accepts the print dialog.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setDocName(text_of(chart.title));
    QPrintDialog dialog(&printer, &owner_);
    dialog.setWindowTitle(text_of("Drukuj tydzień"));
    if (dialog.exec() != QDialog::Accepted) return;
    QPainter painter(&printer);
    paint_week_chart(painter, QRectF(0, 0, printer.width(), printer.height()), chart);
}
