#include "memory/backfill_driver.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "archive/archive_reader.h"
#include "archive/archive_writer.h"
#include "link/command_protocol.h"
#include "state/job_words.h"
#include "state/messages.h"
#include "platform/civil_time.h"
#include "state/requests.h"

namespace {
// Cycles after which an answer that never came is taken as lost.
constexpr int CYCLES_BEFORE_ASKING_AGAIN = 20;
// A page that failed this often is passed over, its minutes named as a gap: asked again at
// each identification, one bad page would keep the link going down for good.
constexpr int PAGE_ATTEMPTS = 2;
// After a survey that failed, the next of the same instrument waits this long, twice as long
// after each further failure up to the longest.
constexpr std::chrono::steady_clock::duration FIRST_SURVEY_PAUSE = std::chrono::minutes(1);
constexpr std::chrono::steady_clock::duration LONGEST_SURVEY_PAUSE = std::chrono::minutes(30);
// The instrument's status has eight bits; above them are the program's own (no status yet).
constexpr std::uint32_t INSTRUMENT_STATUS_BITS = 0xFF;

// The clock has no year, so 29 February is a time; month and day are kept within the ranges
// the calendar types hold before asking them.
bool clock_is_a_time(const SystemTime& t) {
    using namespace std::chrono;
    return t.month <= 12 && t.day <= 31 && month_day{month{t.month}, day{t.day}}.ok() && t.hour < 24 && t.minute < 60 &&
           t.second < 60;
}
}  // namespace

BackfillDriver::BackfillDriver(AppState& state, WindowHandle window, ArchiveOpener open_archive)
    : state_(state), window_(window),
      archive_reads_(window, MSG_BACKFILL_ARCHIVE_READ, open_archive ? std::move(open_archive) : open_archive_reader) {}

BackfillDriver::~BackfillDriver() {
    if (awaiting_) withdraw_background_request(state_, awaiting_ticket_);
}

std::string BackfillDriver::forecast() const {
    if (!survey_) return {};
    std::string text = memory_forecast_text(*survey_);
    if (!archived_.empty()) text += " " + archived_;
    return text;
}

std::string BackfillDriver::progress_line() const {
    const int read = backfill_->pages_read(), expected = backfill_->pages_expected();
    return mode_ == Mode::AUDIT ? audit_progress_text(read, expected) : backfill_progress_text(read, expected);
}

void BackfillDriver::set_line(std::string line) {
    line_ = std::move(line);
    if (line_changed) line_changed(line_);
}

void BackfillDriver::identified(std::optional<std::uint32_t> serial) {
    if (phase_ != Phase::IDLE) end(true);
    if (!serial) return;
    // Another instrument's memory is not this one's: nothing of it stays shown.
    if (instrument_ != serial) {
        survey_.reset();
        archived_.clear();
        line_.clear();
    }
    serial_ = *serial;
    identified_minute_ = utc_minute_of_s(std::time(nullptr));
    instrument_ = serial_;
    if (resume_serial_ != serial_) {
        resume_serial_.reset();
        resume_floor_.reset();
    }
    if (pages_serial_ != serial_) {
        pages_serial_ = serial_;
        page_failures_.clear();
    }
    if (survey_failed_serial_ != serial_) {
        survey_failed_serial_.reset();
        survey_pause_ = {};
    }
    start(Mode::BACKFILL);
}

void BackfillDriver::start(Mode mode) {
    mode_ = mode;
    audit_wanted_ = false;
    audit_missing_.clear();
    phase_ = Phase::SURVEY;
    try_place();
}

void BackfillDriver::memory_changed() {
    survey_.reset();
    archived_.clear();
    set_line(line_);
    // A survey on its way or a walk under way reads the memory as it is now anyway.
    if (phase_ == Phase::IDLE && instrument_) start(Mode::BACKFILL);
}

