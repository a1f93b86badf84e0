/*
 * Keeps the installed window system in an atomic pointer that defaults to a shared NoWindowSystem.
 * install_window_system reports that default as nullptr.
 */
#include "platform/window.h"

#include <atomic>

namespace {
NoWindowSystem no_windows;
std::atomic<WindowSystem*> installed{&no_windows};
}  // namespace

WindowSystem& windows() { return *installed.load(std::memory_order_acquire); }

WindowSystem* install_window_system(WindowSystem* system) {
    WindowSystem* previous = installed.exchange(system ? system : &no_windows, std::memory_order_acq_rel);
    return previous == &no_windows ? nullptr : previous;
}
