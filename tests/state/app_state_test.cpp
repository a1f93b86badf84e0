// What a new user's program starts with, seen where the rooms that use the defaults see them:
// the log file's place, the display, the log status line and records, the serial port.
#include "state/app_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "link/ports.h"
#include "logging/log_file.h"
#include "platform/local_time.h"
#include "platform/program_path.h"
#include "state/messages.h"
#include "state/reading_presentation.h"
#include "tests/support/pty_peer.h"
#include "tests/support/recording_windows.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/temp_folder.h"

namespace {
constexpr WindowHandle MAIN = 4;
constexpr WindowHandle DISPLAY = 5;

TEST(AppStateDefaults, ANewUsersLogFileSitsBesideTheProgramOnlyInAFolderOfTheUsersOwn) {
    TempFolder home;
    for (const char* folder : {"bin", "a.b", "usr"}) std::filesystem::create_directory(home.path() / folder);
    const std::string data = home.file("data");
    // A folder another user owns; /tmp is root's, but root owns every folder it makes.
    TempFolder others;
    std::string others_folder = "/tmp";
    if (::geteuid() == 0) {
        others_folder = others.file("theirs");
        std::filesystem::create_directory(others_folder);
        ASSERT_EQ(::chown(others_folder.c_str(), 65534, 65534), 0);
        ::chmod(others_folder.c_str(), 0777);
    }
    // Too long for the name field once the program's name is added.
    const std::string deep_data = "/" + std::string(LOG_FILE_NAME_SIZE - 12, 'd');
    const struct {
        const char* what;
        std::string program;
        const char* xdg_data;
        const char* home;
        std::string expected;
    } cases[] = {
        {"a folder of the user's", home.file("bin/vt310"), data.c_str(), nullptr, home.file("bin/vt310.TXT")},
        {"the program's extension goes", home.file("bin/vt310.exe"), data.c_str(), nullptr, home.file("bin/vt310.TXT")},
        {"a dot in a folder name stays", home.file("a.b/vt310"), data.c_str(), nullptr, home.file("a.b/vt310.TXT")},
        {"only the last dot goes", home.file("a.b/vt.310.bin"), data.c_str(), nullptr, home.file("a.b/vt.310.TXT")},
        {"a leading dot is no extension", home.file("bin/.vt310"), data.c_str(), nullptr, home.file("bin/.vt310.TXT")},
        // Root may write in any folder, so a folder that is not there stands for one that is
        // not the user's.
        {"an installed program", "/nonexistent-vt310/bin/vt310.exe", data.c_str(), nullptr, data + "/vt310/vt310.TXT"},
        // The system's folders, which root may write in, and a folder the user may write in
        // but does not own.
        {"the system's programs", "/usr/bin/vt310", data.c_str(), nullptr, data + "/vt310/vt310.TXT"},
        {"a local install", "/usr/local/bin/vt310", data.c_str(), nullptr, data + "/vt310/vt310.TXT"},
        {"an add-on package", "/opt/vt310", data.c_str(), nullptr, data + "/vt310/vt310.TXT"},
        {"a folder someone else owns", others_folder + "/vt310", data.c_str(), nullptr, data + "/vt310/vt310.TXT"},
        {"a user's folder named like a system one", home.file("usr/vt310"), data.c_str(), nullptr,
         home.file("usr/vt310.TXT")},
        {"under HOME", "/nonexistent-vt310/bin/vt310", nullptr, home.path().c_str(),
         home.file(".local/share/vt310/vt310.TXT")},
        {"a relative XDG_DATA_HOME is ignored", "/nonexistent-vt310/bin/vt310", "data", home.path().c_str(),
         home.file(".local/share/vt310/vt310.TXT")},
        {"no home at all", "/nonexistent-vt310/bin/vt310", nullptr, nullptr, "/nonexistent-vt310/bin/vt310.TXT"},
        {"a data folder too deep for the name", "/nonexistent-vt310/bin/vt310", deep_data.c_str(), nullptr,
         "/nonexistent-vt310/bin/vt310.TXT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedVariable xdg("XDG_DATA_HOME", c.xdg_data);
        ScopedVariable home_variable("HOME", c.home);
        set_program_path_for_tests(c.program);
        AppState state;
        set_defaults(state);
        EXPECT_EQ(log_file_name(state), c.expected);
    }
    set_program_path_for_tests({});
}

TEST(AppStateDefaults, UntilTheFirstReadingNothingIsShownLoggedOrOpened) {
    ScopedLocale locale("C");
    TempFolder ports;
    ScopedVariable ports_folder("VT310_PORTS", ports.path().c_str());
    // COM1 is there, as on most machines; a new user's program must not take it unasked.
    PtyPeer instrument;
    std::filesystem::create_symlink(instrument.device(), ports.path() / "COM1");
    RecordingWindows ui;
    AppState state;
    set_defaults(state);
    state.main_window = MAIN;
    state.display_window = DISPLAY;

    // The display has no value to show.
    show_reading(state, CycleReading{});
    const auto sent = ui.calls();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front().message.id, DISPLAY_SET_TEXT);
    EXPECT_EQ(sent.front().message.text, "????? hPa");

    // Logging is off; switched on, it writes a text record (tab-separated) once a minute.
    show_log_status(MAIN, state.log_enabled, state.log_interval_s, LOG_OK);
    EXPECT_EQ(ui.text(MAIN, ITEM_LOG_STATUS), "Bez rejestracji do pliku");
    show_log_status(MAIN, true, state.log_interval_s, LOG_OK);
    EXPECT_EQ(ui.text(MAIN, ITEM_LOG_STATUS), "Rejestracja do pliku co 00h 01m 00s --> OK");
    const std::string record = log_line(state.log_format, state.pressure, local_time_now(), false);
    EXPECT_TRUE(record.ends_with("\t?????\r\n")) << record;

    // No serial port is chosen, so none is opened, and no log file is open, so closing the
    // run's log closes none of the process's descriptors.
    EXPECT_FALSE(open_port(state.port_number).is_open());
    if (::fcntl(0, F_GETFD) == -1) {
        ASSERT_EQ(::open("/dev/null", O_RDONLY), 0);
    }
    close_log_file(state);
    EXPECT_NE(::fcntl(0, F_GETFD), -1);

    // The display is built from these (in a window): yellow digits on black.
    EXPECT_EQ(state.colors[0], 0x0000FFFFu);
    EXPECT_EQ(state.colors[1], 0x00000000u);
}

TEST(LogFileName, IsCutOnceToWhatTheStoredSettingHolds) {
    AppState state;
    const std::string fits = "/" + std::string(256, 'a') + "ł";  // 'ł' is two bytes: 259 in all
    set_log_file_name(state, fits);
    EXPECT_EQ(log_file_name(state), fits);
    set_log_file_name(state, "/" + std::string(257, 'a') + "ł");
    EXPECT_EQ(log_file_name(state), "/" + std::string(257, 'a'));
    set_log_file_name(state, std::string("/x.txt\0junk", 11));
    EXPECT_EQ(log_file_name(state), "/x.txt");
}

TEST(FileTime, CountsHundredNanosecondsFrom1601AndRejectsNonsense) {
    EXPECT_EQ(file_time({1601, 1, 0, 1, 0, 0, 0, 0}), 0);
    // 1970-01-01 is 11644473600 s after 1601-01-01.
    EXPECT_EQ(file_time({1970, 1, 0, 1, 0, 0, 0, 0}), 116444736000000000LL);
    EXPECT_EQ(*file_time({2024, 3, 0, 15, 14, 15, 0, 0}) - *file_time({2024, 3, 0, 15, 14, 0, 0, 0}), 9000000000LL);
    EXPECT_FALSE(file_time({2024, 2, 0, 30, 0, 0, 0, 0}));
    EXPECT_FALSE(file_time({2024, 13, 0, 1, 0, 0, 0, 0}));
    EXPECT_FALSE(file_time({2024, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_FALSE(file_time({2024, 1, 0, 1, 24, 0, 0, 0}));
    EXPECT_FALSE(file_time({2024, 1, 0, 1, 0, 0, 65535, 0}));
}
}  // namespace
