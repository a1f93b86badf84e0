#include "platform/event.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {
using namespace std::chrono_literals;

// Far beyond any wake-up on a loaded machine; a lost one ends the test after it, not never.
constexpr auto RELEASE_BOUND = 20s;

struct Events {
    ManualResetEvent event;
    StopSignal stop;
};

// True while the thread sleeps in the kernel on a futex: a condition variable's wait, as
// nothing else in these waits can block. Past the waiter's last look at its condition, so a
// wake from now on can only come through the notification. Where the kernel does not show
// the system call, a sleeping thread is as near as the test gets.
bool parked(pid_t thread) {
    const std::string task = "/proc/self/task/" + std::to_string(thread);
    std::ifstream stat_file(task + "/stat");
    std::string stat;
    std::getline(stat_file, stat);
    const std::size_t name_end = stat.rfind(')');  // the state follows the command's name
    if (name_end == std::string::npos || name_end + 2 >= stat.size() || stat[name_end + 2] != 'S') return false;
    std::ifstream syscall_file(task + "/syscall");
    long number = -1;
    if (!(syscall_file >> number)) return true;
    return number == SYS_futex;
}

// Runs `wait` on a thread of its own, lets it park, then runs `wake`; what `wait` returned,
// or nothing when it was not released within RELEASE_BOUND. A thread not released is left
// behind with the events it holds, so a lost wake-up fails the test instead of hanging it.
std::optional<bool> released(const std::shared_ptr<Events>& events, std::function<bool(Events&)> wait,
                             const std::function<void(Events&)>& wake) {
    auto thread_id = std::make_shared<std::atomic<pid_t>>(0);
    std::promise<bool> result;
    std::future<bool> done = result.get_future();
    std::thread waiter([events, thread_id, wait = std::move(wait), result = std::move(result)]() mutable {
        thread_id->store(static_cast<pid_t>(::syscall(SYS_gettid)));
        result.set_value(wait(*events));
    });
    // A waiter never seen parked (a kernel that shows neither) is woken after the bound all
    // the same; the test is then weaker, never wrong.
    const auto parking_deadline = std::chrono::steady_clock::now() + RELEASE_BOUND;
    while (done.wait_for(0s) != std::future_status::ready && !(thread_id->load() != 0 && parked(thread_id->load())) &&
           std::chrono::steady_clock::now() < parking_deadline)
        std::this_thread::sleep_for(1ms);
    if (wake) wake(*events);
    if (done.wait_for(RELEASE_BOUND) != std::future_status::ready) {
        waiter.detach();
        return std::nullopt;
    }
    waiter.join();
    return done.get();
}

TEST(ManualResetEvent, StaysSignalledUntilReset) {
    ManualResetEvent event(true);
    StopSignal stop;
    EXPECT_TRUE(event.wait(stop));
    EXPECT_TRUE(event.wait(stop));
    event.reset();
    EXPECT_FALSE(event.wait_for(10ms));
}

TEST(ManualResetEvent, AParkedWaiterIsReleasedBySetOrByTheStopSignal) {
    const auto wait = [](Events& e) { return e.event.wait(e.stop); };
    const auto wait_long = [](Events& e) { return e.event.wait_for(60s); };
    const auto sleep_long = [](Events& e) { return e.stop.sleep_for(60s); };
    const auto set = [](Events& e) { e.event.set(); };
    const auto stop = [](Events& e) { e.stop.request(); };
    const struct {
        const char* what;
        std::function<bool(Events&)> wait;
        std::function<void(Events&)> wake;
        bool returns;
    } cases[] = {
        {"a wait, by set", wait, set, true},
        {"a timed wait, by set", wait_long, set, true},
        {"a wait, by the stop", wait, stop, false},
        {"a sleep, by the stop", sleep_long, stop, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(released(std::make_shared<Events>(), c.wait, c.wake), c.returns);
    }
}

TEST(StopSignal, OnceStoppedWaitsAndSleepsReturnAtOnce) {
    auto events = std::make_shared<Events>();
    EXPECT_TRUE(events->stop.sleep_for(1ms));
    events->stop.request();
    EXPECT_EQ(released(events, [](Events& e) { return e.event.wait(e.stop); }, {}), false);
    events->event.set();
    EXPECT_EQ(released(events, [](Events& e) { return e.event.wait(e.stop); }, {}), false) << "even when set";
    EXPECT_EQ(released(events, [](Events& e) { return e.stop.sleep_for(60s); }, {}), false);
}
}  // namespace