void BackfillDriver::audit() {
    // A back-fill that waits to ask for its survey (for a status, or a pause after a failed
    // one) gives way at once.
    if (phase_ != Phase::IDLE && !(phase_ == Phase::SURVEY && !awaiting_)) {
        audit_wanted_ = true;  // after the back-fill that runs
        return;
    }
    start(Mode::AUDIT);
}

void BackfillDriver::cancel_audit() {
    audit_wanted_ = false;
    if (mode_ != Mode::AUDIT) return;
    if (awaiting_) withdraw_background_request(state_, awaiting_ticket_);
    awaiting_ = false;  // its answer, if it comes, is taken and changes nothing
    phase_ = Phase::IDLE;
    mode_ = Mode::BACKFILL;
    audit_missing_.clear();
    set_line("");
}

void BackfillDriver::audit_compared(std::size_t missing) {
    archived_ = missing == 0 ? "Wszystkie zapisy pamięci są w archiwum."
                             : "W archiwum brak " + std::to_string(missing) + " zapisów pamięci.";
}

void BackfillDriver::hold(bool on) {
    held_ = on;
    if (!held_) try_place();
}

void BackfillDriver::cycle_done() {
    if (awaiting_ && ++cycles_waiting_ > CYCLES_BEFORE_ASKING_AGAIN) {
        const PendingRequest pending = pending_background_request(state_);
        if (pending.ticket != awaiting_ticket_ || pending.code == 0) awaiting_ = false;
    }
    try_place();
}

bool BackfillDriver::survey_may_start() {
    // Before an erase the user waits for the comparison: it is asked at once.
    if (mode_ == Mode::AUDIT) return true;
    std::uint32_t status;
    {
        std::lock_guard lock(state_.lock);
        status = state_.device_status;
    }
    if (status > INSTRUMENT_STATUS_BITS) return false;  // asked once a cycle has read the status
    if ((status & STATUS_NO_MEMORY) != 0) {
        // An instrument without a logging memory has nothing to fill the archive from.
        phase_ = Phase::IDLE;
        if (audit_wanted_) start(Mode::AUDIT);
        return false;
    }
    return survey_failed_serial_ != serial_ || std::chrono::steady_clock::now() >= survey_retry_at_;
}

void BackfillDriver::try_place() {
    if (phase_ == Phase::IDLE || phase_ == Phase::ARCHIVE || held_ || awaiting_) return;
    std::uint32_t code = request_code_for(JOB_MEMORY_SURVEY);
    if (phase_ == Phase::SURVEY && !survey_may_start()) return;
    if (phase_ == Phase::PAGES) {
        std::optional<int> page = backfill_->next_page();
        // The pages that failed twice already are passed over at once.
        while (page && mode_ == Mode::BACKFILL && page_failures_[*page] >= PAGE_ATTEMPTS) {
            if (!archive_memory_rows(serial_, backfill_->skip_page())) return end(true);
            page = backfill_->next_page();
        }
        if (!page) return end(false);
        code = request_code_for(JOB_READ_MEMORY_PAGE, static_cast<std::uint16_t>(*page));
        awaiting_page_ = *page;
    }
    // The background slot: a window's request always runs first.
    awaiting_ticket_ = place_background_request(state_, code, window_);
    awaiting_ = true;
    awaiting_code_ = code;
    cycles_waiting_ = 0;
}

bool BackfillDriver::answer(const WindowMessage& message) {
    if (message.id == MSG_BACKFILL_ARCHIVE_READ) {
        archive_read(message.wparam);
        return true;
    }
    if (message.id != MSG_MEMORY_SURVEY && message.id != MSG_MEMORY_PAGE) return false;
    // A late answer of a request given up on, or of a back-fill ended, changes nothing.
    if (!awaiting_) return true;
    const bool survey = decode_job_request(awaiting_code_).job == JOB_MEMORY_SURVEY;
    if (survey != (message.id == MSG_MEMORY_SURVEY)) return true;
    awaiting_ = false;
    if (survey) surveyed(message.wparam == 1);
    else page_arrived(page_answer_ok({message.wparam, message.lparam}));
    return true;
}

