#pragma once
// Waiting in a test that drives windows: events keep being served while the condition is
// checked after each of them, up to a generous bound.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <functional>

inline bool serve_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}
