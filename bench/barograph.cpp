// Figures of the barograph, on the offscreen platform, over a real archive file of 28 days
// of minute rows (40 320) and the three hours before them:
//   draw    the 28 days read from the archive (the SQLite reader) and drawn into a 900 x 500
//           picture: reading, drawing and both, the first time and the median of 9
//           (goal < 100 ms together);
//   window  the open window switched to 28 days: its whole refresh (rows read on its worker,
//           live minutes merged, tendency) and its picture painted;
//   memory  resident memory the open window adds to a program that already shows its main
//           window (goal < 10 MB), with 28 days shown;
//   cpu     the CPU an open window costs at each span while it is fed a wandering reading four
//           times a second (the poll cycles' pace), over four weeks of ten-minute memory
//           records and the live minutes of the last hours, with the archive read again once
//           (goal < 1 % of a core), beside the time one picture takes to draw.
//   crosshair  the open window with 28 days shown, the mouse moved across the curve: each
//           move handled and the chart painted with the cross-hair (goal < 16 ms a move);
//   year    a year of minute rows (525 600) in the archive: the year's hours read by the
//           archive's own query, against reading the minutes and gathering them here;
//   bench_barograph [draw|window|memory|cpu|crosshair|year]...   (all six without arguments)
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <sys/resource.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/process_figures.h"
#include "app/pictures.h"
#include "archive/archive_database.h"
#include "archive/archive_reader.h"
#include "barograph/barograph_archive.h"
#include "barograph/barograph_painter.h"
#include "barograph/barograph_window.h"
#include "platform/civil_time.h"
#include "platform/locale_format.h"
#include "platform/qt/qt_window_system.h"
#include "platform/qt/template_dialog.h"
#include "res/dialog_templates.h"
#include "state/program_start.h"

