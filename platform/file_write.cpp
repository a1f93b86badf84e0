#include "platform/file_write.h"

#include <atomic>

#include <unistd.h>

namespace {
std::atomic<FileWriteFunction> installed{nullptr};
}

ssize_t file_write(int fd, const void* data, std::size_t size) {
    const FileWriteFunction write = installed.load(std::memory_order_acquire);
    return write ? write(fd, data, size) : ::write(fd, data, size);
}

FileWriteFunction install_file_write(FileWriteFunction write) {
    return installed.exchange(write, std::memory_order_acq_rel);
}
