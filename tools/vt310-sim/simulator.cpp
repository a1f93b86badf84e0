// The terminal side of the simulator: the pseudo-terminal, the serving thread, the line's
// pacing and the injected faults. What the instrument answers lives in protocol_answers.cpp.

#include "tools/vt310-sim/simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "tools/vt310-sim/instrument.h"

namespace sim {
namespace {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;

// A command line that reaches this many bytes without a line feed is thrown away and collecting
// starts over with the next byte, so a partial line never grows without bound.
constexpr std::size_t LINE_LIMIT = 600;
// NO_LINE_FEED drops the answer's last two bytes and appends this many '#' bytes, so nothing ever
// ends the answer.
constexpr std::size_t NO_LINE_FEED_FILLER = 600;
// After "rst" every incoming byte is dropped for this long, counted from the later of the
// command's arrival and the moment it finished crossing the paced line.
constexpr auto RESTART_SILENCE = std::chrono::milliseconds(1000);
// SLOW_BYTES only ever lengthens the gap between bytes: a paced gap already longer than 1.5 s
// stays as it is.
constexpr std::int64_t SLOW_BYTE_GAP_NS = 1'500'000'000;
// The serving thread looks at the instrument clock at least this often, for recording.
constexpr auto CLOCK_CHECK = std::chrono::milliseconds(1000);
// 8N1: a start bit, eight data bits and a stop bit per byte.
constexpr std::int64_t LINE_BITS_PER_BYTE = 10;
// Byte gaps are kept as the exact fraction LINE_BITS_PER_BYTE * NS_PER_S / baud, never rounded per
// byte: at 9600 baud byte 96 is due exactly 96 * 10^10 / 9600 ns = 100 ms after the start.
constexpr std::int64_t NS_PER_S = 1'000'000'000;

// Bytes on their way out. Byte i is due at start + i * gap_num / gap_den nanoseconds, counted
// from one start so that late wake-ups never add up to drift.
struct Outgoing {
    // The whole answer, including any bytes already written.
    std::string bytes;
    // Count of leading bytes already written to the master; the item stays at the queue's front
    // until this reaches bytes.size().
    std::size_t sent = 0;
    TimePoint start;
    // With gap_num 0 every byte is due at start, which is how an unpaced line sends an answer in
    // one go.
    std::int64_t gap_num = 0;
    std::int64_t gap_den = 1;

