#include "tools/vt310-web/web_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>
#include <mutex>
#include <set>
#include <thread>

#include "tools/vt310-web/page_files.h"

namespace {
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The page loads only from its own origin; data: images are its own drawings.
constexpr const char* CONTENT_SECURITY_POLICY =
    "default-src 'self'; img-src 'self' data:; object-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";
constexpr const char* PLAIN = "text/plain; charset=utf-8";
constexpr int RETRY_SECONDS = 10;
constexpr auto HOUSEKEEPING_TICK = 250ms;
constexpr int LISTEN_BACKLOG = 512;
constexpr int MAX_EVERY_SECONDS = 3600;
constexpr int STREAM_SEND_BUFFER = 32768;

// A connection, from its start to its close: what it is doing, and since when, so that the
// oldest idle one can make room and one that trickles its headers can be cut off.
struct Connection {
    enum class Phase { WAITING, BUSY, STREAM };
    int fd = -1;
    Phase phase = Phase::WAITING;  // WAITING: for the headers of a request
    Clock::time_point since = Clock::now();
    bool cut = false;  // shut down by us; closing
};

// A query of the archive waiting for its answer on the worker. Shared with the worker's
// callback, which may come after the connection was answered otherwise (the archive took too
// long, or the program stops).
struct Job {
    MHD_Connection* connection = nullptr;
    Clock::time_point since = Clock::now();
    bool settled = false;  // an answer is there, and the connection was (or is being) resumed
    WebAnswer answer;
};

struct Request {
    std::string raw_uri;  // as sent, before the library decodes it
    bool started = false;  // its headers were looked at
    bool routed = false;   // it was answered, or its answer is on its way
    std::shared_ptr<Job> job;
};

struct Stream {
    WebServer::Impl* server = nullptr;
    MHD_Connection* connection = nullptr;
    int every_seconds = 0;  // 0: each record
    bool sent_any = false;
    std::uint64_t sent_generation = 0;
    Clock::time_point sent_at{};
    Clock::time_point keep_alive_at{};
    std::string out;
    std::size_t out_position = 0;
    bool suspended = false;
    int fd = -1;
    bool peer_gone = false;  // the page closed it while it was suspended
};

bool plain_path(std::string_view path) {
    if (path.empty() || path.front() != '/') return false;
    for (const char c : path)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '_' || c == '-')) return false;
    return path.find("..") == std::string_view::npos && path.find("//") == std::string_view::npos;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A query's name or value decoded (%XX, + for a space); false for a broken escape or a NUL,
// which no value of ours holds.
bool decode_component(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            c = ' ';
        } else if (c == '%') {
            if (i + 2 >= text.size()) return false;
            const int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
            if (high < 0 || low < 0) return false;
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        if (c == '\0') return false;
        out.push_back(c);
    }
    return true;
}

std::optional<QueryArgs> parse_query(std::string_view query) {
    QueryArgs args;
    std::string name, value;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        const auto equals = pair.find('=');
        if (!decode_component(pair.substr(0, equals), name)) return std::nullopt;
        if (!decode_component(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1), value))
            return std::nullopt;
        args[name] = value;
    }
    return args;
}

std::string describe_errno(int error) { return std::strerror(error); }
}  // namespace

struct WebServer::Impl {
    std::shared_ptr<WebState> state;
    ArchiveWorker& archive;
    ServerLimits limits;
    std::FILE* out;
    std::FILE* err;
    std::vector<MHD_Daemon*> daemons;
    std::vector<int> sockets;

    // The connections, by the library's threads and the housekeeping thread.
    std::mutex connections_lock;
    std::list<Connection*> connections;  // oldest first

    // The push streams, and the reading's text they send, made once per record.
    std::mutex streams_lock;
    std::set<Stream*> streams;
    std::atomic<std::uint64_t> generation{1};
    std::uint64_t event_generation = 0;
    std::int64_t event_second = 0;
    std::string event_text;
    bool stopping = false;

