// The weekly chart's figure: a week of minute rows (10 080) written as a one-page PDF.
//   inside   rows read from a real archive file, laid out and written as PDF in this process:
//            the first time and the median of 9 (goal < 1 s);
//   command  `vt310-barograph --week-pdf` as a timer runs it, without a display: the whole
//            process from start to exit, the median of 5.
//   bench_week_pdf [FILE]   (FILE: keep the PDF written, to look at)
#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <spawn.h>
#include <sys/wait.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive_database.h"
#include "archive/archive_reader.h"
#include "barograph/week_chart.h"
#include "barograph/week_painter.h"
#include "platform/civil_time.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;
constexpr std::uint32_t SERIAL = 12345678;

double ms_since(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A week of weather: a front's fall and rise over a few days with the daily wave and the
// minute's spread.
std::string make_archive(const std::string& folder, std::int64_t end) {
    const std::string path = folder + "/archive.sqlite";
    std::string problem, moved;
    auto database = ArchiveDatabase::open(path, problem, moved);
    if (!database) {
        std::fprintf(stderr, "bench_week_pdf: %s\n", problem.c_str());
        std::exit(1);
    }
    std::vector<ArchivedRow> rows;
    for (std::int64_t m = end - WEEK_MINUTES; m < end; ++m) {
        const double t = static_cast<double>(m - (end - WEEK_MINUTES));
        const auto mean = static_cast<std::int32_t>(10130 - 75 * std::exp(-std::pow((t - 5000) / 1400, 2)) + 6 * std::sin(t / 229.2));
        rows.push_back({SERIAL, {m, mean, mean - 2, mean + 3, 12, RowSource::LIVE}});
    }
    if (database->write(rows) != ArchiveWrite::WRITTEN) {
        std::fprintf(stderr, "bench_week_pdf: %s\n", database->problem().c_str());
        std::exit(1);
    }
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    const fs::path folder = fs::temp_directory_path() / ("vt310-bench-week-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::int64_t end = utc_minute_of_s(std::time(nullptr)) + 1;
    const std::string archive = make_archive(folder.string(), end);

    std::vector<double> times;
    QByteArray pdf;
    std::size_t rows = 0;
    for (int round = 0; round < 10; ++round) {
        QElapsedTimer timer;
        timer.start();
        auto reader = open_archive_reader(archive);
        const std::vector<MinuteRow> week = reader->rows(SERIAL, end - WEEK_MINUTES, end);
        pdf = week_chart_pdf(week_chart(SERIAL, week, end, WeekQuantity::STATION, 120));
        times.push_back(ms_since(timer));
        rows = week.size();
    }
    const double first = times.front();
    times.erase(times.begin());
    std::printf("week PDF, inside: %zu rows read, laid out and written (%lld bytes): first %.0f ms, median of 9 %.0f ms "
                "(goal < 1000 ms)\n",
                rows, static_cast<long long>(pdf.size()), first, median(times));
    if (argc > 1) std::ofstream(argv[1], std::ios::binary).write(pdf.constData(), pdf.size());

    std::vector<double> runs;
    const std::string out = (folder / "week.pdf").string();
    for (int round = 0; round < 5; ++round) {
        std::vector<std::string> args = {VT310_BAROGRAPH_PATH, "--archive", archive, "--week-pdf", out, "--serial", std::to_string(SERIAL)};
        std::vector<char*> argv_child;
        for (auto& arg : args) argv_child.push_back(arg.data());
        argv_child.push_back(nullptr);
        QElapsedTimer timer;
        timer.start();
        pid_t child = -1;
        int status = -1;
        if (posix_spawn(&child, argv_child[0], nullptr, nullptr, argv_child.data(), environ) != 0 || waitpid(child, &status, 0) != child ||
            !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "bench_week_pdf: vt310-barograph --week-pdf failed (%d)\n", status);
            return 1;
        }
        runs.push_back(ms_since(timer));
    }
    std::printf("week PDF, command: vt310-barograph --week-pdf start to exit, median of 5 %.0f ms (goal < 1000 ms)\n", median(runs));
    fs::remove_all(folder);
    return 0;
}
