#pragma once
// The instrument jobs run by hand on the test's own thread, against the simulator on a real
// pseudo-terminal: in place of the communication thread's poll cycle, the test decides when
// the pending request is carried out, so a whole memory is read in well under a second and
// the instrument can be changed between two given pages.

#include <functional>
#include <optional>

#include "link/jobs.h"
#include "link/ports.h"
#include "state/app_state.h"
#include "state/requests.h"
#include "tests/gui/gui_wait.h"

class SteppedLink {
public:
    explicit SteppedLink(AppState& state) : state_(state) {}

    bool open(std::int32_t port_number) {
        port_ = open_port(port_number);
        return port_.is_open();
    }
    // Lets the port go, for the communication thread to take it over.
    void close() { port_.close(); }

    // Before a job runs: may answer the request itself (return true) instead of the job.
    using Interceptor = std::function<bool(std::uint32_t request, WindowHandle window)>;
    void intercept(Interceptor interceptor) { interceptor_ = std::move(interceptor); }

    // Carries out the pending request (a window's, else the background one); false when there
    // is none.
    bool step() {
        const PendingRequest pending = take_request(state_);
        if (pending.code == 0) return false;
        if (interceptor_ && interceptor_(pending.code, pending.window)) return true;
        ++jobs_;
        if (!run_job(port_, state_, schedule_)) failures_++;
        return true;
    }

    // Serves events and carries out requests until `done` holds.
    bool run_until(const std::function<bool()>& done) {
        return serve_until([&] {
            step();
            return done();
        });
    }

    int jobs() const { return jobs_; }
    int failures() const { return failures_; }

private:
    AppState& state_;
    SerialPort port_;
    JobSchedule schedule_;
    Interceptor interceptor_;
    int jobs_ = 0;
    int failures_ = 0;
};
