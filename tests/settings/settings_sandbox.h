#pragma once
// A private settings store for one test: a temporary folder that VT310_REGISTRY points at,
// a fixed program path in a folder the user may write in (so the default log file name is
// known and sits beside it) and a state with defaults.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/program_path.h"
#include "state/app_state.h"

class SettingsSandbox : public ::testing::Test {
protected:
    static constexpr const char* PROGRAM = "/tmp/VT310.EXE";
    static constexpr const char* DEFAULT_LOG_FILE = "/tmp/VT310.TXT";

    void SetUp() override {
        if (const char* value = std::getenv("VT310_REGISTRY")) saved_env_ = value;
        char pattern[] = "/tmp/vt310-settings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        sandbox_ = pattern;
        root_ = sandbox_ / "hive";
        setenv("VT310_REGISTRY", root_.c_str(), 1);
        set_program_path_for_tests(PROGRAM);
        set_defaults(state_);
    }
    void TearDown() override {
        set_program_path_for_tests("");
        if (saved_env_) setenv("VT310_REGISTRY", saved_env_->c_str(), 1);
        else unsetenv("VT310_REGISTRY");
        std::filesystem::remove_all(sandbox_);
    }

    std::filesystem::path key_folder() const { return root_ / "Software" / "VALSEN" / "VT-310A" / "2.1"; }

    // Puts a value file straight into the key's folder, as a hand edit or old program would.
    void store(const std::string& file, const std::string& bytes) const {
        std::filesystem::create_directories(key_folder());
        std::ofstream(key_folder() / file, std::ios::binary) << bytes;
    }
    std::string stored(const std::string& file) const {
        std::ifstream in(key_folder() / file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path sandbox_;
    std::filesystem::path root_;
    AppState state_;

private:
    std::optional<std::string> saved_env_;
};
