#pragma once
// Writing bytes to a file descriptor and forcing them to the disk: write(2), fsync(2) and
// fdatasync(2), with a seam where a test stands a disk that stops answering in for the file
// system (a frozen mount or a hung share cannot be made on every machine that runs the tests).

#include <cstddef>
#include <sys/types.h>

using FileWriteFunction = ssize_t (*)(int fd, const void* data, std::size_t size);

// write(2), or the function a test installed.
ssize_t file_write(int fd, const void* data, std::size_t size);

// Installs `write` in place of write(2) for every thread (nullptr puts write(2) back);
// returns the one installed before.
FileWriteFunction install_file_write(FileWriteFunction write);

// `data_only`: fdatasync(2) was asked for, else fsync(2).
using FileSyncFunction = int (*)(int fd, bool data_only);

// fsync(2), or the function a test installed.
int file_sync(int fd);
// fdatasync(2), or the function a test installed.
int file_data_sync(int fd);

// Installs `sync` in place of fsync(2) and fdatasync(2) for every thread (nullptr puts them
// back); returns the one installed before.
FileSyncFunction install_file_sync(FileSyncFunction sync);