namespace {
namespace fs = std::filesystem;
constexpr std::uint32_t SERIAL = 12345678;
constexpr std::int64_t DAYS_28 = 28 * 1440;


double ms_since(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

std::int64_t now_minute() { return utc_minute_of_s(std::time(nullptr)); }

// The bench's own archive file, made anew; a bench that cannot make it has nothing to measure.
std::unique_ptr<ArchiveDatabase> open_or_exit(const std::string& path) {
    std::string problem, moved;
    auto database = ArchiveDatabase::open(path, problem, moved);
    if (!database) {
        std::fprintf(stderr, "bench_barograph: %s\n", problem.c_str());
        std::exit(1);
    }
    return database;
}

// A pressure wandering over a few hPa in a day, as weather does, with the minute's spread.
std::string make_archive(const std::string& folder) {
    const std::string path = folder + "/archive.sqlite";
    const auto database = open_or_exit(path);
    std::vector<ArchivedRow> rows;
    const std::int64_t end = now_minute();
    for (std::int64_t m = end - DAYS_28 - 200; m < end; ++m) {
        const double t = static_cast<double>(m % 100000);
        const auto mean = static_cast<std::int32_t>(10130 + 80 * std::sin(t / 700.0) + 20 * std::sin(t / 97.0));
        rows.push_back({SERIAL, {m, mean, mean - 2, mean + 3, 12, RowSource::LIVE}});
    }
    if (database->write(rows) != ArchiveWrite::WRITTEN) {
        std::fprintf(stderr, "bench_barograph: %s\n", database->problem().c_str());
        std::exit(1);
    }
    return path;
}

void draw(const std::string& path) {
    std::vector<double> reading, drawing, both;
    QImage image(900, 500, QImage::Format_RGB32);
    std::size_t count = 0;
    for (int round = 0; round < 10; ++round) {
        QElapsedTimer timer;
        timer.start();
        auto reader = open_archive_reader(path);
        const std::int64_t end = now_minute() + 1;
        BarographPicture picture;
        picture.rows = reader->rows(SERIAL, end - DAYS_28, end);
        picture.start = end - DAYS_28;
        picture.end = end;
        const double read_ms = ms_since(timer);
        QPainter painter(&image);
        paint_barograph(painter, image.rect(), picture);
        painter.end();
        const double total = ms_since(timer);
        count = picture.rows.size();
        if (round == 0) {
            std::printf("draw: %zu rows, the first time: read %.1f ms + draw %.1f ms = %.1f ms\n", count, read_ms,
                        total - read_ms, total);
            continue;
        }
        reading.push_back(read_ms);
        drawing.push_back(total - read_ms);
        both.push_back(total);
    }
    std::printf("draw: %zu rows read from the archive and drawn into 900 x 500: read %.1f ms + draw %.1f ms, "
                "together median %.1f ms of %zu (goal < 100 ms)\n",
                count, median(reading), median(drawing), median(both), both.size());
}

void window(const std::string& path) {
    BarographWindow barograph([path] { return open_existing_archive(path); });
    barograph.show();
    barograph.wait_for_archive();
    std::vector<double> refresh, paint;
    for (int round = 0; round < 9; ++round) {
        QElapsedTimer timer;
        timer.start();
        barograph.press(ViewKey::SPAN_3H);
        barograph.wait_for_archive();
        barograph.press(ViewKey::SPAN_28D);
        barograph.wait_for_archive();
        refresh.push_back(ms_since(timer) / 2);
        timer.restart();
        barograph.chart()->grab();  // painted into a picture, as the screen would have it
        paint.push_back(ms_since(timer));
    }
    std::printf("window: 28 days shown, a refresh (rows, live minutes, tendency) median %.1f ms, "
                "the curve painted at %dx%d median %.1f ms (of 9)\n",
                median(refresh), barograph.chart()->width(), barograph.chart()->height(), median(paint));
}

// Four weeks of ten-minute memory records (back-filled), then the last three hours polled.
std::string make_backfilled_archive(const std::string& folder) {
    const std::string path = folder + "/backfilled.sqlite";
    const auto database = open_or_exit(path);
    std::vector<ArchivedRow> rows;
    const std::int64_t end = now_minute();
    const auto wander = [](std::int64_t m) {
        const double t = static_cast<double>(m % 100000);
        return static_cast<std::int32_t>(10130 + 120 * std::sin(t / 300.0) + 30 * std::sin(t / 41.0));
    };
    for (std::int64_t m = (end - DAYS_28) / 10 * 10; m < end - 180; m += 10) {
        const std::int32_t p = wander(m);
        rows.push_back({SERIAL, {m, p, p, p, 1, RowSource::MEMORY}});
    }
    for (std::int64_t m = end - 180; m < end; ++m) {
        const std::int32_t p = wander(m);
        rows.push_back({SERIAL, {m, p, p - 3, p + 3, 14, RowSource::LIVE}});
    }
    if (database->write(rows) != ArchiveWrite::WRITTEN) {
        std::fprintf(stderr, "bench_barograph: %s\n", database->problem().c_str());
        std::exit(1);
    }
    return path;
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void cpu(const std::string& folder) {
    const std::string path = make_backfilled_archive(folder);
    BarographWindow barograph([path] { return open_existing_archive(path); });
    barograph.resize(1000, 560);
    barograph.show();
    barograph.wait_for_archive();
    const char* names[] = {"3 h", "24 h", "7 days", "28 days"};
    constexpr int SECONDS = 20;
    for (int span = 0; span < 4; ++span) {
        barograph.press(static_cast<ViewKey>(static_cast<int>(ViewKey::SPAN_3H) + span));
        barograph.wait_for_archive();
        // One picture drawn whole, as a change of the minute or the view draws it.
        std::vector<double> drawing;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer timer;
            timer.start();
            barograph.render(barograph.chart()->size());
            drawing.push_back(ms_since(timer));
        }
        QApplication::processEvents();
        QElapsedTimer wall;
        wall.start();
        const double cpu_before = cpu_seconds();
        int readings = 0;
        bool refreshed = false;
        // A poll cycle every quarter of a second, the window's events served in between.
        QEventLoop loop;
        QTimer cycle;
        cycle.setInterval(250);
        QObject::connect(&cycle, &QTimer::timeout, [&] {
            const double t = static_cast<double>(std::time(nullptr) % 100000) + wall.elapsed() / 1000.0;
            const auto tenths = static_cast<std::int32_t>(10130 + 150 * std::sin(t / 200.0) + (readings % 3) - 1);
            barograph.add_reading(SERIAL, tenths, static_cast<std::int64_t>(std::time(nullptr)));
            ++readings;
            if (!refreshed && wall.elapsed() > SECONDS * 500) {
                barograph.refresh();  // the minute's reading of the archive
                refreshed = true;
            }
            if (wall.elapsed() >= SECONDS * 1000) loop.quit();
        });
        cycle.start();
        loop.exec();
        const double used = cpu_seconds() - cpu_before;
        std::printf("cpu: %-7s %zu rows shown, fed %d readings in %d s: %.2f %% of a core (goal < 1 %%); "
                    "one picture drawn whole: median %.1f ms\n",
                    names[span], barograph.picture().rows.size(), readings, SECONDS,
                    100.0 * used / (wall.elapsed() / 1000.0), median(drawing));
        std::fflush(stdout);
    }
}

void crosshair(const std::string& path) {
    BarographWindow barograph([path] { return open_existing_archive(path); });
    barograph.resize(1000, 560);
    barograph.show();
    barograph.wait_for_archive();
    barograph.press(ViewKey::SPAN_28D);
    barograph.wait_for_archive();
    BarographChart* chart = barograph.chart();
    chart->repaint();
    const BarographGeometry geometry = barograph_geometry(QFontMetrics(chart->font()), chart->rect(), barograph.picture());
    std::vector<double> moves;
    int shown = 0;
    for (int round = 0; round < 3; ++round)
        for (int x = geometry.plot.left() + 1; x < geometry.plot.right(); x += 3) {
            QElapsedTimer timer;
            timer.start();
            const QPointF at(x, geometry.plot.center().y() + (x % 40));
            QMouseEvent move(QEvent::MouseMove, at, chart->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(chart, &move);
            chart->repaint();  // painted now, as the screen would show it
            moves.push_back(ms_since(timer));
            shown += barograph.crosshair_row().has_value();
        }
    std::sort(moves.begin(), moves.end());
    std::printf("crosshair: 28 days (%zu rows) shown at %dx%d, %zu mouse moves (%d on a row): median %.2f ms, "
                "95th percentile %.2f ms, slowest %.2f ms a move (goal < 16 ms)\n",
                barograph.picture().rows.size(), chart->width(), chart->height(), moves.size(), shown, median(moves),
                moves[moves.size() * 95 / 100], moves.back());
}

void year(const std::string& folder) {
    const std::string path = folder + "/year.sqlite";
    {
        const auto database = open_or_exit(path);
        std::vector<ArchivedRow> rows;
        const std::int64_t end = now_minute();
        rows.reserve(100000);
        for (std::int64_t m = end - 365 * 1440; m < end; ++m) {
            const double t = static_cast<double>(m % 100000);
            const auto mean = static_cast<std::int32_t>(10130 + 150 * std::sin(t / 3000.0) + 20 * std::sin(t / 97.0));
            rows.push_back({SERIAL, {m, mean, mean - 2, mean + 3, 12, RowSource::LIVE}});
            if (rows.size() == 100000 || m + 1 == end) {
                if (database->write(rows) != ArchiveWrite::WRITTEN) {
                    std::fprintf(stderr, "bench_barograph: %s\n", database->problem().c_str());
                    std::exit(1);
                }
                rows.clear();
            }
        }
    }
    auto reader = open_archive_reader(path);
    const std::int64_t end = now_minute() + 1;
    std::vector<double> gathered, minutes;
    std::size_t hours = 0, read = 0;
    for (int round = 0; round < 4; ++round) {
        QElapsedTimer timer;
        timer.start();
        hours = reader->hours(SERIAL, end - 365 * 1440, end).size();
        gathered.push_back(ms_since(timer));
        timer.restart();
        const std::vector<MinuteRow> all = reader->rows(SERIAL, end - 365 * 1440, end);
        read = all.size();
        hours = std::max(hours, hour_rows(all).size());
        minutes.push_back(ms_since(timer));
    }
    std::printf("year: %zu minute rows: the archive's query gives %zu hours in median %.0f ms; reading every minute "
                "and gathering them here, median %.0f ms and %.1f MB of rows held at once\n",
                read, hours, median(gathered), median(minutes), static_cast<double>(read * sizeof(MinuteRow)) / 1048576.0);
    // The window on the year: its first picture, read on its worker and drawn.
    BarographWindow barograph([path] { return open_existing_archive(path); });
    barograph.resize(1000, 560);
    barograph.show();
    barograph.wait_for_archive();
    QElapsedTimer timer;
    timer.start();
    barograph.press(ViewKey::SPAN_1Y);
    barograph.wait_for_archive();
    barograph.chart()->repaint();
    std::printf("year: the window switched to a year (%zu rows of hours) and painted in %.0f ms\n",
                barograph.picture().rows.size(), ms_since(timer));
}

void memory(const std::string& path) {
    // What the running program has on screen before the barograph opens: its main window with
    // a reading and the locale's formats already used.
    TemplateDialog main(main_window_template(), nullptr);
    main.show();
    main.repaint();
    format_long_date(local_time_now());
    QApplication::processEvents();

    const struct {
        const char* which;
        bool rows;
    } openings[] = {{"first window, 28 days", true}, {"second window, 28 days", true}};
    for (const auto& opening : openings) {
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
        const long before = status_kb("VmRSS:");
        const long written_before = rollup_kb("Private_Dirty:");
        long open_kb = 0, written_kb = 0;
        {
            BarographWindow barograph([path] { return open_existing_archive(path); }, &main);
            barograph.show();
            for (ViewKey key : {ViewKey::SPAN_3H, ViewKey::SPAN_24H, ViewKey::SPAN_7D, ViewKey::SPAN_1Y, ViewKey::SPAN_28D,
                                ViewKey::OLDER, ViewKey::NEWEST}) {
                barograph.press(key);
                barograph.wait_for_archive();
                barograph.chart()->repaint();
                QApplication::processEvents();
            }
            // The cross-hair moved across the 28 days.
            for (int i = 0; i < 300; ++i) barograph.move_crosshair(-7);
            barograph.chart()->repaint();
            open_kb = status_kb("VmRSS:");
            written_kb = rollup_kb("Private_Dirty:");
        }
        QApplication::processEvents();
        const long peak = status_kb("VmHWM:");
        // The resident set counts the pages of Qt's libraries a window first touches, shared with
        // every other Qt program; what the window writes (private, dirty) is what it holds alone.
        std::printf("memory: %s: %+.1f MB written while open (goal < 10 MB), %+.1f MB resident (peak %+.1f MB), "
                    "%+.1f MB resident after closing\n",
                    opening.which, (written_kb - written_before) / 1024.0, (open_kb - before) / 1024.0,
                    (peak - before) / 1024.0, (status_kb("VmRSS:") - before) / 1024.0);
    }
}
}  // namespace

int main(int argc, char** argv) {
    start_program("bench-barograph");
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    install_pictures();
    QtWindowSystem qt_windows;
    char pattern[] = "/tmp/vt310-bench-barograph-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string folder = pattern;
    const std::string path = make_archive(folder);
    std::vector<std::string> which(argv + 1, argv + argc);
    if (which.empty()) which = {"draw", "window", "memory", "cpu", "crosshair", "year"};
    for (const std::string& w : which) {
        if (w == "draw") draw(path);
        else if (w == "window") window(path);
        else if (w == "memory") memory(path);
        else if (w == "cpu") cpu(folder);
        else if (w == "crosshair") crosshair(path);
        else if (w == "year") year(folder);
        else std::fprintf(stderr, "bench_barograph: unknown figure %s\n", w.c_str());
    }
    fs::remove_all(folder);
    return 0;
}
