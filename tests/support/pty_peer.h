#pragma once
// The far side of a pseudo-terminal, driven by the test itself: for answers that must be
// exact to the byte (lengths, missing line feeds, odd case), where the simulator's own
// behaviour would be in the way.

#include <chrono>
#include <string>

class PtyPeer {
public:
    PtyPeer();
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    const std::string& device() const { return device_; }
    void send(const std::string& bytes);
    // The next line the program wrote (without its line feed); empty after the timeout.
    std::string receive_line(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Closes the master side, as a pulled adapter.
    void hang_up();

private:
    int master_ = -1;
    int slave_keep_ = -1;  // keeps the terminal alive while the program reopens its side
    std::string device_;
    std::string pending_;
};
