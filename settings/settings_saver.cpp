#include "settings/settings_saver.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "settings/settings_store.h"
#include "state/messages.h"
#include "state/program_start.h"

namespace {

struct Save {
    std::shared_ptr<const SettingsCopy> copy;
    std::uint32_t groups = 0;
    WindowHandle window = NO_WINDOW;
};

// What the saver's thread shares with the callers; a thread left behind keeps it alive.
struct Saver {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Save> waiting;  // saves asked while one is written, as one
    bool writing = false;
    bool finishing = false;
    bool left_behind = false;  // its caller gave up waiting: nothing is told any more
};

void run_saves(const std::shared_ptr<Saver>& saver) {
    std::unique_lock lock(saver->mutex);
    for (;;) {
        saver->changed.wait(lock, [&] { return saver->waiting || saver->finishing; });
        if (!saver->waiting) return;
        const Save save = std::move(*saver->waiting);
        saver->waiting.reset();
        saver->writing = true;
        lock.unlock();
        const SettingsWritten written = write_settings(*save.copy, save.groups);
        lock.lock();
        saver->writing = false;
        // Posted under the lock, so that a caller that gives up waiting is never told to after.
        if (!written.warning.empty() && !saver->left_behind) {
            if (save.window != NO_WINDOW) windows().post_message(save.window, {MSG_SETTINGS_PROBLEM, 0, 0, written.warning});
            else report_problem(written.warning);
        }
        saver->changed.notify_all();
    }
}

// The saver of the run, made at its first save. Never destroyed: a program that ends without
// finish_settings_saves must not be ended by the thread's destructor.
struct Running {
    std::mutex lock;
    std::shared_ptr<Saver> saver;
    std::thread thread;
};
Running& running = *new Running;

}  // namespace

void save_settings_later(AppState& state, std::uint32_t groups) {
    Save save{copy_settings(state), groups, NO_WINDOW};
    {
        std::lock_guard lock(state.lock);
        save.window = state.main_window;
    }
    std::lock_guard lock(running.lock);
    if (!running.saver) {
        running.saver = std::make_shared<Saver>();
        running.thread = std::thread([saver = running.saver] { run_saves(saver); });
    }
    Saver& saver = *running.saver;
    std::lock_guard saver_lock(saver.mutex);
    // The newer copy holds every group's values of its moment: one write of both suffices.
    if (saver.waiting) save.groups |= saver.waiting->groups;
    saver.waiting = std::move(save);
    saver.changed.notify_all();
}

bool finish_settings_saves(std::chrono::milliseconds limit) {
    std::shared_ptr<Saver> saver;
    std::thread thread;
    {
        std::lock_guard lock(running.lock);
        saver = std::move(running.saver);
        thread = std::move(running.thread);
        running.saver.reset();
    }
    if (!saver) return true;
    bool ended;
    {
        std::unique_lock lock(saver->mutex);
        saver->finishing = true;
        saver->changed.notify_all();
        ended = saver->changed.wait_for(lock, limit, [&] { return !saver->waiting && !saver->writing; });
        if (!ended) saver->left_behind = true;
    }
    if (ended) thread.join();
    else thread.detach();
    return ended;
}
