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

// Only the first call to block names the descriptor that wait_returned_and_closed looks at.
void block(int fd) {
    int none = -1;
    stuck_fd.compare_exchange_strong(none, fd);
    stuck.set();
    released.wait_for(std::chrono::minutes(10));
}

ssize_t stalled_write(int fd, const void* data, std::size_t size) {
    block(fd);
    const ssize_t result = ::write(fd, data, size);
    returned.set();
    return result;
}

int stalled_sync(int fd, bool data_only) {
    block(fd);
    const int result = data_only ? ::fdatasync(fd) : ::fsync(fd);
    returned.set();
    return result;
}
}  // namespace

StalledDisk::StalledDisk(unsigned stalls) {
    stuck.reset();
    released.reset();
    returned.reset();
    stuck_fd.store(-1);
    if (stalls & WRITES) install_file_write(&stalled_write);
    if (stalls & SYNCS) install_file_sync(&stalled_sync);
}

StalledDisk::~StalledDisk() {
    release();
    install_file_write(nullptr);
    install_file_sync(nullptr);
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