    // The queries waiting for the archive, and the resumptions in progress outside a lock
    // (the end waits for them before the library's connections go away).
    struct Jobs {
        std::mutex lock;
        std::condition_variable idle;
        std::set<std::shared_ptr<Job>> waiting;
        int resuming = 0;
        bool stopped = false;
    };
    std::shared_ptr<Jobs> jobs = std::make_shared<Jobs>();

    std::mutex tick_lock;
    std::condition_variable tick_wake;
    bool tick_stop = false;
    std::thread housekeeping;

    Impl(std::shared_ptr<WebState> state_, ArchiveWorker& archive_, ServerLimits limits_, std::FILE* out_,
         std::FILE* err_)
        : state(std::move(state_)), archive(archive_), limits(limits_), out(out_), err(err_) {}

    // ---- answers ----

    static MHD_Response* text_response(const std::string& body) {
        return MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    }

    static void common_headers(MHD_Response* response, bool api) {
        MHD_add_response_header(response, "Content-Security-Policy", CONTENT_SECURITY_POLICY);
        MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
        MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
        if (api) MHD_add_response_header(response, "Cache-Control", "no-store");
    }

    static MHD_Result send(MHD_Connection* connection, int status, const std::string& type, const std::string& body,
                           const std::vector<std::pair<std::string, std::string>>& headers = {}) {
        MHD_Response* response = text_response(body);
        if (!response) return MHD_NO;
        common_headers(response, true);
        MHD_add_response_header(response, "Content-Type", type.c_str());
        for (const auto& [name, value] : headers) MHD_add_response_header(response, name.c_str(), value.c_str());
        const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(status), response);
        MHD_destroy_response(response);
        return queued;
    }

    static MHD_Result send_answer(MHD_Connection* connection, const WebAnswer& answer) {
        std::vector<std::pair<std::string, std::string>> headers;
        if (!answer.file_name.empty())
            headers.emplace_back("Content-Disposition", "attachment; filename=\"" + answer.file_name + "\"");
        if (answer.status == 503) headers.emplace_back("Retry-After", std::to_string(RETRY_SECONDS));
        return send(connection, answer.status, answer.content_type, answer.body, headers);
    }

    static MHD_Result send_file(MHD_Connection* connection, const PageFile& file) {
        const char* match = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_IF_NONE_MATCH);
        const bool unchanged = match && std::string_view(match).find(file.etag) != std::string_view::npos;
        MHD_Response* response =
            unchanged ? MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT)
                      : MHD_create_response_from_buffer(file.size, const_cast<unsigned char*>(file.data), MHD_RESPMEM_PERSISTENT);
        if (!response) return MHD_NO;
        common_headers(response, false);
        // Asked again each time, answered "unchanged" by its tag: a new build's page is never
        // mixed with an old one's script.
        MHD_add_response_header(response, "Cache-Control", "no-cache");
        MHD_add_response_header(response, "ETag", std::string(file.etag).c_str());
        if (!unchanged) MHD_add_response_header(response, "Content-Type", std::string(file.content_type).c_str());
        const MHD_Result queued = MHD_queue_response(connection, unchanged ? MHD_HTTP_NOT_MODIFIED : MHD_HTTP_OK, response);
        MHD_destroy_response(response);
        return queued;
    }

    std::string reading_body() {
        const WebState::Snapshot now = state->snapshot();
        return reading_json(now.live, now.weather, now.height_m, now.archive_problem, std::time(nullptr));
    }

    std::string metrics_body() {
        const WebState::Snapshot now = state->snapshot();
        return metrics_text(now.live, now.all_weather, now.archive_problem, std::time(nullptr));
    }

    // ---- the connections ----

    static Connection* connection_of(MHD_Connection* connection) {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info ? static_cast<Connection*>(info->socket_context) : nullptr;
    }

    void set_phase(MHD_Connection* connection, Connection::Phase phase) {
        Connection* known = connection_of(connection);
        if (!known) return;
        std::lock_guard hold(connections_lock);
        known->phase = phase;
        known->since = Clock::now();
    }

    static void cut(Connection& connection) {
        // The library sees the end on its next poll and closes it as if the client had.
        if (!connection.cut) shutdown(connection.fd, SHUT_RDWR);
        connection.cut = true;
    }

    void connection_started(MHD_Connection* connection, void** context) {
        auto* known = new Connection;
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        known->fd = info ? info->connect_fd : -1;
        *context = known;
        std::lock_guard hold(connections_lock);
        connections.push_back(known);
        std::size_t open = 0;
        for (const Connection* each : connections) open += !each->cut;
        if (open <= limits.connections) return;
        // The oldest that waits for a request makes room; when every one is busy, the newest
        // goes instead.
        for (Connection* each : connections)
            if (!each->cut && each->phase == Connection::Phase::WAITING) return cut(*each);
        cut(*known);
    }

    void connection_closed(void** context) {
        auto* known = static_cast<Connection*>(*context);
        if (!known) return;
        {
            std::lock_guard hold(connections_lock);
            connections.remove(known);
        }
        delete known;
        *context = nullptr;
    }

    // ---- requests ----

    MHD_Result handle(MHD_Connection* connection, const char* method, Request& request) {
        if (!request.started) {
            request.started = true;
            set_phase(connection, Connection::Phase::BUSY);
            return refuse_early(connection, method, request);
        }
        if (!request.routed) {
            request.routed = true;
            return route(connection, std::string_view(method) == "HEAD", request);
        }
        // Called again after the archive's worker resumed the connection.
        if (request.job) {
            std::unique_lock hold(jobs->lock);
            if (!request.job->settled) return MHD_YES;
            // Settled once, never changed after: read outside the lock.
            hold.unlock();
            return send_answer(connection, request.job->answer);
        }
        return MHD_YES;
    }

    // At the headers: what is refused before anything else is read (an answer queued now
    // closes the connection after it). The rest is answered at the next call, once the
    // request has wholly come, so that the connection may stay open for the next request.
    MHD_Result refuse_early(MHD_Connection* connection, const char* method, Request& request) {
        const std::string_view verb(method);
        if (verb != "GET" && verb != "HEAD")
            return send(connection, MHD_HTTP_METHOD_NOT_ALLOWED, PLAIN, "only GET and HEAD are answered here\n",
                        {{"Allow", "GET, HEAD"}});
        if (request.raw_uri.size() > limits.url_bytes)
            return send(connection, MHD_HTTP_URI_TOO_LONG, PLAIN,
                        "the address is longer than " + std::to_string(limits.url_bytes) + " bytes\n");
        // Nothing here takes a body: one is refused before it is read.
        const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
        if ((length && std::string_view(length) != "0") ||
            MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING))
            return send(connection, MHD_HTTP_CONTENT_TOO_LARGE, PLAIN, "a request here has no body\n");
        return MHD_YES;
    }

    MHD_Result route(MHD_Connection* connection, bool head, Request& request) {
        const std::string_view uri(request.raw_uri);
        const auto question = uri.find('?');
        const std::string_view path = uri.substr(0, question);
        // Only plain names reach anything: an escape, a backslash, "..", "//" are no name of
        // ours, however the library would decode them.
        if (!plain_path(path)) return send(connection, MHD_HTTP_NOT_FOUND, PLAIN, "no such page\n");
        const auto args = parse_query(question == std::string_view::npos ? std::string_view() : uri.substr(question + 1));
        if (!args) return send(connection, MHD_HTTP_BAD_REQUEST, PLAIN, "the query has a broken %-escape or a NUL\n");
        const std::int64_t now = std::time(nullptr);

        if (path == "/api/reading") return send(connection, MHD_HTTP_OK, "application/json", reading_body());
        if (path == "/metrics")
            return send(connection, MHD_HTTP_OK, "text/plain; version=0.0.4; charset=utf-8", metrics_body());
        if (path == "/api/stream") return start_stream(connection, *args, head);
        if (path == "/api/columns") return ask_archive(connection, request, parse_columns_query(*args, now));
        if (path == "/api/minutes") return ask_archive(connection, request, parse_minutes_query(*args, now, false));
        if (path == "/api/minutes.csv") return ask_archive(connection, request, parse_minutes_query(*args, now, true));
        if (path == "/api/events") return ask_archive(connection, request, parse_events_query(*args, now));
        if (const PageFile* file = find_page_file(path)) return send_file(connection, *file);
        return send(connection, MHD_HTTP_NOT_FOUND, PLAIN, "no such page\n");
    }

    template <typename Query>
    MHD_Result ask_archive(MHD_Connection* connection, Request& request, std::variant<Query, std::string> parsed) {
        if (auto* why = std::get_if<std::string>(&parsed)) return send(connection, MHD_HTTP_BAD_REQUEST, PLAIN, *why + "\n");
        auto job = std::make_shared<Job>();
        job->connection = connection;
        {
            std::lock_guard hold(jobs->lock);
            if (jobs->stopped) return send(connection, MHD_HTTP_SERVICE_UNAVAILABLE, PLAIN, "the server is stopping\n");
            jobs->waiting.insert(job);
        }
        request.job = job;
        // Suspended before the worker can answer: its answer resumes it.
        MHD_suspend_connection(connection);
        std::weak_ptr<Jobs> board = jobs;
        const bool queued = archive.submit(std::get<Query>(std::move(parsed)), [board, job](WebAnswer answer) {
            if (const auto held = board.lock()) settle(*held, job, std::move(answer));
        });
        if (!queued) {
            WebAnswer busy{503, PLAIN, "the archive is busy: too many questions wait for it; try again in a while\n", {}};
            settle(*jobs, job, std::move(busy));
        }
        return MHD_YES;
    }

    // Gives a waiting query its answer and resumes its connection, once: the worker, the
    // housekeeping (an archive that takes too long) and the end race for it.
    static void settle(Jobs& board, const std::shared_ptr<Job>& job, WebAnswer answer) {
        {
            std::lock_guard hold(board.lock);
            if (job->settled || !board.waiting.count(job)) return;
            job->settled = true;
            job->answer = std::move(answer);
            board.waiting.erase(job);
            ++board.resuming;
        }
        MHD_resume_connection(job->connection);
        std::lock_guard hold(board.lock);
        --board.resuming;
        board.idle.notify_all();
    }

    // ---- push streams ----

    MHD_Result start_stream(MHD_Connection* connection, const QueryArgs& args, bool head) {
        int every = 0;
        if (const auto given = args.find("every"); given != args.end()) {
            const std::string& text = given->second;
            char* end = nullptr;
            const long value = text.empty() || text.size() > 6 ? 0 : std::strtol(text.c_str(), &end, 10);
            if (!end || *end || value < 1 || value > MAX_EVERY_SECONDS)
                return send(connection, MHD_HTTP_BAD_REQUEST, PLAIN,
                            "every needs a number of seconds from 1 to " + std::to_string(MAX_EVERY_SECONDS) + "\n");
            every = static_cast<int>(value);
        }
        if (head) return send(connection, MHD_HTTP_OK, "text/event-stream", "");
        auto* stream = new Stream;
        stream->server = this;
        stream->connection = connection;
        stream->every_seconds = every;
        if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)) {
            stream->fd = info->connect_fd;
            // A page that stops reading holds at most this much of the kernel's memory (a few
            // dozen readings), not the megabytes a socket's buffer may grow to; its stream is
            // closed once the library's time without progress has passed.
            const int bytes = STREAM_SEND_BUFFER;
            setsockopt(stream->fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
        }
        {
            std::lock_guard hold(streams_lock);
            if (stopping || streams.size() >= limits.streams) {
                delete stream;
                return send(connection, MHD_HTTP_SERVICE_UNAVAILABLE, PLAIN,
                            "too many pages follow the reading now; try again in a while\n",
                            {{"Retry-After", std::to_string(RETRY_SECONDS)}});
            }
            streams.insert(stream);
        }
        MHD_Response* response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &Impl::stream_read, stream,
                                                                    &Impl::stream_free);
        if (!response) {
            std::lock_guard hold(streams_lock);
            streams.erase(stream);
            delete stream;
            return MHD_NO;
        }
        common_headers(response, true);
        MHD_add_response_header(response, "Content-Type", "text/event-stream; charset=utf-8");
        set_phase(connection, Connection::Phase::STREAM);
        const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
        MHD_destroy_response(response);
        return queued;
    }

    // The reading as an event, made once per record (and per second, for its age).
    const std::string& event_locked(std::uint64_t current) {
        const std::int64_t second = std::time(nullptr);
        if (event_generation != current || event_second != second) {
            event_text = "event: reading\ndata: " + reading_body() + "\n\n";
            event_generation = current;
            event_second = second;
        }
        return event_text;
    }

    // Whether the stream has something to send now (under streams_lock).
    bool due(const Stream& stream, Clock::time_point now, std::uint64_t current) const {
        if (!stream.sent_any || now >= stream.keep_alive_at) return true;
        return stream.sent_generation != current &&
               (stream.every_seconds == 0 || now >= stream.sent_at + std::chrono::seconds(stream.every_seconds));
    }

    static ssize_t stream_read(void* context, std::uint64_t, char* buffer, std::size_t max);
    static void stream_free(void* context);

    ssize_t read_stream(Stream& stream, char* buffer, std::size_t max) {
        std::lock_guard hold(streams_lock);
        if (stopping) return MHD_CONTENT_READER_END_OF_STREAM;
        if (stream.peer_gone) return MHD_CONTENT_READER_END_WITH_ERROR;
        if (stream.out_position >= stream.out.size()) {
            stream.out.clear();
            stream.out_position = 0;
            const auto now = Clock::now();
            const std::uint64_t current = generation.load();
            // Only the newest reading is ever sent: a client that reads slowly skips the
            // records it missed, and nothing queues up for it.
            if (!stream.sent_any) {
                stream.out = "retry: 3000\n\n" + event_locked(current);
            } else if (stream.sent_generation != current &&
                       (stream.every_seconds == 0 || now >= stream.sent_at + std::chrono::seconds(stream.every_seconds))) {
                stream.out = event_locked(current);
            } else if (now >= stream.keep_alive_at) {
                stream.out = ": keep-alive\n\n";
            } else {
                stream.suspended = true;
                MHD_suspend_connection(stream.connection);
                return 0;
            }
            if (stream.out.front() != ':') {
                stream.sent_any = true;
                stream.sent_generation = current;
                stream.sent_at = now;
            }
            stream.keep_alive_at = now + limits.keep_alive;
        }
        const std::size_t count = std::min(max, stream.out.size() - stream.out_position);
        std::memcpy(buffer, stream.out.data() + stream.out_position, count);
        stream.out_position += count;
        return static_cast<ssize_t>(count);
    }

    // Resumes the suspended streams that have something to send (all of them while stopping).
    void wake_streams() {
        std::lock_guard hold(streams_lock);
        const auto now = Clock::now();
        const std::uint64_t current = generation.load();
        for (Stream* stream : streams) {
            if (!stream->suspended || !(stopping || due(*stream, now, current))) continue;
            stream->suspended = false;
            MHD_resume_connection(stream->connection);
        }
    }

    // A suspended connection is not polled by the library: a page that closed its stream would
    // hold its place until the next keep-alive. Their sockets are looked at here instead.
    void drop_closed_streams() {
        std::lock_guard hold(streams_lock);
        std::vector<pollfd> fds;
        std::vector<Stream*> looked;
        for (Stream* stream : streams) {
            if (!stream->suspended || stream->fd < 0) continue;
            fds.push_back({stream->fd, POLLRDHUP, 0});
            looked.push_back(stream);
        }
        if (fds.empty() || poll(fds.data(), fds.size(), 0) <= 0) return;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLRDHUP | POLLHUP | POLLERR))) continue;
            looked[i]->peer_gone = true;
            looked[i]->suspended = false;
            MHD_resume_connection(looked[i]->connection);
        }
    }

    // ---- housekeeping: what no request wakes ----

    void tick() {
        drop_closed_streams();
        wake_streams();
        const auto now = Clock::now();
        {
            std::lock_guard hold(connections_lock);
            for (Connection* each : connections)
                if (each->phase == Connection::Phase::WAITING && now - each->since > limits.header_time) cut(*each);
        }
        std::vector<std::shared_ptr<Job>> late;
        {
            std::lock_guard hold(jobs->lock);
            for (const auto& job : jobs->waiting)
                if (now - job->since > limits.archive_wait) late.push_back(job);
        }
        for (const auto& job : late)
            settle(*jobs, job,
                   WebAnswer{503, PLAIN, "the archive does not answer: its disk may be stalled; try again in a while\n", {}});
    }

    void run_housekeeping() {
        std::unique_lock hold(tick_lock);
        while (!tick_stop) {
            tick_wake.wait_for(hold, HOUSEKEEPING_TICK);
            if (tick_stop) break;
            hold.unlock();
            tick();
            hold.lock();
        }
    }

    // ---- listening ----

    // A bound, listening socket; -1 with `why` (and `missing_family` for an address family
    // or address the machine lacks).
    static int listen_on(ListenAddress& address, std::string& why, bool& missing_family) {
        missing_family = false;
        const int family = address.ipv6 ? AF_INET6 : AF_INET;
        const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            missing_family = errno == EAFNOSUPPORT;
            why = describe_errno(errno);
            return -1;
        }
        const int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_storage storage = {};
        socklen_t size = 0;
        if (address.ipv6) {
            // [::] means IPv6 only: 0.0.0.0 is an address of its own, given apart.
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(static_cast<std::uint16_t>(address.port));
            inet_pton(AF_INET6, address.host.c_str(), &in6->sin6_addr);
            size = sizeof *in6;
        } else {
            auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
            in4->sin_family = AF_INET;
            in4->sin_port = htons(static_cast<std::uint16_t>(address.port));
            inet_pton(AF_INET, address.host.c_str(), &in4->sin_addr);
            size = sizeof *in4;
        }
        if (bind(fd, reinterpret_cast<sockaddr*>(&storage), size) != 0 || listen(fd, LISTEN_BACKLOG) != 0) {
            missing_family = errno == EADDRNOTAVAIL || errno == EAFNOSUPPORT;
            why = describe_errno(errno);
            close(fd);
            return -1;
        }
        // Port 0 asks for any free port: the one given is said.
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &size) == 0)
            address.port = ntohs(address.ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
        return fd;
    }

    MHD_Daemon* open_daemon(int fd, bool ipv6) {
        unsigned flags = MHD_USE_EPOLL | MHD_USE_INTERNAL_POLLING_THREAD | MHD_ALLOW_SUSPEND_RESUME;
        if (ipv6) flags |= MHD_USE_IPv6;
        // Room above the cap, so that the newcomer is taken and the oldest idle one leaves.
        const unsigned library_limit = static_cast<unsigned>(limits.connections + 16);
        return MHD_start_daemon(
            flags, 0, nullptr, nullptr, &Impl::access, this,                                     //
            MHD_OPTION_LISTEN_SOCKET, fd,                                                         //
            MHD_OPTION_CONNECTION_LIMIT, library_limit,                                           //
            MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(limits.write_timeout.count()),   //
            MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits.connection_memory,                         //
            MHD_OPTION_URI_LOG_CALLBACK, &Impl::uri_log, this,                                    //
            MHD_OPTION_NOTIFY_COMPLETED, &Impl::completed, this,                                  //
            MHD_OPTION_NOTIFY_CONNECTION, &Impl::notify_connection, this,                         //
            MHD_OPTION_END);
    }

    static MHD_Result access(void* self, MHD_Connection* connection, const char*, const char* method, const char*,
                             const char*, std::size_t* upload_size, void** context) {
        auto* request = static_cast<Request*>(*context);
        if (!request) return MHD_NO;
        // A body is refused at the first call; whatever of it comes is not looked at.
        if (request->started && !request->routed && upload_size && *upload_size) {
            *upload_size = 0;
            return MHD_YES;
        }
        return static_cast<Impl*>(self)->handle(connection, method, *request);
    }

    static void* uri_log(void*, const char* uri, MHD_Connection*) { return new Request{uri ? uri : "", false, false, {}}; }

    static void completed(void* self, MHD_Connection* connection, void** context, MHD_RequestTerminationCode) {
        delete static_cast<Request*>(*context);
        *context = nullptr;
        static_cast<Impl*>(self)->set_phase(connection, Connection::Phase::WAITING);
    }

    static void notify_connection(void* self, MHD_Connection* connection, void** context, MHD_ConnectionNotificationCode code) {
        auto& impl = *static_cast<Impl*>(self);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) impl.connection_started(connection, context);
        else impl.connection_closed(context);
    }
};

