#include "state/app_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/local_time.h"
#include "platform/program_path.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/temp_folder.h"

namespace {
TEST(AppStateDefaults, AreThoseTheProgramStartsWith) {
    set_program_path_for_tests("/usr/local/bin/vt310");
    AppState state;
    set_defaults(state);
    EXPECT_EQ(log_file_name(state), "/usr/local/bin/vt310.TXT");
    EXPECT_EQ(state.log_interval_s, 60u);
    EXPECT_EQ(state.log_format, LogFormat::TEXT);
    EXPECT_FALSE(state.log_enabled);
    EXPECT_EQ(state.port_number, NO_VALUE);
    EXPECT_EQ(state.pressure, NO_VALUE);
    EXPECT_EQ(state.device_status, 0xFFFFu);
    EXPECT_EQ(state.log_file, -1);
    EXPECT_EQ(state.log_event, nullptr);
    EXPECT_EQ(state.colors[0], 0x0000FFFFu);
    EXPECT_EQ(state.colors[1], 0u);
    EXPECT_EQ(state.history_count, 0);
    set_program_path_for_tests({});
}

TEST(AppStateDefaults, TheLogFileSitsBesideTheProgramOnlyWhereTheUserMayWrite) {
    TempFolder home;
    std::filesystem::create_directory(home.path() / "bin");
    const std::string data = home.file("data");
    const struct {
        const char* what;
        std::string program;
        const char* xdg_data;
        const char* home;
        std::string expected;
    } cases[] = {
        {"a folder of the user's", home.file("bin/vt310"), data.c_str(), nullptr, home.file("bin/vt310.TXT")},
        // Root may write in any folder, so a folder that is not there stands for one that is
        // not the user's.
        {"an installed program", "/nonexistent-vt310/bin/vt310", data.c_str(), nullptr, data + "/vt310/vt310.TXT"},
        {"under HOME", "/nonexistent-vt310/bin/vt310", nullptr, home.path().c_str(),
         home.file(".local/share/vt310/vt310.TXT")},
        {"a relative XDG_DATA_HOME is ignored", "/nonexistent-vt310/bin/vt310", "data", home.path().c_str(),
         home.file(".local/share/vt310/vt310.TXT")},
        {"no home at all", "/nonexistent-vt310/bin/vt310", nullptr, nullptr, "/nonexistent-vt310/bin/vt310.TXT"},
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