void BackfillDriver::surveyed(bool ok) {
    if (!ok && mode_ == Mode::BACKFILL) {
        // Asked again only after a pause, however often the instrument is identified again.
        survey_pause_ = std::min(survey_pause_ == std::chrono::steady_clock::duration{} ? FIRST_SURVEY_PAUSE
                                                                                        : 2 * survey_pause_,
                                 LONGEST_SURVEY_PAUSE);
        survey_failed_serial_ = serial_;
        survey_retry_at_ = std::chrono::steady_clock::now() + survey_pause_;
        if (audit_wanted_) start(Mode::AUDIT);
        return;
    }
    if (!ok) return end(true);
    survey_failed_serial_.reset();
    survey_pause_ = {};
    const bool audit = mode_ == Mode::AUDIT;
    MemorySurvey survey;
    {
        std::lock_guard lock(state_.lock);
        survey = state_.memory_survey;
    }
    survey_ = survey;
    archived_.clear();
    // The forecast is new even when no page follows (recording off, an empty memory).
    if (line_changed) line_changed(line_);
    const bool wrapped = (survey.state & MEMORY_WRAPPED) != 0;
    const MemoryInfo info = memory_info_from(survey.write_position, wrapped, MEMORY_RECORDS);
    // A memory that does not record holds nothing the outage left out; an instrument whose
    // clock is no time gives its records no time either.
    const std::string path = running_archive_path();
    if (audit && info.record_count == 0) {
        phase_ = Phase::IDLE;
        mode_ = Mode::BACKFILL;
        if (audit_done) audit_done({true, serial_, {}, {}});
        return;
    }
    if ((!audit && (survey.state & RECORDING_ON) == 0) || info.record_count == 0 ||
        !clock_is_a_time(survey.instrument_time) || path.empty()) {
        phase_ = Phase::IDLE;
        mode_ = Mode::BACKFILL;
        if (audit) {
            if (audit_done) audit_done({false, serial_, {}, {}});
        } else if (audit_wanted_) {
            start(Mode::AUDIT);
        }
        return;
    }
    BackfillStart start;
    start.serial = serial_;
    start.record_count = std::min(info.record_count, MEMORY_RECORDS);
    start.oldest_position = std::min(info.oldest_position, MEMORY_RECORDS - 1);
    start.interval_minutes = std::max<int>(1, survey.interval);
    start.instrument_time = survey.instrument_time;
    start.computer_time = survey.computer_time;
    start.now_utc_s = survey.utc_s;
    start.whole_memory = audit;
    // The archive's minutes over the memory's span, a day either side for the clocks' offset,
    // read on the worker; the pages follow its answer.
    const std::int64_t now_minute = utc_minute_of_s(survey.utc_s);
    const std::int64_t span = std::int64_t{start.record_count + 1} * start.interval_minutes + 2 * 1440;
    // An audit hands every record over; whoever asked compares them with the archive, off
    // this thread.
    if (audit) return walk(std::move(start));
    archive_start_ = std::move(start);
    phase_ = Phase::ARCHIVE;
    archive_ticket_ = archive_reads_.ask(path, serial_, now_minute - span, now_minute + 1441);
}

