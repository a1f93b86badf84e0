#pragma once
// Back-fill as a program runs it: after each identification of an instrument whose memory
// records, the memory survey, then one page per poll cycle through the request slot, each
// page's missing rows handed to the archive as they come. The request slot takes one request
// at a time: back-fill places one only when the slot is empty, and none while held (a memory
// readout window takes precedence). A lost link ends it with what was read archived; the next
// identification of the same instrument goes on below where it got to.
//
// Runs on the thread of the window its answers are posted to (the main window, or a program's
// window-less message loop); nothing of it is Qt.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>
#include <string>

#include "memory/backfill.h"
#include "state/app_state.h"

// What a comparison of the whole memory with the archive found.
struct MemoryAudit {
    bool read = false;                      // the survey and every page were read
    std::uint32_t serial = 0;
    std::vector<MinuteRow> missing;         // the records the archive lacks, as memory rows
    std::set<std::int64_t> record_minutes;  // the minute of every sound record of the memory
};

// How many of `minutes` the running archive writer's file holds no row of `serial` for:
// read from the file, so rows handed over but not yet written count as missing. All of them
// when no archive writer runs or the file cannot be read.
std::size_t minutes_missing_from_archive(std::uint32_t serial, const std::set<std::int64_t>& minutes);

class BackfillDriver {
public:
    BackfillDriver(AppState& state, WindowHandle window);
    ~BackfillDriver();

    // Every change of the line a user reads ("Uzupełnianie archiwum ...", then how it ended).
    std::function<void(const std::string& line)> line_changed;

    // Called with the result of audit().
    std::function<void(const MemoryAudit& audit)> audit_done;

    // Compares the whole memory with the archive (after a back-fill running now), then calls
    // audit_done. Before an erase.
    void audit();
    bool auditing() const { return audit_wanted_ || mode_ == Mode::AUDIT; }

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
    enum class Phase { IDLE, SURVEY, PAGES };
    enum class Mode { BACKFILL, AUDIT };
    void start(Mode mode);
    void try_place();
    void surveyed(bool ok);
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
    int cycles_waiting_ = 0;
    std::uint32_t serial_ = 0;
    std::optional<std::uint32_t> instrument_;
    std::unique_ptr<Backfill> backfill_;
    // Where a back-fill of this run cut short got to, for the next of the same instrument.
    std::optional<std::uint32_t> resume_serial_;
    std::optional<std::int64_t> resume_below_;
    std::string line_;
    std::optional<MemorySurvey> survey_;
    std::string archived_;  // what is known of the memory's records in the archive
};
