#pragma once
// The event loop's watch on file descriptors, so that a service can serve its sockets on the
// thread that runs the loop (the user-interface thread in the program) with no thread of its
// own. The Qt half watches with socket notifiers; PollLoop is a loop of ours for programs and
// tests without Qt.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Told, on the loop's thread, that its descriptor can be read (or has hung up) or written.
using DescriptorReady = std::function<void(bool readable, bool writable)>;

// One watched descriptor. Readability is always watched, writability only while wanted.
// Destroying it stops the watch, also from within its own callback.
class DescriptorWatch {
public:
    virtual ~DescriptorWatch() = default;
    virtual void want_write(bool wanted) = 0;
};

class DescriptorWatcher {
public:
    virtual ~DescriptorWatcher() = default;
    virtual std::unique_ptr<DescriptorWatch> watch(int descriptor, DescriptorReady ready) = 0;
};

// The installed watcher, or nullptr when none is: the program installs the Qt one.
DescriptorWatcher* descriptor_watcher();
DescriptorWatcher* install_descriptor_watcher(DescriptorWatcher* watcher);

// A poll(2) loop run by whoever calls run_once(). post() may be called from any thread: it
// wakes the loop and runs the work on the loop's thread.
class PollLoop final : public DescriptorWatcher {
public:
    PollLoop();
    ~PollLoop() override;
    PollLoop(const PollLoop&) = delete;
    PollLoop& operator=(const PollLoop&) = delete;

    std::unique_ptr<DescriptorWatch> watch(int descriptor, DescriptorReady ready) override;
    void post(std::function<void()> work);
    // Waits at most `wait` for a descriptor or posted work, then serves what is ready.
    void run_once(std::chrono::milliseconds wait);

private:
    struct Entry;
    class Watch;
    std::vector<std::shared_ptr<Entry>> entries_;
    int wake_[2] = {-1, -1};
    std::mutex mutex_;
    std::deque<std::function<void()>> posted_;
};
