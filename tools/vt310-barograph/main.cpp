// vt310-barograph: the barograph window on its own. It draws the archive (re-read every
// minute) and follows the live reading through the publishing service, whichever program
// polls the instrument: the desktop program or a logger without windows.
//   vt310-barograph [--archive FILE] [--serial N]
// Exit codes: 0 closed, 1 no display, 2 bad usage.
#include <QApplication>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/pictures.h"
#include "app/program.h"
#include "archive/archive_place.h"
#include "barograph/barograph_archive.h"
#include "barograph/barograph_window.h"
#include "barograph/live_follower.h"
#include "ipc/dde_places.h"
#include "platform/qt/qt_modal_choices.h"
#include "platform/qt/qt_window_system.h"
#include "state/program_start.h"

namespace {
constexpr const char* USAGE =
    "usage: vt310-barograph [--archive FILE] [--serial N]\n"
    "       vt310-barograph --help | --version\n"
    "\n"
    "Shows the pressure's history of a VT-310 instrument from the archive that the VT-310\n"
    "programs keep, and follows the live reading through their publishing service.\n"
    "  --archive FILE  the archive (default: ${XDG_DATA_HOME:-~/.local/share}/vt310/archive.sqlite)\n"
    "  --serial N      the instrument to show and follow (default: the one polled now, or\n"
    "                  the archive's newest)\n"
    "\n"
    "keys: Left/Right scroll, + and - the span, 1-4 3 h / 24 h / 7 days / 28 days,\n"
    "      End the newest minute, Home the oldest\n"
    "exit codes: 0 closed, 1 no display, 2 bad usage\n";

struct Options {
    std::string archive;
    std::optional<std::uint32_t> serial;
};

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
        } else {
            return usage_error("unknown argument " + std::string(arg));
        }
    }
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
