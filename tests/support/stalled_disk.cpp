#include "tests/support/stalled_disk.h"

#include <unistd.h>

#include "platform/event.h"
#include "platform/file_write.h"

namespace {
// Never destroyed: a writer left behind by the program may still be waiting on them when
// the test that stalled the disk has ended.
ManualResetEvent& stuck = *new ManualResetEvent;
ManualResetEvent& released = *new ManualResetEvent;
ManualResetEvent& returned = *new ManualResetEvent;

ssize_t stalled_write(int fd, const void* data, std::size_t size) {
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

bool StalledDisk::wait_returned(std::chrono::milliseconds timeout) { return returned.wait_for(timeout); }
