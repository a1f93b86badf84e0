/*
 * Sends write, fsync and fdatasync through function pointers that a test may install, and uses the
 * system calls while none is set. Each call loads its pointer once, so a swap from another thread
 * takes effect from the next call on.
 */
#include "platform/file_write.h"

#include <atomic>

#include <unistd.h>

namespace {
std::atomic<FileWriteFunction> installed{nullptr};
std::atomic<FileSyncFunction> installed_sync{nullptr};
}  // namespace

ssize_t file_write(int fd, const void* data, std::size_t size) {
    const FileWriteFunction write = installed.load(std::memory_order_acquire);
    return write ? write(fd, data, size) : ::write(fd, data, size);
}

FileWriteFunction install_file_write(FileWriteFunction write) {
    return installed.exchange(write, std::memory_order_acq_rel);
}

int file_sync(int fd) {
    const FileSyncFunction sync = installed_sync.load(std::memory_order_acquire);
    return sync ? sync(fd, false) : ::fsync(fd);
}

int file_data_sync(int fd) {
    const FileSyncFunction sync = installed_sync.load(std::memory_order_acquire);
    // True tells the one installed function that fdatasync, not fsync, was asked for.
    return sync ? sync(fd, true) : ::fdatasync(fd);
}

FileSyncFunction install_file_sync(FileSyncFunction sync) {
    return installed_sync.exchange(sync, std::memory_order_acq_rel);
}