    // Example at 9600 baud (gap 10^10 / 9600): index 3 is due 3 * 10^10 / 9600 = 3,125,000 ns
    // after start; the division comes last, so the error stays below 1 ns for any index.
    TimePoint due(std::size_t index) const {
        return start + std::chrono::nanoseconds(static_cast<std::int64_t>(index) * gap_num / gap_den);
    }
};

// One injected fault: it applies to command lines that begin with `command` (every line when it is
// empty), and `left` counts the uses remaining before the entry is erased.
struct FaultEntry {
    Fault fault;
    std::string command;
    int left;
};

// Only used for the verbose log line; "?" covers a value outside the enum.
const char* fault_name(Fault fault) {
    switch (fault) {
        case Fault::SILENCE: return "silence";
        case Fault::NO_LINE_FEED: return "no line feed";
        case Fault::WRONG_ECHO: return "wrong echo";
        case Fault::BAD_PAGE_CHECK: return "bad page check";
        case Fault::GARBAGE: return "garbage";
        case Fault::SLOW_BYTES: return "slow bytes";
        case Fault::MIDWAY_SILENCE: return "midway silence";
        case Fault::HANG_UP: return "hang-up";
    }
    return "?";
}

// A fault that cannot show on a command passes it by and waits for one where it can.
bool fault_fits(Fault fault, const detail::Command& command) {
    // HANG_UP fits every command, "rst" included; WRONG_ECHO and BAD_PAGE_CHECK need a command
    // whose answer has the echoed number or page check to spoil; the rest fit anything except
    // "rst", whose answer handle_command discards before any fault could shape it.
    switch (fault) {
        case Fault::HANG_UP: return true;
        case Fault::WRONG_ECHO: return detail::echoes_number(command);
        case Fault::BAD_PAGE_CHECK: return detail::is_page_read(command);
        default: return command.kind != detail::CommandKind::RST;
    }
}

// Produces a one-line, printable form of a command for the log: quote and backslash get a
// backslash, and bytes below 0x20 or from 0x7F up become \x plus two lowercase hex digits, e.g.
// ESC becomes \x1b.
std::string quote_line(std::string_view line) {
    std::string out = "\"";
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            static constexpr char DIGITS[] = "0123456789abcdef";
            out += "\\x";
            out += DIGITS[byte >> 4];
            out += DIGITS[byte & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

// ORs the given flags into the descriptor's current ones; a zero argument skips that pair of fcntl
// calls.
void set_flags(int fd, int fd_flags, int status_flags) {
    if (fd_flags) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | fd_flags);
    if (status_flags) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | status_flags);
}

}  // namespace

// Every field is guarded by `mutex`; the serving thread holds it at all times except while blocked
// in poll, so the public methods and the thread never see each other's state half-changed.
struct Simulator::Impl {
    mutable std::mutex mutex;
    // Notified whenever `commands` grows or is cleared; wait_for_commands sleeps on it.
    mutable std::condition_variable commands_changed;
    detail::InstrumentState state;
    // 0 means no pacing: answers are due at once and commands count as arriving the moment their
    // line feed is read.
    int baud = 0;
    bool verbose = false;

    // The terminal. The generation changes whenever the fds do, so the serving thread never
    // acts on a poll result of a terminal that has since been closed.
    int master_fd = -1;
    int slave_fd = -1;
    std::uint64_t generation = 0;
    std::string device;
    std::string link_path;
    std::string linked_target;  // what our link points at; someone else's link is left alone

    // A non-blocking pipe; a byte written to wake_write makes the serving thread's poll return so
    // it rebuilds its poll set or notices `stopping`.
    int wake_read = -1;
    int wake_write = -1;
    std::thread server;
    // `serving` spans start to the end of stop; `stopping` is true only while stop waits for the
    // thread to end.
    bool serving = false;
    bool stopping = false;

    // Bytes of the command line collected so far; line_open says whether line_start has been taken
    // for it yet.
    std::string line;
    bool line_open = false;
    // When the line's first byte began crossing the paced line, which is later than its arrival if
    // an earlier command was still crossing.
    TimePoint line_start;
    TimePoint input_free;   // the paced line is busy with earlier commands until then
    TimePoint output_free;  // the answers already queued occupy the line until then
    TimePoint deaf_until;   // after "rst"
    // Answers in the order they will be written, each starting no earlier than the end of the one
    // before it.
    std::deque<Outgoing> outgoing;

    // Searched in injection order; the first entry that matches and fits a command wins.
    std::vector<FaultEntry> faults;
    std::vector<std::string> commands;
    std::uint64_t bytes_in = 0;
    std::uint64_t bytes_out = 0;
    // xorshift32 state for GARBAGE; it must never become zero, because xorshift maps zero to zero.
    std::uint32_t noise = 0x9E3779B9u;

    void note(const std::string& text) const {
        if (verbose) std::fprintf(stderr, "vt310-sim: %s\n", text.c_str());
    }

    // A full pipe makes the write fail with EAGAIN, which is harmless because a wake-up is then
    // already pending.
    void wake() const {
        if (wake_write >= 0) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t n = ::write(wake_write, &byte, 1);  // full pipe: already awake
        }
    }

    // Lets the instrument record everything due up to its own current time; callers run it before
    // reading or changing recording state, so records that fell due earlier are made with the old
    // values.
    void sync() { detail::record_until(state, detail::instrument_seconds(state, detail::local_seconds_now())); }

