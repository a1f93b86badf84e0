#include "platform/event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {
using namespace std::chrono_literals;

TEST(ManualResetEvent, StaysSignalledUntilReset) {
    ManualResetEvent event(true);
    StopSignal stop;
    EXPECT_TRUE(event.wait(stop));
    EXPECT_TRUE(event.wait(stop));
    event.reset();
    EXPECT_FALSE(event.wait_for(10ms));
}

TEST(ManualResetEvent, AWaiterIsReleasedBySetOrByTheStopSignal) {
    ManualResetEvent event;
    StopSignal stop;
    bool released_by_set = false;
    std::thread waiter([&] { released_by_set = event.wait(stop); });
    event.set();
    waiter.join();
    EXPECT_TRUE(released_by_set);

    ManualResetEvent never;
    bool result = true;
    std::thread stopped([&] { result = never.wait(stop); });
    stop.request();
    stopped.join();
    EXPECT_FALSE(result);
    // Once stopped, later waits return at once.
    EXPECT_FALSE(never.wait(stop));
}

TEST(StopSignal, SleepsEndEarlyOnceStopped) {
    StopSignal stop;
    EXPECT_TRUE(stop.sleep_for(1ms));
    std::thread sleeper([&] { EXPECT_FALSE(stop.sleep_for(60s)); });
    stop.request();
    sleeper.join();
    EXPECT_FALSE(stop.sleep_for(60s));
}
}  // namespace
