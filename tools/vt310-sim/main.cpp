// vt310-sim: an instrument on a pseudo-terminal, linked under a COM name where the program
// looks for its ports, served until SIGINT or SIGTERM.

#include <signal.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "tools/vt310-sim/simulator.h"

namespace {

// Exit status for a command line that fails to parse; main returns 1 instead when the ports folder
// or the pseudo-terminal cannot be set up.
constexpr int EXIT_USAGE = 2;

// Printed unchanged by fputs on --help; the ranges it states match the bounds parse_command_line
// checks, such as --port 1..256 and --interval 1..1440.
constexpr const char* USAGE = R"(Usage: vt310-sim [options]

Plays a VT-310 barometer on a pseudo-terminal and links it as COM<port> in the folder where
the program looks for its ports: $VT310_PORTS, by default
${XDG_CONFIG_HOME:-$HOME/.config}/vt310/ports. Serves until Ctrl+C (SIGINT) or SIGTERM,
then removes the link.

Options:
  --port N            link as COMN (1..256; default 1)
  --baud N            pace the answers as a line of N baud, 8N1 (0 = at once; default 0)
  --status HEX        the status word that "err" answers (default 0)
  --pressure TENTHS   pressure at the start in tenths of hPa (default 10132, i.e. 1013.2 hPa);
                      ramps, steps and weather lead up to it and go on from it
  --drift TENTHS      let the pressure wander within +-TENTHS around it (default 0)
  --ramp RATE[@MIN]   let the pressure change by RATE tenths an hour (signed); without @MIN
                      from the start and before it, so --fill leads up to the start; with
                      @MIN from MIN minutes after the start on (negative: before it).
                      May be given again: --ramp -23 --ramp 0@60 falls for an hour, then holds
  --step TENTHS@MIN   a jump of TENTHS tenths (signed) MIN minutes after the start (negative:
                      before it, in the --fill records); may be given again
  --weather flat|week flat: the pressure as set (default). week: a week of weather behind the
                      start (a front passing: 15 hPa down in about a day and up again, with
                      the small daily wave) that goes on slowly from there; it records every
                      5 minutes in continuous mode and fills the memory with the week, unless
                      --interval, --mode or --fill say otherwise
  --serial N          serial number (default 12345678)
  --id TEXT           identification that "id" answers (default "VT-310A Barometr cyfrowy")
  --clock-offset S    instrument clock = the computer's local time + S seconds (default 0)
  --interval MIN      recording interval in minutes, 1..1440 (default 1)
  --mode 0|1|3        recording: 0 off, 1 on until the memory is full, 3 continuous (default 0)
  --fill N            start with N records already stored, ending now, each with the
                      pressure of its own moment (needs --mode 1 or 3)
  --verbose           one line on stderr for every command answered
  --help              this text

Examples:
  vt310-sim --port 3 --baud 9600 --mode 3 --interval 5 --fill 500 --verbose
    then choose COM3 in the program. The program reaches the same instrument through
    $VT310_PORTS/COM3, a link to the terminal (/dev/pts/N) printed at start.
  vt310-sim --mode 3 --fill 180 --ramp -23 --ramp 0@0
    a storm: the memory holds a fall of 6.9 hPa over the last three hours, then it holds.
  vt310-sim --weather week
    a week of weather in the memory, for the barograph.
)";

// The simulator's Options plus what main needs outside them: the port, for the link name, and the
// record count handed to back_fill. The three *_given flags record whether --interval, --mode and
// --fill were named, so that --weather week only supplies defaults for the ones left out, whatever
// order the options came in.
struct CommandLine {
    sim::Options options;
    int port = 1;
    std::int64_t fill = 0;
    bool help = false;
    bool interval_given = false;
    bool mode_given = false;
    bool fill_given = false;
};

// The week's weather records every 5 minutes: a week of them fits the memory twice over.
constexpr std::uint16_t WEEK_INTERVAL_MIN = 5;
// 10080 minutes; divided by the recording interval it gives the week's fill count, e.g. 10080 / 5
// = 2016 records.
constexpr std::int64_t WEEK_MINUTES = 7 * 24 * 60;
// Minutes from the start: a century either way, as for the clock.
constexpr std::int64_t MINUTES_LIMIT = 100LL * 366 * 1440;
// Bound on the value part of --ramp and --step, in tenths either way.
constexpr std::int32_t TENTHS_LIMIT = 100000;

// The whole text must be one number within [low, high], or it fails; out is written only on
// success, so a rejected option leaves the default in place. In base 16 a 0x or 0X prefix is
// dropped first, so "0x1F" and "1f" both give 31. from_chars takes no leading '+', and a '-' only
// for signed T, so "-1" fails for an unsigned field.
template <typename T>
bool parse_integer(std::string_view text, T low, T high, T& out, int base = 10) {
    if (base == 16 && (text.starts_with("0x") || text.starts_with("0X"))) text.remove_prefix(2);
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < low || value > high)
        return false;
    out = value;
    return true;
}