    // Directory creation errors are not acted on here; they surface as a failed symlink below.
    bool place_link(const std::string& target) {
        std::error_code error;
        const std::filesystem::path link(link_path);
        if (link.has_parent_path()) std::filesystem::create_directories(link.parent_path(), error);
        // A link made aside and renamed over the old one: a reader never finds the name missing.
        static std::atomic<unsigned> counter{0};
        // The pid and a process-wide counter keep the temporary name distinct between threads and
        // between processes that share a link directory.
        const std::string temp = link_path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(counter++);
        ::unlink(temp.c_str());
        // On failure linked_target keeps its old value, so remove_own_link still recognises a link
        // placed earlier.
        if (::symlink(target.c_str(), temp.c_str()) != 0) return false;
        if (::rename(temp.c_str(), link_path.c_str()) != 0) {
            ::unlink(temp.c_str());
            return false;
        }
        linked_target = target;
        return true;
    }

    // Deletes the link only if it still points where we last placed it, leaving a link replaced by
    // someone else alone; linked_target is cleared either way, so later calls do nothing.
    void remove_own_link() {
        if (link_path.empty() || linked_target.empty()) return;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(link_path.c_str(), target, sizeof target);
        // readlink does not NUL-terminate, so the comparison uses exactly the n bytes it returned.
        if (n >= 0 && std::string_view(target, static_cast<std::size_t>(n)) == linked_target) ::unlink(link_path.c_str());
        linked_target.clear();
    }

    // Bumping generation makes the serving thread drop poll results for these fds; resetting the
    // pacing times lets a new terminal start with an idle line, and wake() makes the thread poll
    // the new state.
    void close_terminal() {
        if (master_fd >= 0) ::close(master_fd);
        if (slave_fd >= 0) ::close(slave_fd);
        master_fd = slave_fd = -1;
        device.clear();
        ++generation;
        line.clear();
        line_open = false;
        outgoing.clear();
        deaf_until = output_free = input_free = TimePoint{};
        wake();
    }

    // After a hang-up linked_target names the ".hung-up" path, so stop and remove_link later
    // delete that dead link; if placing it fails, linked_target still names the closed device.
    void pull_adapter() {
        close_terminal();
        // The name stays, as a port does when its cable is pulled, but leads nowhere: the freed
        // terminal number may be handed to another program at once, and a reconnection through
        // the old name would reach that program's terminal.
        if (!linked_target.empty()) place_link(link_path + ".hung-up");
    }

