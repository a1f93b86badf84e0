/*
 * Turns readings into log records and opens and closes the log file they go to. open_log_file
 * reads the enabled flag, name and descriptor under state.lock with log_lock nested inside it, and
 * store writes them back the same way. Between those steps it may create the default folder, ask
 * whether to erase an existing file, and rerun the installed settings dialog until the file opens
 * or the user gives up. Closing hands the flush and close to a detached thread so that a stalled
 * disk delays the caller by at most the given wait.
 */
#include "logging/log_file.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/codepage.h"
#include "platform/event.h"
#include "platform/file_write.h"
#include "platform/locale_format.h"
#include "state/message_boxes.h"
#include "state/messages.h"
#include "state/reading_presentation.h"

namespace {

std::mutex dialog_mutex;
// Empty until a dialog is installed; dialog_mutex guards it.
LogSettingsRunner installed_dialog;

int run_log_settings_dialog(AppState& state) {
    // Copied under the mutex and called outside it, so a long dialog blocks neither installing nor
    // other callers.
    LogSettingsRunner dialog;
    {
        std::lock_guard lock(dialog_mutex);
        dialog = installed_dialog;
    }
    return dialog ? dialog(state) : 0;
}

// The default log folder of an installed program is made on first use, with its parents; a
// folder the user named is never made, so a mistyped one stays a visible error.
void create_default_log_folder(const std::string& path) {
    const std::string folder = default_log_folder();
    // Only a file directly inside the default folder qualifies: with folder "/a/logs",
    // "/a/logs/x.csv" passes, while "/a/logs/sub/x.csv" and "/a/logsx" fail.
    if (folder.empty() || path.size() <= folder.size() + 1 || path.compare(0, folder.size(), folder) != 0 ||
        path[folder.size()] != '/' || path.find('/', folder.size() + 1) != std::string::npos)
        return;
    // Makes each prefix in turn ("/a", then "/a/logs"). On the last pass slash is npos, so substr
    // takes the whole folder.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
        if (slash == std::string::npos) return;
    }
}

}  // namespace

std::string log_line(LogFormat format, std::int32_t pressure, const SystemTime& time, bool with_header) {
    const bool list = format == LogFormat::LIST;
    const char* separator = list ? "," : "\t";
    std::string line;
    if (with_header) line = std::string("Data i Godzina") + separator + "Ciśnienie[hPa]\r\n";
    if (list) line += format_date_yyyy_mm_dd(time) + " " + format_time_hh_mm_ss(time);
    else line += format_short_date(time) + " " + format_time_with_seconds(time);
    line += separator + format_pressure(pressure, {.decimal_point = list}) + "\r\n";
    // The limit counts the bytes that reach the file, one a character in this code page.
    std::string bytes = utf8_to_windows1250(line);
    // A cut record may lose its closing CR LF.
    if (bytes.size() > LOG_LINE_SIZE) bytes.resize(LOG_LINE_SIZE);
    return bytes;
}

void show_log_status(WindowHandle window, bool enabled, std::uint32_t interval_s, std::uint32_t result) {
    std::string text;
    switch (result) {
    case LOG_OK:
        if (enabled) {
            char line[80];
            // Widened to long to match %li; 3725 s prints as "01h 02m 05s".
            const long interval = interval_s;
            std::snprintf(line, sizeof line, "Rejestracja do pliku co %02lih %02lim %02lis --> OK", interval / 3600,
                          interval % 3600 / 60, interval % 60);
            text = line;
        } else {
            text = "Bez rejestracji do pliku";
        }
        break;
    case LOG_ERR_NOT_OPEN: text = "Błąd podczas otwierania pliku do zapisu"; break;
    case LOG_ERR_WRITE: text = "Błąd podczas zapisu do pliku"; break;
    case LOG_ERR_FLUSH: text = "Błąd podczas zamykania pliku"; break;
    // Also covers results that are not exactly one of the codes above.
    default: text = "Nieznany błąd I/O"; break;
    }
    windows().set_item_text(window, ITEM_LOG_STATUS, text);
}

void show_log_status(AppState& state, bool enabled, std::uint32_t interval_s, std::uint32_t result) {
    {
        std::lock_guard lock(state.lock);
        state.shown_log_result = result;
    }
    show_log_status(state.main_window, enabled, interval_s, result);
}

int open_log_file(AppState& state, bool may_ask_again) {
    bool enabled;
    int fd;
    std::string path;
    // Lock order is state.lock, then log_lock, the same in take and store.
    auto take = [&] {
        std::lock_guard lock(state.lock);
        enabled = state.log_enabled;
        path = log_file_name(state);
        std::lock_guard file_lock(state.log_lock);
        fd = state.log_file;
    };
    auto store = [&] {
        std::lock_guard lock(state.lock);
        state.log_enabled = enabled;
        std::lock_guard file_lock(state.log_lock);
        state.log_file = fd;
    };

    take();
    for (;;) {
        // A file already open or logging turned off both count as success.
        if (!enabled || fd >= 0) {
            store();
            return 1;
        }
        create_default_log_folder(path);
        // With "Anuluj" the user gives up logging to this file.
        const FileOpening outcome = open_asking_to_erase(
            path, state.main_window, "Plik rejestracji pomiarów już istnieje. Skasować go?", true, fd);
        if (outcome == FileOpening::OPENED) {
            store();
            return 1;
        }
        if (outcome == FileOpening::UNAVAILABLE)
            program_message_box(state.main_window, "Wybrany plik rejestracji wyników pomiaru jest niedostępny.",
                                MB_OK | MB_ICONWARNING);
        // Only an OK from the dialog (1) retries, with the values it stored.
        if (!may_ask_again || run_log_settings_dialog(state) != 1) {
            store();
            return 0;
        }
        take();
    }
}

LogSettingsRunner install_log_settings_dialog(LogSettingsRunner dialog) {
    std::lock_guard lock(dialog_mutex);
    return std::exchange(installed_dialog, std::move(dialog));
}

int take_log_file(AppState& state) {
    std::lock_guard lock(state.log_lock);
    return std::exchange(state.log_file, -1);
}

bool close_log_descriptor(int fd, std::chrono::milliseconds wait) {
    if (fd < 0) return true;
    // On a disk that stopped answering the flush may never return: past the wait it goes on
    // alone, holding nothing but its own descriptor.
    auto closed = std::make_shared<ManualResetEvent>();
    // The shared event outlives this call when the wait times out, since the thread still sets it.
    std::thread([fd, closed] {
        file_data_sync(fd);
        ::close(fd);
        closed->set();
    }).detach();
    // False means the descriptor is still being flushed and will be closed later by the thread.
    return closed->wait_for(wait);
}

bool close_log_file(AppState& state) { return close_log_descriptor(take_log_file(state)); }
