#pragma once
// An instrument that answers each command line from a fixed table, on a thread of its own,
// for states the simulator cannot take (a state word of its own choosing, for one).
// Commands missing from the table are answered "?".

#include <unistd.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>

#include "tests/support/pty_peer.h"

class ScriptedInstrument {
public:
    // `answers`: command line without CR LF -> whole answer with CR LF. A symbolic link to
    // the terminal is placed at `link_path` for the program to open.
    ScriptedInstrument(std::string link_path, std::map<std::string, std::string> answers)
        : link_path_(std::move(link_path)), answers_(std::move(answers)) {
        ::unlink(link_path_.c_str());
        linked_ = ::symlink(peer_.device().c_str(), link_path_.c_str()) == 0;
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedInstrument() {
        stop_ = true;
        thread_.join();
        if (linked_) ::unlink(link_path_.c_str());
    }
    ScriptedInstrument(const ScriptedInstrument&) = delete;
    ScriptedInstrument& operator=(const ScriptedInstrument&) = delete;

    bool linked() const { return linked_; }

private:
    void serve() {
        while (!stop_) {
            // Short waits, so that the destructor never waits long for the thread.
            std::string line = peer_.receive_line(std::chrono::milliseconds(50));
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            const auto answer = answers_.find(line);
            peer_.send(answer == answers_.end() ? std::string("?\r\n") : answer->second);
        }
    }

    PtyPeer peer_;
    std::string link_path_;
    const std::map<std::string, std::string> answers_;
    bool linked_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;  // last: started once everything it uses is in place
};
