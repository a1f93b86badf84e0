// vt310-dde: the client of the program's publishing service for people and scripts.
//   vt310-dde list
//   vt310-dde request SERVICE TOPIC ITEM
//   vt310-dde advise SERVICE TOPIC ITEM [--count N]
//   vt310-dde follow [--serial N] [--count N]
// Exit codes: 0 done, 1 the conversation ended or failed, 2 bad usage, 3 no such service,
// 4 connection refused (no such topic), 5 request or advise refused.
#include <poll.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/dde.h"
#include "ipc/dde_client.h"
#include "ipc/dde_places.h"
#include "state/program_start.h"
#include "state/published_reader.h"

namespace {
// The process exit status: every command's result reaches main's return as one of these, and a
// failed connect's code passes unchanged through request and advise.
constexpr int EXIT_DONE = 0;
constexpr int EXIT_ENDED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_NO_SERVICE = 3;
constexpr int EXIT_NO_TOPIC = 4;
constexpr int EXIT_REFUSED = 5;

constexpr const char* USAGE =
    "usage: vt310-dde list\n"
    "       vt310-dde request SERVICE TOPIC ITEM\n"
    "       vt310-dde advise SERVICE TOPIC ITEM [--count N]\n"
    "       vt310-dde follow [--serial N] [--count N]\n"
    "       vt310-dde --help\n"
    "\n"
    "Talks to the VT-310 program's publishing service (the folder $VT310_DDE_DIR, or\n"
    "$XDG_RUNTIME_DIR/vt310-dde, or ~/.local/state/vt310/dde without a runtime folder, as the\n"
    "program finds it). Names are compared without regard to case; values are printed in\n"
    "UTF-8, one line each.\n"
    "  list     one SERVICE<TAB>TOPIC line for every service and topic offered\n"
    "  request  prints the item's value once\n"
    "  advise   prints the value at once and then every update, ending after N lines\n"
    "  follow   prints the instrument's reading as data at once and then after every\n"
    "           poll cycle (serial=... tenths=... status=... good=... clock=... taken=...),\n"
    "           from the instrument N or the first one offered, ending after N lines\n"
    "\n"
    "example:\n"
    "  vt310-dde advise VT310 'Ciśnienie#12345678' Wynik --count 5\n"
    "  vt310-dde follow --count 1\n"
    "\n"
    "exit codes: 0 done, 1 the conversation ended or failed, 2 bad usage,\n"
    "            3 no such service (follow: no instrument), 4 connection refused (no such topic),\n"
    "            5 request or advise refused\n";

// Prints the reason, then the whole usage text, to stderr, and gives exit status 2.
int usage_error(const char* why) {
    std::fprintf(stderr, "vt310-dde: %s\n%s", why, USAGE);
    return EXIT_USAGE;
}

// Status 1 covers every failure after a command got going, including poll errors in follow.
int ended(const char* what) {
    std::fprintf(stderr, "vt310-dde: %s\n", what);
    return EXIT_ENDED;
}

// Gives EXIT_DONE (0) only when connected, so callers go on exactly when the result equals
// EXIT_DONE. Any result other than OK, NO_SERVICE or REFUSED is reported as no answer, with status
// 1.
int connect(DdeClient& client, const std::string& service, const std::string& topic) {
    switch (client.connect(dde_folder(), service, topic)) {
    case DdeClientResult::OK: return EXIT_DONE;
    case DdeClientResult::NO_SERVICE:
        std::fprintf(stderr, "vt310-dde: no service %s\n", service.c_str());
        return EXIT_NO_SERVICE;
    case DdeClientResult::REFUSED:
        std::fprintf(stderr, "vt310-dde: %s refused the topic %s\n", service.c_str(), topic.c_str());
        return EXIT_NO_TOPIC;
    default: return ended("no answer from the service");
    }
}

// Makes one CF_TEXT request and prints the data after it has been passed through published_text.
int request(const std::string& service, const std::string& topic, const std::string& item) {
    DdeClient client;
    if (const int code = connect(client, service, topic); code != EXIT_DONE) return code;
    std::string data;
    switch (client.request(item, CF_TEXT, data)) {
    case DdeClientResult::OK: std::printf("%s\n", published_text(data).c_str()); return EXIT_DONE;
    case DdeClientResult::REFUSED:
        std::fprintf(stderr, "vt310-dde: request of %s refused\n", item.c_str());
        return EXIT_REFUSED;
    default: return ended("the conversation ended");
    }
}

// A count of 0 means no limit. main passes 0 when --count is absent, because parse_count rejects
// 0.
int advise(const std::string& service, const std::string& topic, const std::string& item, long count) {
    DdeClient client;
    if (const int code = connect(client, service, topic); code != EXIT_DONE) return code;
    switch (client.advise_start(item, CF_TEXT)) {
    case DdeClientResult::OK: break;
    case DdeClientResult::REFUSED:
        std::fprintf(stderr, "vt310-dde: advise of %s refused\n", item.c_str());
        return EXIT_REFUSED;
    default: return ended("the conversation ended");
    }
    for (long printed = 0; count == 0 || printed < count;) {
        DdeUpdate update;
        // A 24-hour timeout just waits again, so a quiet item keeps advise waiting with no end.
        const DdeClientResult result = client.next_update(update, std::chrono::hours(24));
        if (result == DdeClientResult::TIMED_OUT) continue;
        if (result != DdeClientResult::OK) return ended("the conversation ended");
        std::printf("%s\n", published_text(update.data).c_str());
        std::fflush(stdout);
        ++printed;
    }
    // Reached only after count lines, so with count 0 the conversation is left only by failing.
    // Its result is not checked.
    client.advise_stop(item, CF_TEXT);
    return EXIT_DONE;
}

// The reading as data whatever the service's age: a program that offers no record item is read
// from its texts, and its line says `none` for what those do not tell.
int follow(std::optional<std::uint32_t> serial, long count) {
    // An empty serial leaves the choice of instrument to the reader's search.
    PublishedReader reader(dde_folder(), serial, std::chrono::seconds(5));
    if (!reader.search()) {
        std::fprintf(stderr, "vt310-dde: no service offers %s\n",
                     serial ? ("the instrument " + std::to_string(*serial)).c_str() : "an instrument");
        return EXIT_NO_SERVICE;
    }
    for (long printed = 0; count == 0 || printed < count;) {
        pollfd ready{reader.descriptor(), POLLIN, 0};
        // On EINTR the loop still calls read.
        if (poll(&ready, 1, -1) < 0 && errno != EINTR) return ended(std::strerror(errno));
        std::vector<PublishedReading> readings;
        // One read can return several readings. A false result means the conversation has ended,
        // after any readings it brought.
        const bool still = reader.read(readings);
        // Stops in the middle of a batch once count is reached. For example, count 1 with three
        // readings prints one line.
        for (std::size_t i = 0; i < readings.size() && (count == 0 || printed < count); ++i, ++printed)
            std::printf("%s\n", published_record_text(readings[i].record).c_str());
        std::fflush(stdout);
        // An end that comes together with the last wanted line still exits 0. For example, with
        // count 2, two readings plus the end give status 0.
        if (!still && (count == 0 || printed < count)) return ended("the conversation ended");
    }
    return EXIT_DONE;
}

// from_chars accepts no whitespace and no plus sign, and an unsigned Number accepts no minus sign.
// The text must be consumed whole, so "5x" fails, and overflow gives result_out_of_range, which
// also fails.
template <typename Number>
bool parse_number(std::string_view text, Number& number) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size();
}

