#pragma once
// A disk that stops answering, through the file write and sync seams: while one is
// installed, every write to a file (and, when asked, every fsync and fdatasync) blocks until
// the test releases the disk, as on a frozen mount or a hung network share. Calls made after
// the release go through at once.

#include <chrono>
#include <cstddef>

class StalledDisk {
public:
    // What the disk stops answering.
    enum Stalls : unsigned { WRITES = 1, SYNCS = 2 };

    explicit StalledDisk(unsigned stalls = WRITES);
    ~StalledDisk();  // releases the disk and puts write(2), fsync(2) and fdatasync(2) back
    StalledDisk(const StalledDisk&) = delete;
    StalledDisk& operator=(const StalledDisk&) = delete;

    // Waits until a call is blocked on the disk.
    bool wait_stuck(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    void release();
    // Waits until a blocked call has come back after the release and the descriptor of the
    // first one to block has been closed by its caller.
    bool wait_returned_and_closed(std::chrono::milliseconds timeout = std::chrono::seconds(20));
};