    bool open_terminal() {
        // Close-on-exec from the start: a child that inherited the master would keep the
        // terminal alive through a hang-up.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0) return false;
        // Non-blocking master: flush_output writes while holding the mutex and must get EAGAIN
        // rather than block when the terminal's buffer is full.
        set_flags(master, FD_CLOEXEC, O_NONBLOCK);
        char name[128];
        int slave = -1;
        if (::grantpt(master) == 0 && ::unlockpt(master) == 0 && ::ptsname_r(master, name, sizeof name) == 0)
            slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios tio{};
        // Any failure from grantpt onward ends up here, with both descriptors closed and the Impl
        // fields untouched.
        if (slave < 0 || ::tcgetattr(slave, &tio) != 0) {
            if (slave >= 0) ::close(slave);
            ::close(master);
            return false;
        }
        // Raw from the first moment: an echo would bounce our answers straight back to us.
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, B9600);
        ::cfsetospeed(&tio, B9600);
        ::tcsetattr(slave, TCSANOW, &tio);
        // Holding the slave open ourselves means the program closing its side never hangs
        // up the master.
        master_fd = master;
        slave_fd = slave;
        device = name;
        ++generation;
        // A terminal that cannot be reached through the requested link counts as a failed start or
        // plug-in.
        if (!link_path.empty() && !place_link(device)) {
            close_terminal();
            return false;
        }
        // The serving thread may be sleeping in poll without the new master, so it is woken to
        // include it.
        wake();
        return true;
    }

    // Example: after inject_fault(GARBAGE, "mem", 2), "mem 0" and "mem 1" get garbage and "mem 2"
    // is answered normally; an entry that does not fit a command is skipped with its count
    // untouched.
    std::optional<Fault> take_fault(const std::string& command_line, const detail::Command& command) {
        for (auto entry = faults.begin(); entry != faults.end(); ++entry) {
            if (!command_line.starts_with(entry->command) || !fault_fits(entry->fault, command)) continue;
            const Fault fault = entry->fault;
            // Erasing invalidates `entry`, which is safe only because the function returns right
            // after.
            if (--entry->left <= 0) faults.erase(entry);
            return fault;
        }
        return std::nullopt;
    }

    // Always at least one random byte, then CR LF; CR and LF bytes drawn at random get their top
    // bit set (0x0A becomes 0x8A), so the appended CR LF is the only line end.
    std::string garbage(std::size_t length) {
        std::string out;
        for (std::size_t i = 0; i < std::max<std::size_t>(length, 1); ++i) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            char c = static_cast<char>(noise & 0xFF);
            if (c == '\n' || c == '\r') c = static_cast<char>(c | 0x80);
            out += c;
        }
        return out + "\r\n";
    }

    // Example at 9600 baud: 10 bytes queued when the line is idle make output_free start + 10 *
    // 10^10 / 9600 ns, about 10.4 ms later, which is where the next answer begins.
    void queue(std::string bytes, TimePoint earliest, std::int64_t gap_num, std::int64_t gap_den) {
        // An empty answer, as with SILENCE, is not queued and leaves output_free unchanged.
        if (bytes.empty()) return;
        Outgoing out;
        out.start = std::max(earliest, output_free);
        out.gap_num = gap_num;
        out.gap_den = gap_den;
        out.bytes = std::move(bytes);
        output_free = out.due(out.bytes.size());
        outgoing.push_back(std::move(out));
    }

    void handle_command(std::string command_line, TimePoint arrived, TimePoint answer_from) {
        // Recorded before any fault is applied, so received() also lists the commands that were
        // hung up on or silenced.
        commands.push_back(command_line);
        commands_changed.notify_all();
        const detail::Command command = detail::parse_command(command_line);
        const std::optional<Fault> fault = take_fault(command_line, command);
        const std::string heard = "<- " + quote_line(command_line) + "  -> ";
        const std::string fault_note = fault ? std::string(" (fault: ") + fault_name(*fault) + ")" : "";

        if (fault == Fault::HANG_UP) {
            // The adapter is pulled before the instrument could act on the command.
            note(heard + "hang-up" + fault_note);
            pull_adapter();
            return;
        }
        detail::Twists twists;
        twists.wrong_echo = fault == Fault::WRONG_ECHO;
        twists.bad_page_check = fault == Fault::BAD_PAGE_CHECK;
        // The instrument acts on the command even when a fault then drops, cuts or garbles its
        // answer.
        std::string answer = detail::answer_command(state, command, detail::local_seconds_now(), twists);
        // "rst" answers nothing: the computed answer is dropped, and so is any partial line
        // already collected.
        if (command.kind == detail::CommandKind::RST) {
            deaf_until = std::max(arrived, answer_from) + RESTART_SILENCE;
            line.clear();
            line_open = false;
            note(heard + "nothing (restarting, deaf for 1000 ms)");
            return;
        }

        // The gap per byte is 10 bits at `baud`, kept as a fraction; with baud 0 the gap is 0.
        std::int64_t gap_num = baud > 0 ? LINE_BITS_PER_BYTE * NS_PER_S : 0;
        std::int64_t gap_den = baud > 0 ? baud : 1;
        if (fault) {
            switch (*fault) {
                case Fault::SILENCE: answer.clear(); break;
                case Fault::NO_LINE_FEED:
                    // The answer's last two bytes, its line end, are dropped before the filler is
                    // appended.
                    answer.resize(answer.size() - 2);
                    answer.append(NO_LINE_FEED_FILLER, '#');
                    break;
                // Same total length as the real answer: size - 2 random bytes plus the CR LF that
                // garbage() appends.
                case Fault::GARBAGE: answer = garbage(answer.size() - 2); break;
                case Fault::SLOW_BYTES:
                    // At 9600 baud the line gap of about 1,041,667 ns is below 1.5 s, so it is
                    // replaced; the numerator is 1.5 * 10^9 with denominator 1.
                    if (gap_num / gap_den < SLOW_BYTE_GAP_NS) {
                        gap_num = SLOW_BYTE_GAP_NS;
                        gap_den = 1;
                    }
                    break;
                // The first half, rounded down: a 13-byte answer keeps 6 bytes and loses its line
                // end.
                case Fault::MIDWAY_SILENCE: answer.resize(answer.size() / 2); break;
                default: break;  // the twists above already shaped the answer
            }
        }
        note(heard + (answer.empty() ? std::string("nothing") : std::to_string(answer.size()) + " bytes") + fault_note);
        // Starting at answer_from keeps the answer from beginning before the command has fully
        // crossed the paced line.
        queue(std::move(answer), answer_from, gap_num, gap_den);
    }

    // `now` is when the whole chunk was read; the generation taken here shows whether a command in
    // the chunk hung up the terminal.
    void handle_input(const char* data, std::size_t size, TimePoint now) {
        const std::uint64_t terminal = generation;
        for (std::size_t i = 0; i < size; ++i) {
            // Bytes are dropped until the restart silence ends; since `now` is fixed for the
            // chunk, bytes after an "rst" in the same read are dropped too.
            if (now < deaf_until) continue;
            const char c = data[i];
            if (!line_open) {
                line_open = true;
                line_start = std::max(now, input_free);
            }
            if (c == '\n') {
                // On a paced line the answer may begin only once the command itself has crossed.
                const std::size_t line_bytes = line.size() + 1;
                // Example at 9600 baud: "sts\r" plus the line feed is 5 bytes, crossing 5 * 10^10
                // / 9600 = 5,208,333 ns after line_start; the CR counts because it is still in
                // `line`.
                const TimePoint crossed =
                    baud > 0 ? line_start + std::chrono::nanoseconds(static_cast<std::int64_t>(line_bytes) *
                                                                     LINE_BITS_PER_BYTE * NS_PER_S / baud)
                             : now;
                input_free = crossed;
                std::string command_line = std::move(line);
                line.clear();
                line_open = false;
                // A line ended by LF alone is accepted as well as one ended by CR LF.
                if (!command_line.empty() && command_line.back() == '\r') command_line.pop_back();
                handle_command(std::move(command_line), now, crossed);
                if (generation != terminal) return;  // hung up: the rest never arrived
                continue;
            }
            // A line that reaches LINE_LIMIT is discarded and collecting restarts with the current
            // byte.
            if (line.size() >= LINE_LIMIT) line.clear();
            line += c;
        }
    }

    // Writes what is due; true when the terminal's queue is full and POLLOUT must be awaited.
    bool flush_output(TimePoint now) {
        // For the front answer, counts the bytes whose due time has passed and writes them in one
        // call; the answer is popped only once all its bytes have been written.
        while (!outgoing.empty()) {
            Outgoing& out = outgoing.front();
            std::size_t due = out.sent;
            while (due < out.bytes.size() && out.due(due) <= now) ++due;
            if (due > out.sent) {
                const ssize_t n = ::write(master_fd, out.bytes.data() + out.sent, due - out.sent);
                if (n < 0) {
                    // A short or refused write means the terminal buffer is full: true makes serve
                    // poll for POLLOUT before trying again.
                    if (errno == EAGAIN || errno == EINTR) return true;
                    // Any other write error drops every queued answer.
                    outgoing.clear();
                    return false;
                }
                out.sent += static_cast<std::size_t>(n);
                bytes_out += static_cast<std::uint64_t>(n);
                if (out.sent < due) return true;
            }
            // Bytes of the front answer are not yet due; later answers start after it, so none of
            // theirs are due either.
            if (out.sent < out.bytes.size()) return false;
            outgoing.pop_front();
        }
        return false;
    }

    // Each round syncs the instrument clock, writes the bytes that are due, sleeps in poll until
    // the next due byte, the clock check, input, writability or a wake-up, then reads and handles
    // input.
    void serve() {
        std::unique_lock lock(mutex);
        char buffer[4096];
        while (!stopping) {
            const TimePoint now = SteadyClock::now();
            sync();
            const bool blocked = master_fd >= 0 && flush_output(now);
            // While blocked, the earliest due byte is already overdue, so the wait relies on
            // POLLOUT rather than on that time.
            TimePoint wake_at = now + CLOCK_CHECK;
            if (!blocked && !outgoing.empty()) wake_at = std::min(wake_at, outgoing.front().due(outgoing.front().sent));
            // Rounding up to whole milliseconds keeps poll from returning just before a byte is
            // due and spinning; an overdue byte gives a wait of 0.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::max(wake_at - now, SteadyClock::duration{}));
            pollfd fds[2] = {{wake_read, POLLIN, 0},
                             {master_fd, static_cast<short>(POLLIN | (blocked ? POLLOUT : 0)), 0}};
            const std::uint64_t polled = generation;
            lock.unlock();
            ::poll(fds, 2, static_cast<int>(wait.count()));
            // The pipe is non-blocking, so draining stops once it is empty.
            if (fds[0].revents & POLLIN)
                while (::read(wake_read, buffer, sizeof buffer) > 0) {
                }
            lock.lock();
            if (stopping) break;
            // A generation changed during poll means these results belong to a terminal that has
            // since been closed or replaced.
            if (polled != generation || master_fd < 0 || !(fds[1].revents & POLLIN)) continue;
            const ssize_t n = ::read(master_fd, buffer, sizeof buffer);
            if (n > 0) {
                bytes_in += static_cast<std::uint64_t>(n);
                handle_input(buffer, static_cast<std::size_t>(n), SteadyClock::now());
            }
        }
    }
};