// Rejects 0 and negatives, so a count of 0 can only come from the default.
bool parse_count(std::string_view text, long& count) { return parse_number(text, count) && count > 0; }
}  // namespace

int main(int argc, char** argv) {
    start_program("vt310-dde");
    std::vector<std::string> args(argv + 1, argv + argc);
    // Help is given only when it is the sole argument, so "list --help" is a usage error.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(USAGE, stdout);
        return EXIT_DONE;
    }
    if (args.empty()) return usage_error("a command is needed");
    const std::string& command = args[0];
    if (command == "list") {
        if (args.size() != 1) return usage_error("list takes no arguments");
        for (const DdeServicePair& pair : dde_wild_connect(dde_folder(), "", "", CF_TEXT))
            std::printf("%s\t%s\n", pair.service.c_str(), pair.topic.c_str());
        return EXIT_DONE;
    }
    if (command == "request") {
        if (args.size() != 4) return usage_error("request takes SERVICE TOPIC ITEM");
        return request(args[1], args[2], args[3]);
    }
    if (command == "advise") {
        long count = 0;
        // --count is accepted only after the three names, as two arguments or as one. substr(8)
        // skips the eight characters of "--count=", so "--count=5" gives "5".
        if (args.size() == 6 && args[4] == "--count") {
            if (!parse_count(args[5], count)) return usage_error("--count needs a positive number");
        } else if (args.size() == 5 && args[4].rfind("--count=", 0) == 0) {
            if (!parse_count(std::string_view(args[4]).substr(8), count)) return usage_error("--count needs a positive number");
        } else if (args.size() != 4) {
            return usage_error("advise takes SERVICE TOPIC ITEM [--count N]");
        }
        return advise(args[1], args[2], args[3], count);
    }
    if (command == "follow") {
        long count = 0;
        std::optional<std::uint32_t> serial;
        // Options are taken in pairs in any order, and a repeated option keeps its last value:
        // "--count 2 --count 3" gives 3. A serial of 0 is accepted.
        for (std::size_t i = 1; i < args.size(); i += 2) {
            if (i + 1 >= args.size()) return usage_error(("a value is needed after " + args[i]).c_str());
            if (args[i] == "--count") {
                if (!parse_count(args[i + 1], count)) return usage_error("--count needs a positive number");
            } else if (args[i] == "--serial") {
                std::uint32_t number = 0;
                if (!parse_number(args[i + 1], number)) return usage_error("--serial needs a serial number");
                serial = number;
            } else {
                return usage_error("follow takes [--serial N] [--count N]");
            }
        }
        return follow(serial, count);
    }
    return usage_error(("unknown command " + command).c_str());
}
