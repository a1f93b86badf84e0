#pragma once
// The client side of the local publishing service, for the vt310-dde tool and the tests:
// one conversation on a service and topic over one socket, blocking calls with a time-out.
// Names are UTF-8 and compared by the servers without regard to case.

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/dde_wire.h"

enum class DdeClientResult {
    OK,
    NO_SERVICE,  // no server of that service answered
    REFUSED,     // the server refused the connect (another topic) or the transaction
    ENDED,       // the server closed the conversation
    TIMED_OUT,
    FAILED,  // no conversation, or bytes that are not the protocol
};

struct DdeUpdate {
    std::string item;
    std::uint16_t format = 0;
    std::string data;
};

struct DdeServicePair {
    std::string service;
    std::string topic;
};

class DdeClient;
// Every (service, topic) pair the servers in `folder` offer for the given service and topic
// (empty: any), as a wildcard connect yields them.
std::vector<DdeServicePair> dde_wild_connect(const std::string& folder, std::string_view service,
                                             std::string_view topic, std::uint16_t format,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(5));

class DdeClient {
public:
    explicit DdeClient(std::chrono::milliseconds timeout = std::chrono::seconds(5)) : timeout_(timeout) {}
    ~DdeClient() { disconnect(); }
    DdeClient(const DdeClient&) = delete;
    DdeClient& operator=(const DdeClient&) = delete;

    // Asks every service socket of `folder` in turn, as a connect reaches every server; the
    // first to accept holds the conversation. REFUSED when a server of the service refused
    // the topic, NO_SERVICE when none of them is of that service.
    DdeClientResult connect(const std::string& folder, std::string_view service, std::string_view topic);
    void disconnect();
    bool connected() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }

    DdeClientResult request(std::string_view item, std::uint16_t format, std::string& data);
    // An accepted link's updates come through next_update(), the first one at once.
    DdeClientResult advise_start(std::string_view item, std::uint16_t format);
    DdeClientResult advise_stop(std::string_view item, std::uint16_t format);
    DdeClientResult poke(std::string_view item, std::uint16_t format, std::string_view data);
    DdeClientResult execute(std::string_view command);
    DdeClientResult next_update(DdeUpdate& update, std::chrono::milliseconds wait);

    // Sends raw bytes, for tests of what a server does with them.
    bool send_bytes(std::string_view bytes);

private:
    friend std::vector<DdeServicePair> dde_wild_connect(const std::string&, std::string_view, std::string_view,
                                                        std::uint16_t, std::chrono::milliseconds);
    using Deadline = std::chrono::steady_clock::time_point;
    DdeClientResult read_frame(DdeFrame& frame, Deadline deadline);
    // The answer to the last transaction; advise updates that come first are kept.
    DdeClientResult read_answer(DdeFrame& frame);
    DdeClientResult acknowledged(const std::string& frame);

    std::chrono::milliseconds timeout_;
    int fd_ = -1;
    DdeFrameBuffer input_;
    std::deque<DdeUpdate> updates_;
};
