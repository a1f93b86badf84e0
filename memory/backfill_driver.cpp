#include "memory/backfill_driver.h"

#include <algorithm>
#include <chrono>

#include "archive/archive_reader.h"
#include "archive/archive_writer.h"
#include "link/command_protocol.h"
#include "state/job_words.h"
#include "state/messages.h"
#include "state/requests.h"

namespace {
// Cycles after which an answer that never came is taken as lost: another request took the
// slot before back-fill's ran (a menu command places its own at once).
constexpr int CYCLES_BEFORE_ASKING_AGAIN = 20;

// The clock has no year, so 29 February is a time; month and day are kept within the ranges
// the calendar types hold before asking them.
bool clock_is_a_time(const SystemTime& t) {
    using namespace std::chrono;
    return t.month <= 12 && t.day <= 31 && month_day{month{t.month}, day{t.day}}.ok() && t.hour < 24 && t.minute < 60 &&
           t.second < 60;
}
}  // namespace

std::size_t minutes_missing_from_archive(std::uint32_t serial, const std::set<std::int64_t>& minutes) {
    if (minutes.empty()) return 0;
    const std::string path = running_archive_path();
    if (path.empty()) return minutes.size();
    const auto reader = open_archive_reader(path);
    if (!reader) return minutes.size();
    std::set<std::int64_t> held;
    for (const MinuteRow& row : reader->rows(serial, *minutes.begin(), *minutes.rbegin() + 1)) held.insert(row.minute);
    if (!reader->problem().empty()) return minutes.size();
    std::size_t missing = 0;
    for (const std::int64_t minute : minutes) missing += held.count(minute) == 0;
    return missing;
}

BackfillDriver::BackfillDriver(AppState& state, WindowHandle window) : state_(state), window_(window) {}

BackfillDriver::~BackfillDriver() {
    if (awaiting_) withdraw_request(state_, awaiting_code_);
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
    instrument_ = serial_;
    if (resume_serial_ != serial_) {
        resume_serial_.reset();
        resume_below_.reset();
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
    if (phase_ != Phase::IDLE) {
        audit_wanted_ = true;  // after the back-fill that runs
        return;
    }
    start(Mode::AUDIT);
}

void BackfillDriver::hold(bool on) {
    held_ = on;
    if (!held_) try_place();
}

void BackfillDriver::cycle_done() {
    if (awaiting_ && ++cycles_waiting_ > CYCLES_BEFORE_ASKING_AGAIN && pending_request(state_).code != awaiting_code_)
        awaiting_ = false;
    try_place();
}

void BackfillDriver::try_place() {
    if (phase_ == Phase::IDLE || held_ || awaiting_) return;
    std::uint32_t code = request_code_for(JOB_MEMORY_SURVEY);
    if (phase_ == Phase::PAGES) {
        const std::optional<int> page = backfill_->next_page();
        if (!page) return;
        code = request_code_for(JOB_READ_MEMORY_PAGE, static_cast<std::uint16_t>(*page));
    }
    // One request at a time: a request of someone else's is left to run first.
    if (pending_request(state_).code != 0) return;
    place_request(state_, code, window_);
    awaiting_ = true;
    awaiting_code_ = code;
    cycles_waiting_ = 0;
}

bool BackfillDriver::answer(const WindowMessage& message) {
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
    if (!ok) return end(true);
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
    start.resume_below = resume_below_;
    start.whole_memory = audit;
    // The archive's minutes over the memory's span, a day either side for the clocks' offset.
    const std::int64_t now_minute = survey.utc_s / 60;
    const std::int64_t span = std::int64_t{start.record_count + 1} * start.interval_minutes + 2 * 1440;
    if (auto reader = open_archive_reader(path))
        for (const MinuteRow& row : reader->rows(serial_, now_minute - span, now_minute + 1441))
            start.held_minutes.push_back(row.minute);
    backfill_ = std::make_unique<Backfill>(std::move(start));
    phase_ = Phase::PAGES;
    set_line(progress_line());
    try_place();
}

void BackfillDriver::page_arrived(bool ok) {
    if (!ok) return end(true);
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
    if (awaiting_) withdraw_request(state_, awaiting_code_);
    awaiting_ = false;
    const bool had_pages = phase_ == Phase::PAGES && backfill_;
    phase_ = Phase::IDLE;
    if (mode_ == Mode::AUDIT) {
        mode_ = Mode::BACKFILL;
        MemoryAudit audit{!cut_short && had_pages, serial_, std::move(audit_missing_), {}};
        if (had_pages) audit.record_minutes = backfill_->record_minutes();
        if (audit.read)
            archived_ = audit.missing.empty() ? "Wszystkie zapisy pamięci są w archiwum."
                                              : "W archiwum brak " + std::to_string(audit.missing.size()) +
                                                    " zapisów pamięci.";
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
        if (const auto oldest = backfill_->oldest_filled())
            resume_below_ = std::min(resume_below_.value_or(*oldest), *oldest);
    } else {
        resume_serial_.reset();
        resume_below_.reset();
    }
    // A whole back-fill leaves in the archive every record back to where the archive began
    // to hold them; older ones it does not compare.
    archived_ = cut_short ? "Nie wszystkie zapisy pamięci są w archiwum." : "Zapisy pamięci z przerwy są w archiwum.";
    set_line(backfill_end_text(*backfill_, cut_short));
    if (audit_next && !cut_short) start(Mode::AUDIT);
}
