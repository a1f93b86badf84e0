// vt310-barograph: the barograph window on its own. It draws the archive (re-read every
// minute) and follows the live reading through the publishing service, whichever program
// polls the instrument: the desktop program or a logger without windows.
// Without a display it writes the weekly chart as PDF, or the curve of a span as PNG, for a
// timer or a cron job.
//   vt310-barograph [--archive FILE] [--serial N]
//   vt310-barograph --week-pdf FILE [--end DATE] [--archive FILE] [--serial N]
//   vt310-barograph --png FILE --span 3h|24h|7d|28d|1y [--archive FILE] [--serial N]
// Exit codes: 0 closed (or the file written), 1 no display (or no file written, the reason
// on stderr), 2 bad usage.
#include <QApplication>
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/pictures.h"
#include "app/program.h"
#include "archive/archive_place.h"
#include "barograph/archive_worker.h"
#include "barograph/barograph_archive.h"
#include "barograph/barograph_model.h"
#include "barograph/barograph_painter.h"
#include "barograph/barograph_window.h"
#include "barograph/live_follower.h"
#include "barograph/station_height.h"
#include "barograph/week_chart.h"
#include "barograph/week_painter.h"
#include "ipc/dde_places.h"
#include "platform/civil_time.h"
#include "platform/qt/qt_modal_choices.h"
#include "platform/qt/qt_window_system.h"
#include "state/program_start.h"