ssize_t WebServer::Impl::stream_read(void* context, std::uint64_t, char* buffer, std::size_t max) {
    auto* stream = static_cast<Stream*>(context);
    return stream->server->read_stream(*stream, buffer, max);
}

void WebServer::Impl::stream_free(void* context) {
    auto* stream = static_cast<Stream*>(context);
    Impl* self = stream->server;
    {
        std::lock_guard hold(self->streams_lock);
        self->streams.erase(stream);
    }
    delete stream;
}

WebServer::WebServer(std::shared_ptr<WebState> state, ArchiveWorker& archive, ServerLimits limits, std::FILE* out,
                     std::FILE* err)
    : impl_(std::make_unique<Impl>(std::move(state), archive, limits, out, err)) {}

WebServer::~WebServer() {
    Impl& impl = *impl_;
    if (impl.housekeeping.joinable()) {
        {
            std::lock_guard hold(impl.tick_lock);
            impl.tick_stop = true;
        }
        impl.tick_wake.notify_all();
        impl.housekeeping.join();
    }
    // Every push stream ends, every query still waiting is answered, before the connections go.
    {
        std::lock_guard hold(impl.streams_lock);
        impl.stopping = true;
    }
    impl.wake_streams();
    std::vector<std::shared_ptr<Job>> waiting;
    {
        std::lock_guard hold(impl.jobs->lock);
        impl.jobs->stopped = true;
        waiting.assign(impl.jobs->waiting.begin(), impl.jobs->waiting.end());
    }
    for (const auto& job : waiting)
        Impl::settle(*impl.jobs, job, WebAnswer{503, PLAIN, "the server is stopping\n", {}});
    {
        std::unique_lock hold(impl.jobs->lock);
        impl.jobs->idle.wait(hold, [&] { return impl.jobs->resuming == 0; });
    }
    for (MHD_Daemon* daemon : impl.daemons) MHD_stop_daemon(daemon);
    for (const int fd : impl.sockets) close(fd);
}