// A negative baud is treated as 0, which means no pacing.
Simulator::Simulator(Options options) : impl_(std::make_unique<Impl>()) {
    detail::init_state(impl_->state, options, detail::local_seconds_now());
    impl_->baud = std::max(options.baud, 0);
    impl_->verbose = options.verbose;
}

Simulator::~Simulator() { stop(); }

// Returns false if already serving; the wake pipe is made first because open_terminal writes to
// it.
bool Simulator::start(const std::string& link_path) {
    std::lock_guard lock(impl_->mutex);
    Impl& s = *impl_;
    if (s.serving) return false;
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    s.wake_read = pipe_fds[0];
    s.wake_write = pipe_fds[1];
    s.link_path = link_path;
    s.bytes_in = s.bytes_out = 0;
    if (!s.open_terminal()) {
        ::close(s.wake_read);
        ::close(s.wake_write);
        s.wake_read = s.wake_write = -1;
        return false;
    }
    s.serving = true;
    s.stopping = false;
    // The thread holds a reference to Impl, which outlives it because the destructor's stop()
    // joins the thread first.
    s.server = std::thread([&s] { s.serve(); });
    return true;
}

// The mutex is released during join because serve() needs it to see `stopping` and leave its loop.
void Simulator::stop() {
    std::unique_lock lock(impl_->mutex);
    Impl& s = *impl_;
    if (!s.serving || s.stopping) return;
    s.stopping = true;
    s.wake();
    lock.unlock();
    s.server.join();
    lock.lock();
    s.remove_own_link();
    // close_terminal writes to the wake pipe, so the pipe is closed only after it.
    s.close_terminal();
    ::close(s.wake_read);
    ::close(s.wake_write);
    s.wake_read = s.wake_write = -1;
    s.serving = false;
    s.stopping = false;
}