namespace {
constexpr const char* USAGE =
    "usage: vt310-barograph [--archive FILE] [--serial N]\n"
    "       vt310-barograph --week-pdf FILE [--end DATE] [--archive FILE] [--serial N]\n"
    "       vt310-barograph --png FILE --span 3h|24h|7d|28d|1y [--archive FILE] [--serial N]\n"
    "       vt310-barograph --help | --version\n"
    "\n"
    "Shows the pressure's history of a VT-310 instrument from the archive that the VT-310\n"
    "programs keep, and follows the live reading through their publishing service.\n"
    "  --archive FILE  the archive (default: ${XDG_DATA_HOME:-~/.local/share}/vt310/archive.sqlite)\n"
    "  --serial N      the instrument to show and follow (default: the one polled now, or\n"
    "                  the archive's newest)\n"
    "  --week-pdf FILE write the weekly chart of seven days as a one-page PDF, without a\n"
    "                  display, and end\n"
    "  --end DATE      the week's last day, YYYY-MM-DD (default: the seven days to now)\n"
    "  --png FILE      write the curve of the span as a PNG picture, without a display, and end\n"
    "  --span SPAN     3h, 24h, 7d, 28d or 1y\n"
    "\n"
    "keys: Left/Right scroll, + and - the span, 1-4 3 h / 24 h / 7 days / 28 days,\n"
    "      End the newest minute, Home the oldest\n"
    "exit codes: 0 closed or the file written, 1 no display or no file written (the reason\n"
    "            on stderr), 2 bad usage\n";

struct Options {
    std::string archive;
    std::optional<std::uint32_t> serial;
    std::string week_pdf, png;  // a file to write instead of the window
    std::optional<std::string> end, span;
};

int failed(const std::string& why) {
    std::fprintf(stderr, "vt310-barograph: %s\n", why.c_str());
    return 1;
}

int usage_error(const std::string& why) {
    std::fprintf(stderr, "vt310-barograph: %s\n%s", why.c_str(), USAGE);
    return 2;
}

// A serial number as the program shows it (unsigned) or as the topic writes it (signed).
std::optional<std::uint32_t> parse_serial(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < INT32_MIN || value > UINT32_MAX)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// The spans a picture is written for, as the window offers them.
std::optional<std::size_t> span_index(std::string_view text) {
    constexpr std::string_view NAMES[] = {"3h", "24h", "7d", "28d", "1y"};
    for (std::size_t i = 0; i < std::size(NAMES); ++i)
        if (text == NAMES[i]) return i;
    return std::nullopt;
}

// Makes `bytes` the file at `path` whole or not at all: written beside it and renamed over it,
// so a reader (a web server, a mail job) never takes half a chart.
bool write_whole_file(const std::string& path, const QByteArray& bytes, std::string& why) {
    const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        why = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    const char* data = bytes.constData();
    std::size_t left = static_cast<std::size_t>(bytes.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    const int error = left > 0 ? errno : 0;
    if (::close(fd) != 0 && left == 0) left = 1;
    if (left > 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        why = "cannot write " + path + ": " + std::strerror(error ? error : errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// The weekly chart or the span's picture, for a timer or a cron job: no window, no display.
int write_file(const Options& options, int argc, char** argv) {
    const bool week = !options.week_pdf.empty();
    std::optional<std::int64_t> end;
    if (options.end && !(end = week_end_of_date(*options.end)))
        return failed("--end needs a date as YYYY-MM-DD, not " + *options.end);
    std::optional<std::size_t> span;
    if (!week) {
        if (!options.span) return failed("--png needs --span 3h, 24h, 7d, 28d or 1y");
        span = span_index(*options.span);
        if (!span) return failed("unknown span " + *options.span + " (3h, 24h, 7d, 28d or 1y)");
    }
    // Drawn by Qt on no screen: a job started by a timer has none, or a stale one.
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    begin_qt_start("vt310-barograph");
    QGuiApplication application(argc, argv);
    end_qt_start();

    const std::string path = options.archive.empty() ? archive_path() : options.archive;
    const auto archive = open_existing_archive(path);
    if (!archive) return failed("no archive at " + path + ": no program has polled an instrument yet");
    const std::vector<std::uint32_t> serials = archive->instruments();
    if (!archive->problem().empty()) return failed("the archive " + path + " cannot be read: " + archive->problem());
    const std::int64_t now = utc_minute_of_s(std::time(nullptr));
    if (serials.empty() && !options.serial) return failed("the archive " + path + " holds no rows yet");
    const std::uint32_t serial = options.serial ? *options.serial : newest_instrument(*archive, serials, now);

    QByteArray bytes;
    if (week) {
        const std::int64_t week_end = end.value_or(now + 1);
        const std::vector<MinuteRow> rows = archive->rows(serial, week_end - WEEK_MINUTES, week_end);
        if (!archive->problem().empty()) return failed("the archive " + path + " cannot be read: " + archive->problem());
        const WeekChart chart = week_chart(serial, rows, week_end, WeekQuantity::STATION, load_station_height(serial));
        if (rows.empty()) return failed("no rows of instrument " + std::to_string(serial) + " in the week " + chart.title.substr(chart.title.find(": ") + 2));
        bytes = week_chart_pdf(chart);
    } else {
        // The window's own model and painter, answered here rather than on a worker.
        std::optional<ArchiveQuery> asked;
        BarographModel model([&](const ArchiveQuery& query) { asked = query; });
        model.choose_instrument(serial);
        model.set_view(BarographView{static_cast<int>(*span), true, 0});
        model.refresh();
        for (int round = 0; asked && round < 4; ++round) {
            const ArchiveQuery query = *asked;
            asked.reset();
            model.answered(answer_query(archive.get(), query));
        }
        if (model.picture().rows.empty())
            return failed(model.picture().sentence.empty() ? "no rows of instrument " + std::to_string(serial) + " in the last " + *options.span
                                                           : model.picture().sentence);
        QImage image(1200, 675, QImage::Format_RGB32);
        {
            QPainter painter(&image);
            paint_barograph(painter, image.rect(), model.titled_picture());
        }
        QBuffer buffer(&bytes);
        if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return failed("the picture could not be made");
    }
    std::string why;
    if (!write_whole_file(week ? options.week_pdf : options.png, bytes, why)) return failed(why);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    start_program("vt310-barograph");
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("vt310-barograph %s\n", VT310_VERSION);
            return 0;
        }
        const auto value = [&](std::string_view name) -> std::optional<std::string> {
            if (arg.substr(0, name.size() + 1) == std::string(name) + "=") return std::string(arg.substr(name.size() + 1));
            if (arg == name && i + 1 < argc) return std::string(argv[++i]);
            return std::nullopt;
        };
        if (arg.rfind("--archive", 0) == 0) {
            const auto file = value("--archive");
            if (!file || file->empty()) return usage_error("--archive needs a file");
            options.archive = *file;
        } else if (arg.rfind("--serial", 0) == 0) {
            const auto text = value("--serial");
            options.serial = text ? parse_serial(*text) : std::nullopt;
            if (!options.serial) return usage_error("--serial needs an instrument's serial number");
        } else if (arg.rfind("--week-pdf", 0) == 0 || arg.rfind("--png", 0) == 0) {
            const bool pdf = arg.rfind("--week-pdf", 0) == 0;
            const auto file = value(pdf ? "--week-pdf" : "--png");
            if (!file || file->empty()) return usage_error(std::string(pdf ? "--week-pdf" : "--png") + " needs a file");
            (pdf ? options.week_pdf : options.png) = *file;
        } else if (arg.rfind("--end", 0) == 0) {
            options.end = value("--end");
            if (!options.end) return usage_error("--end needs a date");
        } else if (arg.rfind("--span", 0) == 0) {
            options.span = value("--span");
            if (!options.span) return usage_error("--span needs a span");
        } else {
            return usage_error("unknown argument " + std::string(arg));
        }
    }
    if (!options.week_pdf.empty() && !options.png.empty()) return usage_error("--week-pdf and --png write one file each: give one");
    if (options.end && options.week_pdf.empty()) return usage_error("--end goes with --week-pdf");
    if (options.span && options.png.empty()) return usage_error("--span goes with --png");
    if (!options.week_pdf.empty() || !options.png.empty()) return write_file(options, argc, argv);
    if (!has_display()) {
        say_no_display("vt310-barograph");
        return 1;
    }
    begin_qt_start("vt310-barograph");
    QApplication application(argc, argv);
    end_qt_start();
    // Its dialogs speak Polish and its window wears the program's icon, as the program's do.
    load_polish_translation();
    install_pictures();
    QtWindowSystem windows;
    install_qt_modal_handlers();
    const std::string path = options.archive.empty() ? archive_path() : options.archive;
    BarographWindow window([path] { return open_existing_archive(path); });
    if (options.serial) window.choose_instrument(*options.serial);
    LiveFollower follower(window, dde_folder(), options.serial);
    window.show();
    return application.exec();
}
