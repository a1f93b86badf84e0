#pragma once
// A disk that stops answering, through the file write seam: while one is installed, every
// write to a file blocks until the test releases the disk, as on a frozen mount or a hung
// network share. Writes made after the release go through at once.

#include <chrono>
#include <cstddef>

class StalledDisk {
public:
    StalledDisk();
    ~StalledDisk();  // releases the disk and puts write(2) back
    StalledDisk(const StalledDisk&) = delete;
    StalledDisk& operator=(const StalledDisk&) = delete;

    // Waits until a write is blocked on the disk.
    bool wait_stuck(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    void release();
    // Waits until a blocked write has come back after the release and its writer has closed
    // the descriptor it wrote through.
    bool wait_returned_and_closed(std::chrono::milliseconds timeout = std::chrono::seconds(20));
};
