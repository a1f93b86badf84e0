#pragma once
// Back-fill as a program runs it: after each identification of an instrument whose memory
// records, the memory survey, then one page per poll cycle through the background request
// slot, each page's missing rows handed to the archive as they come. A window's request always
// runs before back-fill's, and back-fill places none while held (a memory readout window
// takes precedence). None for an instrument whose status says it has no logging memory; a
// survey that failed is asked again only after a pause. A page that fails twice is passed
// over as a gap. A lost link ends it with what was read archived; the floor it set out to
// reach stays in the archive, so the next identification of the same instrument, in this run
// or another, fills what is still missing above it.
//
// Runs on the thread of the window its answers are posted to (the main window, or a program's
// window-less message loop), which it never holds on a disk: the archive is read on a worker
// (memory/backfill_archive.h). Nothing of it is Qt.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>
#include <string>

#include "memory/backfill.h"
#include "memory/backfill_archive.h"
#include "state/app_state.h"

// What a walk of the whole memory found, for its comparison with the archive.
struct MemoryAudit {
    bool read = false;                      // the survey and every page were read
    std::uint32_t serial = 0;
    // The records as memory rows, one a minute: the driver does not read the archive (its
    // disk may not answer on the window's thread), so whoever asked compares them with it and
    // keeps those it lacks.
    std::vector<MinuteRow> missing;
    std::set<std::int64_t> record_minutes;  // the minute of every sound record of the memory
    int unplaced = 0;                       // sound records no year places: in no archive
};

class BackfillDriver {
public:
    BackfillDriver(AppState& state, WindowHandle window, ArchiveOpener open_archive = {});
    ~BackfillDriver();

    // Every change of the line a user reads ("Uzupełnianie archiwum ...", then how it ended).
    std::function<void(const std::string& line)> line_changed;

    // Called with the result of audit().
    std::function<void(const MemoryAudit& audit)> audit_done;

    // Compares the whole memory with the archive (after a back-fill running now), then calls
    // audit_done. Before an erase.
    void audit();
    bool auditing() const { return audit_wanted_ || mode_ == Mode::AUDIT; }
    // The comparison is given up ("Anuluj"): no audit_done, back-fill goes on as before.
    void cancel_audit();
    // What the comparison with the archive found, for the memory's line: how many records it lacks.
    void audit_compared(std::size_t missing);

    // MSG_INSTRUMENT_IDENTIFIED: an instrument identified (its serial number) or the link lost.
    void identified(std::optional<std::uint32_t> serial);
    // An answer posted to the window: true when it was back-fill's (and so taken).
    bool answer(const WindowMessage& message);
    // MSG_CYCLE_DONE: a request that could not be placed is tried again.
    void cycle_done();
    // Held, back-fill places no request (its answer on the way is still taken); released, it
    // goes on.
    void hold(bool on);

    bool running() const { return phase_ != Phase::IDLE; }
    bool awaiting_answer() const { return awaiting_; }
    const std::string& line() const { return line_; }
    // How full the memory was at the last survey, when it fills, and whether the archive has
    // its records as far as back-fill or an erase's comparison know; empty before a survey.
    std::string forecast() const;
    // The instrument the line and the forecast are of; none before the first identification.
    std::optional<std::uint32_t> instrument() const { return instrument_; }
    // The memory changed by the user's hand (erased, recording parameters written): the
    // forecast is forgotten at once and the memory surveyed again.
    void memory_changed();
    // The back-fill that last ran or runs, for its figures.
    const Backfill* current() const { return backfill_.get(); }

private:
    enum class Phase { IDLE, SURVEY, ARCHIVE, PAGES };
    enum class Mode { BACKFILL, AUDIT };
    void start(Mode mode);
    void try_place();
    bool survey_may_start();
    void surveyed(bool ok);
    void archive_read(std::uint64_t ticket);
    void walk(BackfillStart start);
    void page_arrived(bool ok);
    void end(bool cut_short);
    void set_line(std::string line);
    std::string progress_line() const;  // of the pages the running back-fill read so far

    AppState& state_;
    WindowHandle window_;
    Phase phase_ = Phase::IDLE;
    Mode mode_ = Mode::BACKFILL;
    bool audit_wanted_ = false;
    std::vector<MinuteRow> audit_missing_;
    bool held_ = false;
    bool awaiting_ = false;
    std::uint32_t awaiting_code_ = 0;
    std::uint64_t awaiting_ticket_ = 0;
    int awaiting_page_ = 0;
    int cycles_waiting_ = 0;
    std::uint32_t serial_ = 0;
    std::optional<std::uint32_t> instrument_;
    std::unique_ptr<Backfill> backfill_;
    // The floor of a back-fill of this run cut short, for the next of the same instrument
    // (the archive keeps it too, unless it could not be written).
    std::optional<std::uint32_t> resume_serial_;
    std::optional<std::int64_t> resume_floor_;
    std::int64_t identified_minute_ = 0;  // the computer's UTC minute at the identification
    BackfillArchiveReads archive_reads_;
    std::uint64_t archive_ticket_ = 0;
    BackfillStart archive_start_;  // the start waiting for the archive's facts
    std::string line_;
    std::optional<MemorySurvey> survey_;
    std::string archived_;  // what is known of the memory's records in the archive
    // The pages of `pages_serial_`'s memory that failed, and how often, this run.
    std::uint32_t pages_serial_ = 0;
    std::map<int, int> page_failures_;
    // The instrument whose survey failed last, and when it may be asked again.
    std::optional<std::uint32_t> survey_failed_serial_;
    std::chrono::steady_clock::time_point survey_retry_at_;
    std::chrono::steady_clock::duration survey_pause_{};
};