// Empty while no terminal is open, for example after a hang-up.
std::string Simulator::device_path() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->device;
}

void Simulator::hang_up() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->master_fd < 0) return;
    impl_->note("hang-up");
    impl_->pull_adapter();
}

void Simulator::remove_link() {
    std::lock_guard lock(impl_->mutex);
    impl_->remove_own_link();
}

// Only while serving; the new terminal's link replaces the ".hung-up" or old link atomically
// through place_link.
bool Simulator::plug_in() {
    std::lock_guard lock(impl_->mutex);
    Impl& s = *impl_;
    if (!s.serving || s.stopping) return false;
    if (s.master_fd >= 0) s.close_terminal();
    if (!s.open_terminal()) return false;
    s.note("plugged in: " + s.device);
    return true;
}

void Simulator::set_status(std::uint32_t status) {
    std::lock_guard lock(impl_->mutex);
    impl_->state.status = status;
}

// The base pressure is stored so that base plus the story's offset now gives `tenths`: with an
// offset of -35.4 and tenths 10132, the base becomes round(10167.4) = 10167, clamped to the int32
// range.
void Simulator::set_pressure(std::int32_t tenths) {
    std::lock_guard lock(impl_->mutex);
    impl_->sync();  // records already due keep the pressure they had
    detail::InstrumentState& state = impl_->state;
    const double story = detail::story_offset(state, detail::instrument_seconds(state, detail::local_seconds_now()));
    state.pressure = static_cast<std::int32_t>(std::clamp<double>(std::round(tenths - story), INT32_MIN, INT32_MAX));
}

