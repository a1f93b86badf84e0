// The archive's figures: its CPU cost while polling, the size of a year of minute rows of
// one instrument, and a full memory readout merged.
//
// The cost while polling is measured as the archive's own work, then scaled to ten minutes of
// polling: the communication thread's share (cycle_ended: the reading copied under the lock,
// the minute gathered) per cycle, and the writer thread's (one minute's row written in its
// own transaction, as the writer does) per minute. The cycles are counted at 4 a second, more
// than the poll pause alone allows, so the figure is an upper bound.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>

#include "archive/archive_database.h"
#include "archive/archive_writer.h"
#include "memory/memory_readout.h"
#include "platform/civil_time.h"
#include "state/app_state.h"
#include "state/program_start.h"

namespace {

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double wall_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::unique_ptr<ArchiveDatabase> open_or_die(const std::string& path) {
    std::string problem, moved_to;
    auto database = ArchiveDatabase::open(path, problem, moved_to);
    if (!database) {
        std::fprintf(stderr, "archive %s: %s\n", path.c_str(), problem.c_str());
        std::exit(1);
    }
    return database;
}

constexpr std::int64_t FIRST_MINUTE = 29'000'000;
constexpr std::uint32_t SERIAL = 12345678;

// A pressure that wanders as the weather does: a few tenths a minute.
class Weather {
public:
    std::int32_t next() {
        pressure_ += step_(random_);
        pressure_ = std::clamp(pressure_, 9500, 10500);
        return pressure_;
    }

private:
    std::mt19937 random_{310};
    std::uniform_int_distribution<int> step_{-2, 2};
    std::int32_t pressure_ = 10132;
};

ArchivedRow live_minute(std::int64_t minute, Weather& weather) {
    const std::int32_t mean = weather.next();
    return {SERIAL, {minute, mean, mean - 2, mean + 3, 240, RowSource::LIVE}};
}

void cost_while_polling(const std::filesystem::path& folder) {
    // The communication thread's share, on this thread.
    AppState state;
    set_defaults(state);
    CycleReading reading;
    reading.serial = SERIAL;
    reading.pressure = 10132;
    reading.status = 0;
    std::int64_t now = FIRST_MINUTE * 60'000;
    constexpr int CYCLES = 200'000;
    double per_cycle;
    {
        auto writer = start_archive_writer(state, {(folder / "cycles.sqlite").string(), [&now] { return now; }});
        const double start = thread_cpu_seconds();
        for (int i = 0; i < CYCLES; ++i) {
            now += 250;  // 240 cycles a minute: a row goes to the writer every 240 cycles
            writer->cycle_ended(reading);
        }
        per_cycle = (thread_cpu_seconds() - start) / CYCLES;
    }
    // The writer thread's share: a minute's row, one transaction each.
    auto database = open_or_die((folder / "minutes.sqlite").string());
    Weather weather;
    constexpr int MINUTES = 2000;
    const double start = process_cpu_seconds();
    for (int m = 0; m < MINUTES; ++m) database->write({live_minute(FIRST_MINUTE + m, weather)});
    const double per_minute = (process_cpu_seconds() - start) / MINUTES;

    const double ten_minutes = 600 * 4 * per_cycle + 10 * per_minute;
    std::printf("archive while polling: %.0f ns per cycle, %.0f us per minute written; "
                "ten minutes at 4 cycles/s: %.4f %% of one core (limit 0.05 %%)\n",
                per_cycle * 1e9, per_minute * 1e6, 100 * ten_minutes / 600);
}

void year_of_minutes(const std::filesystem::path& folder) {
    const std::string path = (folder / "year.sqlite").string();
    {
        auto database = open_or_die(path);
        Weather weather;
        constexpr int MINUTES_A_YEAR = 365 * 24 * 60;
        std::vector<ArchivedRow> day;
        for (int m = 0; m < MINUTES_A_YEAR; ++m) {
            day.push_back(live_minute(FIRST_MINUTE + m, weather));
            if (day.size() == 24 * 60) {
                database->write(day);
                day.clear();
            }
        }
        database->write(day);
    }  // the last close checkpoints the WAL into the file and removes it
    const auto bytes = std::filesystem::file_size(path);
    std::error_code none;
    const auto wal = std::filesystem::exists(path + "-wal", none) ? std::filesystem::file_size(path + "-wal") : 0;
    std::printf("a year of minute rows of one instrument: %.1f MB on disk (+%.1f MB WAL; limit 40 MB)\n", bytes / 1e6,
                static_cast<double>(wal) / 1e6);
}

void memory_readout_merged(const std::filesystem::path& folder) {
    const std::string path = (folder / "readout.sqlite").string();
    auto database = open_or_die(path);
    // A week of live rows already there; the memory's 4096 records, one every five minutes,
    // reach back over two weeks and meet the live rows in the last of them.
    Weather weather;
    std::vector<ArchivedRow> week;
    const std::int64_t now = FIRST_MINUTE + 20 * 24 * 60;
    for (std::int64_t m = now - 7 * 24 * 60; m < now; ++m) week.push_back(live_minute(m, weather));
    database->write(week);
    // The instrument's clock keeps the computer's local time; the records are its readings.
    std::vector<MemoryRow> records;
    for (int i = 0; i < 4096; ++i) {
        const std::int64_t minute = now - 5LL * (4096 - i);
        records.push_back({civil_fields(local_civil_seconds(minute * 60)), static_cast<std::uint32_t>(weather.next()), true});
    }
    MemorySurvey clocks;
    clocks.utc_s = now * 60;
    clocks.computer_time = clocks.instrument_time = civil_fields(local_civil_seconds(clocks.utc_s));
    clocks.interval = 5;
    for (const char* pass : {"first", "again"}) {
        const double start = wall_seconds();
        std::vector<ArchivedRow> rows;
        for (const MinuteRow& row : readout_minute_rows(records, clocks)) rows.push_back({SERIAL, row});
        const ArchiveWrite result = database->write(rows);
        std::printf("a full memory readout (4096 records) merged, %s: %.1f ms%s (limit 200 ms)\n", pass,
                    (wall_seconds() - start) * 1e3, result == ArchiveWrite::WRITTEN ? "" : " FAILED");
    }
}

}  // namespace

int main() {
    start_program("bench-archive");
    char folder[] = "/tmp/vt310-bench-archive-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    cost_while_polling(folder);
    year_of_minutes(folder);
    memory_readout_merged(folder);
    std::filesystem::remove_all(folder);
    return 0;
}
