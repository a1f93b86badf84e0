#include "tests/support/stalled_disk.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/event.h"
#include "platform/file_write.h"

namespace {
// Never destroyed: a writer left behind by the program may still be waiting on them when
// the test that stalled the disk has ended.
ManualResetEvent& stuck = *new ManualResetEvent;
ManualResetEvent& released = *new ManualResetEvent;
ManualResetEvent& returned = *new ManualResetEvent;
std::atomic<int> stuck_fd{-1};

ssize_t stalled_write(int fd, const void* data, std::size_t size) {
    stuck_fd.store(fd);
    stuck.set();
    released.wait_for(std::chrono::minutes(10));
    const ssize_t result = ::write(fd, data, size);
    returned.set();
    return result;
}
}  // namespace

StalledDisk::StalledDisk() {
    stuck.reset();
    released.reset();
    returned.reset();
    install_file_write(&stalled_write);
}

StalledDisk::~StalledDisk() {
    release();
    install_file_write(nullptr);
}

bool StalledDisk::wait_stuck(std::chrono::milliseconds timeout) { return stuck.wait_for(timeout); }

void StalledDisk::release() { released.set(); }

bool StalledDisk::wait_returned_and_closed(std::chrono::milliseconds timeout) {
    if (!returned.wait_for(timeout)) return false;
    // Nothing tells when a descriptor closes: it is looked at until it has.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (::fcntl(stuck_fd.load(), F_GETFD) != -1) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}