void BackfillDriver::archive_read(std::uint64_t ticket) {
    // The answer of a question given up on (the link lost, another instrument) changes nothing.
    if (phase_ != Phase::ARCHIVE || ticket != archive_ticket_) return;
    std::optional<BackfillArchiveFacts> facts = archive_reads_.take(ticket);
    if (!facts) return;
    BackfillStart start = std::move(archive_start_);
    start.held_minutes = std::move(facts->held_minutes);
    // The walk goes down to the lowest of: the floor a back-fill cut short set out to reach
    // (kept in the archive, or by this run), and the archive's newest minute from before this
    // identification (the end of the outage's gap; minutes polled since came after it). With
    // none of them the whole memory is walked: 0 lies below every record.
    std::optional<std::int64_t> floor = facts->floor;
    if (resume_floor_) floor = std::min(floor.value_or(*resume_floor_), *resume_floor_);
    const auto before = std::lower_bound(start.held_minutes.begin(), start.held_minutes.end(), identified_minute_);
    const std::int64_t gap_floor = before == start.held_minutes.begin() ? 0 : *std::prev(before);
    start.floor = std::min(floor.value_or(gap_floor), gap_floor);
    // Kept in the archive before any of the walk's rows, so that an end of the program
    // part-way leaves the next run the way down to it.
    if (mode_ == Mode::BACKFILL) archive_backfill_floor(serial_, start.floor);
    walk(std::move(start));
}

void BackfillDriver::walk(BackfillStart start) {
    backfill_ = std::make_unique<Backfill>(std::move(start));
    phase_ = Phase::PAGES;
    set_line(progress_line());
    try_place();
}

void BackfillDriver::page_arrived(bool ok) {
    if (!ok) {
        // Asked once more; a page that fails again is passed over as a gap. Before an erase a
        // page not read leaves the comparison undone.
        if (++page_failures_[awaiting_page_] < PAGE_ATTEMPTS) return try_place();
        if (mode_ == Mode::AUDIT) return end(true);
        if (!archive_memory_rows(serial_, backfill_->skip_page())) return end(true);
        if (backfill_->finished()) return end(false);
        set_line(progress_line());
        return try_place();
    }
    page_failures_.erase(awaiting_page_);
    // The page job wrote the page before it posted this answer; nothing writes it until the
    // next page request, which is placed below.
    const std::vector<MinuteRow> rows = backfill_->take_page(page_bytes(state_.memory_page));
    // What an audit finds stays out of the archive until the user says to save it.
    if (mode_ == Mode::AUDIT) audit_missing_.insert(audit_missing_.end(), rows.begin(), rows.end());
    else if (!archive_memory_rows(serial_, rows)) return end(true);
    if (backfill_->finished()) return end(false);
    set_line(progress_line());
    try_place();
}

void BackfillDriver::end(bool cut_short) {
    if (awaiting_) withdraw_background_request(state_, awaiting_ticket_);
    awaiting_ = false;
    const bool had_pages = phase_ == Phase::PAGES && backfill_;
    phase_ = Phase::IDLE;
    if (mode_ == Mode::AUDIT) {
        mode_ = Mode::BACKFILL;
        MemoryAudit audit{!cut_short && had_pages, serial_, std::move(audit_missing_), {}, 0};
        if (had_pages) {
            audit.record_minutes = backfill_->record_minutes();
            audit.unplaced = backfill_->records_unplaced();
        }
        set_line("");
        if (audit_done) audit_done(audit);
        return;
    }
    const bool audit_next = audit_wanted_;
    audit_wanted_ = false;
    // An erase waiting for this back-fill learns that the memory could not be compared.
    if (audit_next && cut_short && audit_done) audit_done({false, serial_, {}, {}});
    if (!had_pages) {
        if (audit_next && !cut_short) start(Mode::AUDIT);
        return;
    }
    if (cut_short) {
        resume_serial_ = serial_;
        resume_floor_ = backfill_->floor();
    } else {
        resume_serial_.reset();
        resume_floor_.reset();
        archive_backfill_floor(serial_, std::nullopt);
    }
    // A whole back-fill leaves in the archive every record back to where the archive began
    // to hold them; older ones it does not compare.
    archived_ = cut_short || !backfill_->unread().empty() ? "Nie wszystkie zapisy pamięci są w archiwum."
                                                          : "Zapisy pamięci z przerwy są w archiwum.";
    set_line(backfill_end_text(*backfill_, cut_short));
    if (audit_next && !cut_short) start(Mode::AUDIT);
}
