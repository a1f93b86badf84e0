#pragma once
// Waiting in a test that drives windows: events keep being served while the condition is
// checked after each of them, up to a generous bound.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <functional>
#include <future>

inline bool serve_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Runs a client's blocking work on a thread of its own while this thread serves the
// program's events, its publishing service among them; the work's result.
template <typename F>
auto from_client(F work, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto result = std::async(std::launch::async, std::move(work));
    EXPECT_TRUE(serve_until([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, limit));
    return result.get();
}
