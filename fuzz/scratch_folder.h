#pragma once
// A folder of the run's own for targets that go through files, removed when the run ends.
// In memory where the machine offers it: the settings store syncs what it writes, and a
// disk's sync would make each run take milliseconds.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

inline std::string make_scratch_folder(const char* name) {
    static std::string folder;
    std::error_code error;
    const std::string base = std::filesystem::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0
                                 ? "/dev/shm"
                                 : std::filesystem::temp_directory_path().string();
    std::string pattern = base + "/vt310-fuzz-" + name + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    return folder;
}