// "VALUE@MINUTES"; the minutes only where they may be left out.
bool parse_at(std::string_view text, bool minutes_needed, std::int32_t& value, std::optional<std::int64_t>& minutes) {
    // Splits at the first '@'; a second '@' stays in the minutes text and makes its parse fail.
    const std::size_t at = text.find('@');
    if (at == std::string_view::npos) {
        minutes.reset();
        // With no '@' the minutes are cleared, and the text is refused when minutes are required
        // (as for --step); otherwise it is read as the value alone.
        return !minutes_needed && parse_integer(text, -TENTHS_LIMIT, TENTHS_LIMIT, value);
    }
    std::int64_t m = 0;
    // "-23@60" gives value -23 and minutes 60; "5@" fails on its empty minutes text.
    if (!parse_integer(text.substr(0, at), -TENTHS_LIMIT, TENTHS_LIMIT, value) ||
        !parse_integer(text.substr(at + 1), -MINUTES_LIMIT, MINUTES_LIMIT, m))
        return false;
    minutes = m;
    return true;
}

// Walks argv once and stops at the first bad option, with the message in error. Single-valued
// options let a later one override an earlier one, while --step and --ramp with @ accumulate. The
// week defaults and the fill-versus-mode check follow the loop.
bool parse_command_line(int argc, char** argv, CommandLine& line, std::string& error) {
    sim::Options& o = line.options;
    for (int i = 1; i < argc; ++i) {
        std::string_view name = argv[i];
        std::string_view value;
        bool has_value = false;
        // Only "--name=value" is split; "--help=x" counts as --help with the value ignored, while
        // "-h=x" does not start with "--", so it stays whole and ends up unknown.
        if (const std::size_t eq = name.find('='); name.starts_with("--") && eq != std::string_view::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            has_value = true;
        }
        if (name == "--help" || name == "-h") {
            line.help = true;
            continue;
        }
        if (name == "--verbose") {
            o.verbose = true;
            continue;
        }
        // Uses the inline value if there is one, otherwise consumes the next argument and advances
        // i so the loop skips it; that next argument is taken even if it starts with "--".
        auto take_value = [&]() -> bool {
            if (has_value) return true;
            if (i + 1 >= argc) {
                error = std::string(name) + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        // Returns false so every branch can return it directly; the message quotes the option name
        // and the rejected value.
        auto range_error = [&](std::string_view what) {
            error = std::string(name) + ": '" + std::string(value) + "' is not " + std::string(what);
            return false;
        };
        if (name == "--port") {
            if (!take_value()) return false;
            if (!parse_integer(value, 1, 256, line.port)) return range_error("a port number in 1..256");
        } else if (name == "--baud") {
            if (!take_value()) return false;
            if (!parse_integer(value, 0, 4'000'000, o.baud)) return range_error("a speed in 0..4000000");
        } else if (name == "--status") {
            if (!take_value()) return false;
            // Read in base 16: "--status 80" and "--status 0x80" both store 128.
            if (!parse_integer<std::uint32_t>(value, 0, 0xFFFFFFFFu, o.status, 16))
                return range_error("a hexadecimal word of up to 32 bits");
        } else if (name == "--pressure") {
            if (!take_value()) return false;
            if (!parse_integer<std::int32_t>(value, -100000, 100000, o.pressure))
                return range_error("a pressure in tenths of hPa, -100000..100000");
        } else if (name == "--drift") {
            if (!take_value()) return false;
            if (!parse_integer<std::int32_t>(value, 0, 100000, o.drift)) return range_error("a drift in tenths, 0..100000");
        } else if (name == "--ramp") {
            if (!take_value()) return false;
            std::int32_t rate = 0;
            std::optional<std::int64_t> from;
            // Without @ the rate becomes the base rate, and a later plain --ramp replaces it; with
            // @MIN each one is added as a change.
            if (!parse_at(value, false, rate, from))
                return range_error("a rate in tenths an hour, -100000..100000, with an optional @MINUTES");
            if (from) o.rate_changes.push_back({*from, rate});
            else o.ramp_tenths_per_hour = rate;
        } else if (name == "--step") {
            if (!take_value()) return false;
            std::int32_t tenths = 0;
            std::optional<std::int64_t> at;
            if (!parse_at(value, true, tenths, at))
                return range_error("TENTHS@MINUTES, a jump in -100000..100000 tenths at a signed minute");
            // parse_at returns true with minutes required only after setting them, so at holds a
            // value here.
            o.steps.push_back({*at, tenths});
        } else if (name == "--weather") {
            if (!take_value()) return false;
            if (value == "flat") o.weather = sim::Weather::FLAT;
            else if (value == "week") o.weather = sim::Weather::WEEK;
            else return range_error("flat or week");
        } else if (name == "--serial") {
            if (!take_value()) return false;
            if (!parse_integer<std::uint32_t>(value, 0, 0xFFFFFFFFu, o.serial_number))
                return range_error("a serial number in 0..4294967295");
        } else if (name == "--id") {
            if (!take_value()) return false;
            // Bytes below 0x20 and DEL are refused; the cast makes bytes from 0x80 up pass, so
            // UTF-8 text is kept.
            for (const char c : value)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                    return range_error("a text without control characters");
            o.identification = std::string(value);
        } else if (name == "--clock-offset") {
            if (!take_value()) return false;
            // A century either way: far enough for any test, near enough for time_t arithmetic.
            constexpr std::int64_t LIMIT = 100LL * 366 * 86400;
            std::int64_t seconds = 0;
            if (!parse_integer<std::int64_t>(value, -LIMIT, LIMIT, seconds))
                return range_error("a number of seconds within a century");
            o.clock_offset = std::chrono::seconds(seconds);
        } else if (name == "--interval") {
            if (!take_value()) return false;
            if (!parse_integer<std::uint16_t>(value, 1, 1440, o.recording_interval_min))
                return range_error("an interval in 1..1440 minutes");
            line.interval_given = true;
        } else if (name == "--mode") {
            if (!take_value()) return false;
            std::uint16_t mode = 0;
            // 2 lies inside the parsed range, so it has to be refused on its own.
            if (!parse_integer<std::uint16_t>(value, 0, 3, mode) || mode == 2) return range_error("0, 1 or 3");
            o.recording_mode = mode;
            line.mode_given = true;
        } else if (name == "--fill") {
            if (!take_value()) return false;
            if (!parse_integer<std::int64_t>(value, 0, 1'000'000, line.fill)) return range_error("a count in 0..1000000");
            line.fill_given = true;
        } else {
            error = "unknown option '" + std::string(argv[i]) + "'";
            return false;
        }
    }
    // Applied after every option is read, so "--interval 10 --weather week" keeps 10 and fills
    // 10080 / 10 = 1008 records; with --mode 0 no fill is set.
    if (o.weather == sim::Weather::WEEK) {
        if (!line.interval_given) o.recording_interval_min = WEEK_INTERVAL_MIN;
        if (!line.mode_given) o.recording_mode = 3;
        if (!line.fill_given && o.recording_mode != 0) line.fill = WEEK_MINUTES / o.recording_interval_min;
    }
    // Checked after the week defaults: "--weather week --mode 0" passes with no fill, but
    // "--weather week --mode 0 --fill 5" fails.
    if (line.fill > 0 && line.options.recording_mode == 0) {
        error = "--fill needs recording on (--mode 1 or --mode 3)";
        return false;
    }
    return true;
}

// Precedence: VT310_PORTS, then XDG_CONFIG_HOME, then HOME. A variable set to the empty string
// counts as unset, and without HOME the folder is placed under /tmp.
std::string ports_folder() {
    if (const char* ports = std::getenv("VT310_PORTS"); ports && *ports) return ports;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) return std::string(config) + "/vt310/ports";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.config/vt310/ports";
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine line;
    std::string error;
    if (!parse_command_line(argc, argv, line, error)) {
        std::fprintf(stderr, "vt310-sim: %s\nTry 'vt310-sim --help'.\n", error.c_str());
        return EXIT_USAGE;
    }
    // Checked only after a successful parse, so an unknown option is reported even when --help is
    // also given.
    if (line.help) {
        std::fputs(USAGE, stdout);
        return 0;
    }

    // Blocked before any thread starts, so every thread inherits the mask and sigwait below
    // is the only place these signals land.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // SIGHUP is blocked too, so a hangup also ends the run through the sigwait below and
    // simulator.stop().
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    const std::string folder = ports_folder();
    std::error_code made;
    // An existing folder is not an error; made is set only when creation fails.
    std::filesystem::create_directories(folder, made);
    if (made) {
        std::fprintf(stderr, "vt310-sim: cannot create the ports folder %s: %s\n", folder.c_str(), made.message().c_str());
        return 1;
    }
    // e.g. port 3 gives "<folder>/COM3".
    const std::string link = folder + "/COM" + std::to_string(line.port);

    sim::Simulator simulator(line.options);
    // The records are stored before start, so the first request already finds the filled memory.
    simulator.back_fill(line.fill);
    if (!simulator.start(link)) {
        std::fprintf(stderr, "vt310-sim: cannot open a pseudo-terminal linked at %s\n", link.c_str());
        return 1;
    }
    std::printf("vt310-sim: COM%d -> %s\n", line.port, simulator.device_path().c_str());
    // When stdout is a pipe it is fully buffered; the flush lets a script read the device path at
    // once.
    std::fflush(stdout);

    int received = 0;
    // Returns on whichever of the three blocked signals arrives first; its number is not used.
    sigwait(&signals, &received);
    simulator.stop();
    return 0;
}