void Simulator::set_ramp(std::int32_t tenths_per_hour) {
    std::lock_guard lock(impl_->mutex);
    impl_->sync();
    detail::InstrumentState& state = impl_->state;
    // Measured from the story's start in the same units as the instrument clock; changes dated now
    // or later are replaced by this one.
    const std::int64_t now = detail::instrument_seconds(state, detail::local_seconds_now()) - state.story_start;
    // Changes planned for later than now give way to the rate set now.
    std::erase_if(state.rate_changes, [now](const auto& change) { return change.first >= now; });
    state.rate_changes.emplace_back(now, tenths_per_hour);
}

void Simulator::set_serial_number(std::uint32_t serial) {
    std::lock_guard lock(impl_->mutex);
    impl_->state.serial_number = serial;
}

void Simulator::set_identification(const std::string& text) {
    std::lock_guard lock(impl_->mutex);
    impl_->state.identification = text;
}

void Simulator::set_clock_offset(std::chrono::seconds offset) {
    std::lock_guard lock(impl_->mutex);
    impl_->sync();
    detail::set_clock_offset(impl_->state, offset.count(), detail::local_seconds_now());
}

Simulator::Clock Simulator::clock() const {
    std::lock_guard lock(impl_->mutex);
    return detail::clock_fields(detail::instrument_seconds(impl_->state, detail::local_seconds_now()));
}

// Minutes outside 1 to HISTORY_MINUTES are ignored.
void Simulator::set_history_value(int minutes, std::uint32_t value) {
    std::lock_guard lock(impl_->mutex);
    if (minutes >= 1 && minutes <= detail::HISTORY_MINUTES) impl_->state.history[minutes] = value;
}

void Simulator::set_recording(std::uint16_t interval_min, std::uint16_t mode) {
    std::lock_guard lock(impl_->mutex);
    // Records that fell due before this call keep the old interval and mode.
    impl_->sync();
    detail::set_recording_interval(impl_->state, interval_min);
    detail::set_recording_mode(impl_->state, mode);
}

