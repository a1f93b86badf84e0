/*
 * Follows one publishing service on a thread of its own. While unlinked, `run` searches every
 * SEARCH_INTERVAL. Once linked, it polls the service's descriptor alongside a stop pipe and copies
 * the newest record of each batch into WebState under its lock. Linked and live, linked but stale,
 * and unlinked are the states the loop moves between; each move is printed to `out` and reported
 * through `changed`. The constructor starts the thread only after the pipe exists, and the
 * destructor stops it with one byte on that pipe and a join.
 */
#include "tools/vt310-web/live_follower.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "state/published_reader.h"
#include "state/reading.h"

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr auto SEARCH_INTERVAL = 500ms;  // how soon a program that comes back is followed
constexpr auto SERVICE_TIMEOUT = 2s;     // a program that does not answer is passed over
// A cycle that reads a memory page or waits on a busy window is longer than the pace: the
// reading is not called stale before this, whatever the pace.
constexpr auto STALE_FLOOR = 3000ms;
}  // namespace

LiveFollower::LiveFollower(std::string service_folder, std::optional<std::uint32_t> serial, WebState& state,
                           std::function<void(std::optional<std::uint32_t>)> changed, std::FILE* out)
    : folder_(std::move(service_folder)), serial_(serial), state_(state), changed_(std::move(changed)), out_(out) {
    // O_NONBLOCK keeps the destructor's one-byte write from blocking. On failure both ends are set
    // to -1, so the destructor closes neither.
    if (pipe2(stop_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) stop_pipe_[0] = stop_pipe_[1] = -1;
    // Started last, once every member the thread reads is set.
    thread_ = std::thread([this] { run(); });
}

LiveFollower::~LiveFollower() {
    const char byte = 1;
    // One byte is enough: `run` leaves its loop on any event at the pipe's read end.
    [[maybe_unused]] const auto written = write(stop_pipe_[1], &byte, 1);
    // Joined before the pipe is closed, so the thread never polls a closed descriptor.
    thread_.join();
    for (const int end : stop_pipe_)
        if (end >= 0) close(end);
}

void LiveFollower::run() {
    PublishedReader service(folder_, serial_, SERVICE_TIMEOUT);
    // `linked`: a service was found and not yet lost. `live`: records arrive within `stale_after`.
    // `just_linked` forces one read right after linking, without waiting for the descriptor.
    bool linked = false;
    bool waiting_said = false;
    bool live = false;
    bool just_linked = false;
    auto next_search = Clock::now();
    auto last_record = Clock::now();
    // A smoothed estimate of the gap between records, reset to a second at each link.
    std::chrono::milliseconds pace{1000};
    // The serial last reported as new. Reset on each loss, so the first record after a relink
    // reports it again.
    std::optional<std::uint32_t> heard_serial;
    const auto say = [this](const std::string& line) {
        std::fprintf(out_, "%s\n", line.c_str());
        std::fflush(out_);
    };
    // With STALE_CYCLES 3, a pace of 800 ms gives 2400 ms, raised to the 3000 ms floor; a pace of
    // 1500 ms gives 4500 ms.
    const auto stale_after = [&] { return std::max<std::chrono::milliseconds>(STALE_FLOOR, pace * STALE_CYCLES); };

    for (;;) {
        const auto now = Clock::now();
        if (!linked && now >= next_search) {
            next_search = now + SEARCH_INTERVAL;
            if (service.search()) {
                linked = true;
                just_linked = true;  // the topic's current reading is there to read at once
                live = true;
                waiting_said = false;
                last_record = Clock::now();
                pace = 1000ms;
                say("following the instrument " + std::to_string(service.serial()) + " (" + service.service() + " " +
                    service.topic() + ")");
                std::lock_guard hold(state_.lock);
                state_.live.service = service.service();
                state_.live.pace = pace;
            } else if (!waiting_said) {
                say(serial_ ? "waiting for the VT-310 program with the instrument " + std::to_string(*serial_)
                            : std::string("waiting for the VT-310 program and its instrument"));
                waiting_said = true;
            }
        }
        // Fires once per live spell, since it clears `live`; the next record sets it again.
        if (linked && live && now - last_record > stale_after()) {
            live = false;
            {
                std::lock_guard hold(state_.lock);
                state_.live.state = LiveReading::State::STALE;
            }
            say("the instrument " + std::to_string(service.serial()) + " has sent nothing for " +
                std::to_string(STALE_CYCLES) + " poll cycles: the reading is stale");
            // Called with no instrument, so listeners wake without treating anything as new.
            changed_(std::nullopt);
        }

        // Capped at one second, so the loop runs at least once a second whatever else is due.
        int timeout = 1000;
        const auto until = [](Clock::time_point when) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
            // A deadline already past gives 0, and poll returns at once.
            return static_cast<int>(std::clamp<std::int64_t>(left, 0, 1000));
        };
        if (!linked) timeout = std::min(timeout, until(next_search));
        // One millisecond more, because staleness needs strictly more than `stale_after`. A wake
        // exactly on the deadline would find nothing and sleep again.
        if (linked && live) timeout = std::min(timeout, until(last_record + stale_after()) + 1);
        // While unlinked the second entry is -1, which poll ignores.
        pollfd fds[2] = {{stop_pipe_[0], POLLIN, 0}, {linked ? service.descriptor() : -1, POLLIN, 0}};
        poll(fds, 2, timeout);
        if (fds[0].revents) break;
        // Nothing is read while unlinked, or when the descriptor shows nothing, unless the link
        // was just made.
        if (!linked || (!fds[1].revents && !just_linked)) continue;
        just_linked = false;

        std::vector<PublishedReading> readings;
        // False means the service is lost. Records read before the loss are still in `readings`
        // and are handled first.
        const bool still = service.read(readings);
        if (!readings.empty()) {
            const auto at = Clock::now();
            // The pace is measured, not asked: the gaps between records, smoothed.
            if (live) pace = (pace * 3 + std::chrono::duration_cast<std::chrono::milliseconds>(at - last_record)) / 4;
            last_record = at;
            if (!live) say("the instrument " + std::to_string(service.serial()) + " is heard from again");
            live = true;
            std::optional<std::uint32_t> fresh;
            {
                std::lock_guard hold(state_.lock);
                LiveReading& reading = state_.live;
                // Only the newest record of a batch is kept; `sequence` still counts every record.
                reading.record = readings.back().record;
                // The desktop program keeps its service when its instrument goes, and says so in
                // the status word of each record.
                reading.state = reading.record->status == STATUS_NO_LINK ? LiveReading::State::GONE
                                                                         : LiveReading::State::LIVE;
                // A record without its own serial takes the service's.
                if (!reading.record->serial) reading.record->serial = service.serial();
                reading.service = service.service();
                reading.pace = pace;
                reading.sequence += readings.size();
                reading.heard = static_cast<std::int64_t>(std::time(nullptr));
                // Set for the first record of a serial since the last loss, and whenever the
                // serial differs from the last one heard.
                if (heard_serial != reading.record->serial) fresh = heard_serial = reading.record->serial;
            }
            // Called after the lock is released, so the listener may take WebState's lock itself.
            changed_(fresh);
        }
        // A loss unlinks, and the next search waits SEARCH_INTERVAL.
        if (!still) {
            service.stop();
            linked = false;
            live = false;
            next_search = Clock::now() + SEARCH_INTERVAL;
            // The same instrument, when its program comes back, is news to the archive again.
            heard_serial.reset();
            {
                std::lock_guard hold(state_.lock);
                state_.live.state = LiveReading::State::GONE;
            }
            say("the instrument " + std::to_string(service.serial()) + " is gone: unplugged, or the program closed");
            changed_(std::nullopt);
        }
    }
}
