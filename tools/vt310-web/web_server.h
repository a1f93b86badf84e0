#pragma once
// The HTTP server of vt310-web: one thread per listening address polls every connection
// (epoll), so hundreds of pages held open cost no thread each. A push stream with nothing new
// is suspended and woken by the next record; a query of the archive is suspended while the
// archive's worker reads, and woken with its answer. Nothing on the server's threads reads the
// disk or waits on another thread's I/O: the page's files are in memory, and the live reading
// and the weather are copied out of WebState under its lock.

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/vt310-web/archive_worker.h"
#include "tools/vt310-web/web_options.h"
#include "tools/vt310-web/web_state.h"

// How much any one client may take. Each is a bound a browser never comes near.
struct ServerLimits {
    std::size_t connections = 1000;  // open at once; a new one closes the oldest idle one
    std::size_t streams = 256;       // push streams at once; more get 503 with Retry-After
    std::size_t url_bytes = 4096;    // the request's target; longer gets 414
    // The request line and headers: the library's buffer for a connection's request and
    // answer headers (larger requests get 431, or 414 for a longer target).
    std::size_t connection_memory = 32768;
    // From a connection's start, or the end of its previous request, to the end of the next
    // request's headers: a client that sends them a byte at a time, or holds a connection
    // open and idle, is closed after this.
    std::chrono::milliseconds header_time{10000};
    // An answer the client does not read (its window stays full) is dropped after this.
    std::chrono::seconds write_timeout{60};
    // A query waits this long for a stalled archive, then gets 503.
    std::chrono::milliseconds archive_wait{20000};
    std::chrono::milliseconds keep_alive{15000};  // a comment on a push stream that has nothing new
};

class WebServer {
public:
    WebServer(std::shared_ptr<WebState> state, ArchiveWorker& archive, ServerLimits limits, std::FILE* out,
              std::FILE* err);
    // Ends every push stream and answers every query still waiting, then closes.
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Listens on each address: one a machine cannot have (no IPv6) is passed over with a line;
    // an error text when none could be listened on or one failed for another reason.
    std::string start(const std::vector<ListenAddress>& addresses);
    // The live reading changed (a record, or its state): wakes the push streams. Any thread.
    void reading_changed();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};