std::uint16_t Simulator::recording_interval() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->state.interval_min;
}

std::uint16_t Simulator::state_word() const {
    std::lock_guard lock(impl_->mutex);
    // Syncing first makes the word reflect records that fell due since the serving thread last
    // synced.
    impl_->sync();
    return impl_->state.state_word;
}

std::uint16_t Simulator::write_position() const {
    std::lock_guard lock(impl_->mutex);
    impl_->sync();
    return impl_->state.write_position;
}

// Only the MEMORY_DATA_ERROR bit changes; the other bits keep their values.
void Simulator::set_data_error(bool on) {
    std::lock_guard lock(impl_->mutex);
    auto& word = impl_->state.state_word;
    word = static_cast<std::uint16_t>(on ? (word | MEMORY_DATA_ERROR) : (word & ~MEMORY_DATA_ERROR));
}

// Records up to now at the current offset first; a positive duration then raises the offset, and
// record_until fills in the skipped span as though it had passed.
void Simulator::advance_time(std::chrono::seconds duration) {
    std::lock_guard lock(impl_->mutex);
    detail::InstrumentState& state = impl_->state;
    const std::int64_t local_now = detail::local_seconds_now();
    detail::record_until(state, detail::instrument_seconds(state, local_now));
    // Zero or a negative duration just sets the clock, so advance_time(0) records nothing beyond
    // the present.
    if (duration.count() <= 0) {
        // Time does not run backwards: that is a clock set, which records nothing.
        detail::set_clock_offset(state, state.clock_offset_s + duration.count(), local_now);
        return;
    }
    state.clock_offset_s += duration.count();
    detail::record_until(state, detail::instrument_seconds(state, local_now));
}

void Simulator::back_fill(std::int64_t records) {
    std::lock_guard lock(impl_->mutex);
    detail::InstrumentState& state = impl_->state;
    // The span is records times the interval in seconds: 100 records at a 5-minute interval cover
    // 30,000 s; zero or a negative count does nothing.
    if (records > 0) detail::back_fill(state, records * 60 * std::int64_t{state.interval_min}, detail::local_seconds_now());
}

std::vector<std::uint16_t> Simulator::memory_words() const {
    std::lock_guard lock(impl_->mutex);
    impl_->sync();
    return impl_->state.memory;
}

// Each record is 3 words and the check byte is the low byte of the third, so index 2 flips the low
// byte of word 8; indexes outside the memory are ignored.
void Simulator::corrupt_record_check(int index) {
    std::lock_guard lock(impl_->mutex);
    if (index < 0 || index >= MEMORY_RECORDS) return;
    impl_->state.memory[static_cast<std::size_t>(index) * 3 + 2] ^= 0x00FF;
}

void Simulator::inject_fault(Fault fault, const std::string& command, int count) {
    std::lock_guard lock(impl_->mutex);
    // A count of zero or less injects nothing; new entries are appended, so earlier entries for
    // the same command are used up first.
    if (count > 0) impl_->faults.push_back({fault, command, count});
}

void Simulator::clear_faults() {
    std::lock_guard lock(impl_->mutex);
    impl_->faults.clear();
}

std::vector<std::string> Simulator::received() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->commands;
}

void Simulator::clear_received() {
    std::lock_guard lock(impl_->mutex);
    impl_->commands.clear();
    // The notification lets waiters re-check their condition against the now empty list.
    impl_->commands_changed.notify_all();
}

bool Simulator::wait_for_commands(const std::function<bool(const std::vector<std::string>&)>& done,
                                  std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    // `done` is checked first and after every notification, with the mutex held, so it must not
    // call other Simulator methods: the mutex is not recursive.
    return impl_->commands_changed.wait_for(lock, timeout, [&] { return done(impl_->commands); });
}

std::uint64_t Simulator::bytes_received() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->bytes_in;
}

std::uint64_t Simulator::bytes_sent() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->bytes_out;
}

}  // namespace sim