std::string WebServer::start(const std::vector<ListenAddress>& addresses) {
    Impl& impl = *impl_;
    for (ListenAddress address : addresses) {
        std::string why;
        bool missing_family = false;
        const int fd = Impl::listen_on(address, why, missing_family);
        if (fd < 0) {
            if (missing_family) {
                std::fprintf(impl.out, "not listening on %s: %s (this machine has no such address)\n",
                             address.text().c_str(), why.c_str());
                std::fflush(impl.out);
                continue;
            }
            return "cannot listen on " + address.text() + ": " + why;
        }
        MHD_Daemon* daemon = impl.open_daemon(fd, address.ipv6);
        if (!daemon) {
            close(fd);
            return "cannot serve on " + address.text();
        }
        impl.sockets.push_back(fd);
        impl.daemons.push_back(daemon);
        std::fprintf(impl.out, "listening on http://%s/\n", address.text().c_str());
        std::fflush(impl.out);
        if (!is_loopback(address)) {
            std::fprintf(impl.err,
                         "vt310-web: listening on %s: the page and its data are readable by anyone who reaches "
                         "that address\n",
                         address.text().c_str());
            std::fflush(impl.err);
        }
    }
    if (impl.daemons.empty()) return "no address to listen on";
    impl.housekeeping = std::thread([&impl] { impl.run_housekeeping(); });
    return {};
}

void WebServer::reading_changed() {
    impl_->generation.fetch_add(1);
    impl_->wake_streams();
}
