#pragma once
// The instrument simulator: plays a VT-310 barometer on a pseudo-terminal, answering every
// command of its serial protocol from a coherent state of its own, with fault injection and
// optional pacing at the line's real speed. Used in-process by tests and benchmarks, and as
// the program vt310-sim by people and by the program's run command.
//
// All public members are thread-safe: a test may change the state or inject a fault while
// the simulator serves the program on its own thread.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

constexpr int MEMORY_RECORDS = 4096;
constexpr int PAGE_WORDS = 96;

// Recording state word bits, as "sts" answers them.
constexpr std::uint16_t RECORDING_ON = 0x1;
constexpr std::uint16_t RECORDING_CONTINUOUS = 0x2;
constexpr std::uint16_t MEMORY_WRAPPED = 0x4000;
constexpr std::uint16_t MEMORY_DATA_ERROR = 0x8000;

// A change of the ramp's rate, from `minute` (counted from the start, negative in the
// back-filled past) on.
struct RateChange {
    std::int64_t minute = 0;
    std::int32_t tenths_per_hour = 0;
};
// A jump of the pressure by `tenths` at `minute` (counted as above).
struct Step {
    std::int64_t minute = 0;
    std::int32_t tenths = 0;
};
// FLAT: the set pressure with its ramp and steps. WEEK: besides these, a front passing over
// the week that ends at the start (a fall of 15 hPa in about a day and the rise after), the
// small twice-daily wave, and the story running on from there.
enum class Weather { FLAT, WEEK };

struct Options {
    std::uint32_t status = 0;                  // "err" answer
    std::int32_t pressure = 10132;             // set value, tenths of hPa
    std::int32_t drift = 0;                    // pressure wanders within +-drift tenths around it
    // The pressure as a function of time since the start: `pressure` at the start, changing at
    // `ramp_tenths_per_hour` (before the start too, so a back-filled memory leads up to it)
    // until the first of `rate_changes`, and jumping at each of `steps` (those before the start
    // lead up to the set pressure, as the ramp does).
    std::int32_t ramp_tenths_per_hour = 0;
    std::vector<RateChange> rate_changes;
    std::vector<Step> steps;
    Weather weather = Weather::FLAT;
    std::uint32_t serial_number = 12345678;    // "erd 0" high word, "erd 1" low word
    std::string identification = "VT-310A Barometr cyfrowy";  // "id" answers "id:" + this + " \r\n"
    std::chrono::seconds clock_offset{0};      // instrument clock against the computer's local time
    std::uint16_t recording_interval_min = 1;  // "ime"
    std::uint16_t recording_mode = 0;          // 0 off, 1 with blocking, 3 continuous
    int baud = 0;                              // 0: answer at once; 9600: pace as the real line
    bool verbose = false;                      // one line on stderr per command answered
};

enum class Fault {
    SILENCE,           // no answer at all
    NO_LINE_FEED,      // the answer goes on without a line feed for 600 bytes
    WRONG_ECHO,        // an echoed number (mem, ime n, sts n, rtc) comes back changed
    BAD_PAGE_CHECK,    // a "mem" answer with a wrong check word
    GARBAGE,           // random bytes instead of the answer, then a line feed
    SLOW_BYTES,        // the answer's bytes come 1500 ms apart (longer than the read limit)
    MIDWAY_SILENCE,    // half of the answer, then nothing
    HANG_UP,           // the pseudo-terminal is closed, as when a USB adapter is pulled
};

// One record of the logging memory as the instrument stores it.
struct Record {
    std::uint16_t pressure = 0;  // tenths of hPa
    std::uint8_t minute = 0, hour = 0, day = 0, month = 0;
};
// The three words of a record: pressure; minute | (hour | day bit 4 << 7) << 8;
// check | (month | day bits 0-3 << 4) << 8, check = NOT of the 8-bit sum of the other bytes.
std::array<std::uint16_t, 3> encode_record(const Record& record);

class Simulator {
public:
    explicit Simulator(Options options = {});
    ~Simulator();  // stops serving and removes its link
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens a pseudo-terminal and serves it on a thread of its own. With a link path, a
    // symbolic link to the terminal is placed there (replacing an old link atomically).
    bool start(const std::string& link_path = {});
    void stop();
    std::string device_path() const;  // the terminal's slave side, e.g. /dev/pts/7

    // Closes the pseudo-terminal at once, as a pulled adapter; the device path vanishes and
    // the link stays, leading nowhere.
    void hang_up();
    // Removes the link only (the device path vanishes; the terminal stays).
    void remove_link();
    // A new pseudo-terminal behind the same link path, after a hang-up or removal.
    bool plug_in();

    // State.
    void set_status(std::uint32_t status);
    // The pressure now becomes `tenths` (before the wander); a ramp, steps and weather go on from it.
    void set_pressure(std::int32_t tenths);
    // The ramp's rate from now on, the pressure going on from where it is.
    void set_ramp(std::int32_t tenths_per_hour);
    void set_serial_number(std::uint32_t serial);
    void set_identification(const std::string& text);
    void set_clock_offset(std::chrono::seconds offset);
    // The instrument clock now: day, month, hour, minute, second (the year is the computer's).
    struct Clock { int day, month, hour, minute, second; };
    Clock clock() const;
    // Answer of "his m"; unset points answer the pressure as it was m minutes ago.
    void set_history_value(int minutes, std::uint32_t value);
    void set_recording(std::uint16_t interval_min, std::uint16_t mode);
    std::uint16_t recording_interval() const;
    std::uint16_t state_word() const;
    std::uint16_t write_position() const;
    void set_data_error(bool on);
    // Lets the instrument's clock run `duration` ahead at once, recording as it goes.
    void advance_time(std::chrono::seconds duration);
    // Stores the records of the last `records` intervals up to now at once, each with the
    // pressure of its own moment, as though the instrument had been recording all along; the
    // clock and the start of the pressure's story stay where they are. For a memory that holds
    // no records of that span yet (as at the start).
    void back_fill(std::int64_t records);
    // All 4096 records' words as stored (3 per record, 12288 words).
    std::vector<std::uint16_t> memory_words() const;
    // Stores a record's words with a wrong check byte.
    void corrupt_record_check(int index);

    // Faults: the next `count` answers to commands that begin with `command` (any command
    // when empty) get the fault.
    void inject_fault(Fault fault, const std::string& command = {}, int count = 1);
    void clear_faults();

    // Every command line received (without CR LF), in order.
    std::vector<std::string> received() const;
    void clear_received();
    // Waits until `done` holds for the received commands; false after the timeout.
    bool wait_for_commands(const std::function<bool(const std::vector<std::string>&)>& done,
                           std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // Bytes received and sent since start (for the line-limit figures of the benchmarks).
    std::uint64_t bytes_received() const;
    std::uint64_t bytes_sent() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sim
