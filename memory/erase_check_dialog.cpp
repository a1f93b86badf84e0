#include "memory/erase_check_dialog.h"

#include <QLabel>
#include <QProgressBar>
#include <algorithm>

#include "state/messages.h"

EraseCheckDialog::EraseCheckDialog(BackfillDriver& backfill, QWidget* owner)
    : TemplateDialog(erase_check_template(), owner), backfill_(backfill) {
    previous_audit_done_ = backfill_.audit_done;
    // The driver calls this from inside its own handling of an answer: the result is taken
    // up once that is over.
    backfill_.audit_done = [this](const MemoryAudit& audit) {
        QMetaObject::invokeMethod(this, [this, audit] { audited(audit); }, Qt::QueuedConnection);
    };
    follow_timer_.setInterval(100);
    connect(&follow_timer_, &QTimer::timeout, this, [this] { show_memory_progress(); });
}

EraseCheckDialog::~EraseCheckDialog() {
    if (stage_ == Stage::MEMORY) backfill_.cancel_audit();
    backfill_.audit_done = previous_audit_done_;
}

QProgressBar* EraseCheckDialog::progress() const { return item_as<QProgressBar>(ITEM_ERASE_CHECK_PROGRESS); }

void EraseCheckDialog::show_line(const std::string& line) {
    item_as<QLabel>(ITEM_DIALOG_STATUS)->setText(QString::fromStdString(line));
}

std::optional<MemoryAudit> EraseCheckDialog::check_memory() {
    checked_.reset();
    stage_ = Stage::MEMORY;
    backfill_.audit();
    show_memory_progress();
    follow_timer_.start();
    exec();
    follow_timer_.stop();
    if (stage_ == Stage::MEMORY) backfill_.cancel_audit();
    stage_ = Stage::IDLE;
    lookup_.reset();
    return checked_;
}

// The driver's own line: the pages of the comparison, or of a back-fill it waits for.
void EraseCheckDialog::show_memory_progress() {
    if (stage_ != Stage::MEMORY) return;
    const Backfill* walk = backfill_.current();
    const std::string& line = backfill_.line();
    if (line.empty() || !walk) {
        show_line(ERASE_CHECK_STARTING_TEXT);
        progress()->setRange(0, 0);
        return;
    }
    show_line(line);
    progress()->setRange(0, std::max(1, walk->pages_expected()));
    progress()->setValue(std::min(walk->pages_read(), progress()->maximum()));
}

void EraseCheckDialog::audited(const MemoryAudit& audit) {
    if (stage_ != Stage::MEMORY) return;
    follow_timer_.stop();
    audit_ = audit;
    if (!audit_.read) {
        checked_ = std::move(audit_);
        stage_ = Stage::IDLE;
        done(1);
        return;
    }
    stage_ = Stage::COMPARING;
    show_line(ERASE_CHECK_COMPARING_TEXT);
    progress()->setRange(0, 0);
    minutes_ = audit_.record_minutes;
    look_up();
}

void EraseCheckDialog::look_up() {
    lookup_ = std::make_unique<ArchiveLookup>(audit_.serial, minutes_, handle(), MSG_ARCHIVE_LOOKED_UP);
}

std::optional<bool> EraseCheckDialog::wait_until_archived(std::uint32_t serial, std::set<std::int64_t> minutes) {
    saved_.reset();
    stage_ = Stage::SAVING;
    audit_ = {};
    audit_.serial = serial;
    minutes_ = std::move(minutes);
    show_line(ERASE_CHECK_SAVING_TEXT);
    progress()->setRange(0, 0);
    save_clock_.start();
    look_up();
    // A read held by the disk ends the wait at the limit too.
    QTimer::singleShot(SAVE_CHECK_LIMIT_MS, this, [this] {
        if (stage_ != Stage::SAVING) return;
        saved_ = false;
        stage_ = Stage::IDLE;
        done(1);
    });
    exec();
    stage_ = Stage::IDLE;
    lookup_.reset();
    return saved_;
}

void EraseCheckDialog::compared() {
    if (!lookup_ || !lookup_->done()) return;
    const std::optional<std::set<std::int64_t>> lacking = lookup_->lacking();
    lookup_.reset();
    if (stage_ == Stage::COMPARING) {
        MemoryAudit audit = std::move(audit_);
        if (!lacking) {
            audit.read = false;
            audit.missing.clear();
        } else {
            std::erase_if(audit.missing, [&](const MinuteRow& row) { return lacking->count(row.minute) == 0; });
            // Records no year places are in no archive: they count as missing.
            backfill_.audit_compared(audit.missing.size() + static_cast<std::size_t>(audit.unplaced));
        }
        checked_ = std::move(audit);
        stage_ = Stage::IDLE;
        done(1);
    } else if (stage_ == Stage::SAVING) {
        if (lacking && lacking->empty()) {
            saved_ = true;
            stage_ = Stage::IDLE;
            done(1);
        } else if (save_clock_.elapsed() > SAVE_CHECK_LIMIT_MS) {
            saved_ = false;
            stage_ = Stage::IDLE;
            done(1);
        } else {
            // The archive's thread writes on its own time: read again shortly.
            QTimer::singleShot(100, this, [this] {
                if (stage_ == Stage::SAVING && !lookup_) look_up();
            });
        }
    }
}

std::int64_t EraseCheckDialog::message(const WindowMessage& m) {
    if (m.id == MSG_ARCHIVE_LOOKED_UP) compared();
    return 0;
}

void EraseCheckDialog::command(int id) {
    if (id == ITEM_CANCEL_BUTTON) close_requested();
}

// "Anuluj", Escape and the close box: the comparison given up, a read held by the disk left
// behind, and nothing erased.
void EraseCheckDialog::close_requested() {
    if (stage_ == Stage::MEMORY) backfill_.cancel_audit();
    stage_ = Stage::IDLE;
    follow_timer_.stop();
    lookup_.reset();
    done(0);
}
