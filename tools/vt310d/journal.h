#pragma once
// Entries for the journal with fields of their own, so that `journalctl VT310_SERIAL=12345678`
// finds what the logger said of one instrument. They go over the journal's native datagram
// socket, never waiting: a journal that does not take an entry at once gets the line on its
// stream instead.

#include <string>
#include <utility>
#include <vector>

using JournalFields = std::vector<std::pair<std::string, std::string>>;

// The datagram of one entry: every field as NAME=value and a line feed, a value with a line
// feed in it in the protocol's counted form.
std::string journal_entry(const JournalFields& fields);

class JournalSocket {
public:
    // The journal's socket; VT310_JOURNAL_SOCKET names another (the tests' own).
    JournalSocket();
    ~JournalSocket();
    JournalSocket(const JournalSocket&) = delete;
    JournalSocket& operator=(const JournalSocket&) = delete;

    // False when the journal did not take the entry at once (none there, its queue full).
    bool send(const JournalFields& fields);

private:
    int fd_ = -1;
    std::string path_;
};
