// The web page bench's archive: 28 days of minute rows of one instrument, ending at the
// present minute, in the archive file named on the command line (made anew). The last week's
// rows come from the instrument's memory every 5 minutes, so the page draws both sources, and
// a gap of two hours lies a day back.
//   bench_web_archive FILE [SERIAL]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_database.h"
#include "platform/civil_time.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_web_archive FILE [SERIAL]\n");
        return 2;
    }
    const std::string path = argv[1];
    const auto serial = static_cast<std::uint32_t>(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 12345678);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::remove(path);
    std::string problem, moved;
    const auto database = ArchiveDatabase::open(path, problem, moved);
    if (!database) {
        std::fprintf(stderr, "bench_web_archive: %s\n", problem.c_str());
        return 1;
    }
    std::vector<ArchivedRow> rows;
    const std::int64_t end = utc_minute_of_s(std::time(nullptr));
    constexpr std::int64_t DAYS_28 = 28 * 1440;
    for (std::int64_t m = end - DAYS_28; m < end; ++m) {
        if (m >= end - 1440 - 120 && m < end - 1440) continue;  // the logger not running
        const bool memory = m >= end - 8 * 1440 && m < end - 1440 - 120;
        if (memory && m % 5 != 0) continue;
        const double t = static_cast<double>(m % 100000);
        const auto mean = static_cast<std::int32_t>(10130 + 80 * std::sin(t / 700.0) + 20 * std::sin(t / 97.0));
        rows.push_back({serial, {m, mean, mean - 2, mean + 3, memory ? 1 : 12, memory ? RowSource::MEMORY : RowSource::LIVE}});
    }
    if (database->write(rows) != ArchiveWrite::WRITTEN) {
        std::fprintf(stderr, "bench_web_archive: %s\n", database->problem().c_str());
        return 1;
    }
    std::printf("%zu rows over 28 days in %s\n", rows.size(), path.c_str());
    return 0;
}
