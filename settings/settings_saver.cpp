#include "settings/settings_saver.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "settings/settings_store.h"
#include "state/messages.h"
#include "state/program_start.h"

namespace {

struct Save {
    std::shared_ptr<const SettingsCopy> copy;
    std::uint32_t groups = 0;
    WindowHandle window = NO_WINDOW;
    std::vector<std::function<std::string()>> others;  // save_later's, in the order asked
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
        std::string warning;
        if (save.copy) warning = write_settings(*save.copy, save.groups).warning;
        for (const auto& other : save.others) {
            const std::string more = other();
            if (!more.empty()) warning += (warning.empty() ? "" : "\n") + more;
        }
        lock.lock();
        saver->writing = false;
        // Posted under the lock, so that a caller that gives up waiting is never told to after.
        if (!warning.empty() && !saver->left_behind) {
            if (save.window != NO_WINDOW) windows().post_message(save.window, {MSG_SETTINGS_PROBLEM, 0, 0, warning});
            else report_problem(warning);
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

namespace {
Saver& running_saver() {
    if (!running.saver) {
        running.saver = std::make_shared<Saver>();
        running.thread = std::thread([saver = running.saver] { run_saves(saver); });
    }
    return *running.saver;
}
}  // namespace

void save_later(AppState& state, std::function<std::string()> save) {
    WindowHandle window;
    {
        std::lock_guard lock(state.lock);
        window = state.main_window;
    }
    std::lock_guard lock(running.lock);
    Saver& saver = running_saver();
    std::lock_guard saver_lock(saver.mutex);
    if (!saver.waiting) saver.waiting = Save{nullptr, 0, window, {}};
    saver.waiting->others.push_back(std::move(save));
    saver.changed.notify_all();
}

void save_settings_later(AppState& state, std::uint32_t groups) {
    Save save{copy_settings(state), groups, NO_WINDOW, {}};
    {
        std::lock_guard lock(state.lock);
        save.window = state.main_window;
    }
    std::lock_guard lock(running.lock);
    Saver& saver = running_saver();
    std::lock_guard saver_lock(saver.mutex);
    // The newer copy holds every group's values of its moment: one write of both suffices.
    if (saver.waiting) {
        save.groups |= saver.waiting->groups;
        save.others = std::move(saver.waiting->others);
    }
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
