// The settings store as another program, a crash or a hand with an editor may leave it: the
// input is a list of value files (a byte picking the name and type, a length byte, the bytes),
// written into the settings key of a store of the run's own, then read and decoded as at
// start. Whatever the files hold, the state must come out usable.
#include <fcntl.h>
#include <unistd.h>

#include <bitset>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/scratch_folder.h"
#include "settings/settings_store.h"
#include "state/app_state.h"
#include "state/program_start.h"

namespace {
std::filesystem::path settings_folder;

// The program's value names, and one it does not know.
const char* const NAMES[] = {"Log", "Log File", "Interval", "Format", "Port", "Colors", "History", "Other"};
const char* const TYPES[] = {".dword", ".sz", ".binary"};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    start_program("fuzz");
    const std::string folder = make_scratch_folder("registry");
    ::setenv("VT310_REGISTRY", folder.c_str(), 1);
    settings_folder = std::filesystem::path(folder) / "Software" / "VALSEN" / "VT-310A" / "2.1";
    std::filesystem::create_directories(settings_folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const auto& entry : std::filesystem::directory_iterator(settings_folder)) std::filesystem::remove_all(entry.path());
    for (std::size_t at = 0; at + 2 <= size;) {
        const std::uint8_t which = data[at];
        std::size_t length = data[at + 1];
        at += 2;
        if (length > size - at) length = size - at;
        const std::string file = std::string(NAMES[which % std::size(NAMES)]) + TYPES[(which >> 3) % std::size(TYPES)];
        const int fd = ::open((settings_folder / file).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        FUZZ_CHECK(fd >= 0);
        FUZZ_CHECK(::write(fd, data + at, length) == static_cast<ssize_t>(length));
        ::close(fd);
        at += length;
    }

    AppState state;
    set_defaults(state);
    FUZZ_CHECK(read_stored_settings(state) == SettingsRead::LOADED);
    const std::string name = log_file_name(state);
    FUZZ_CHECK(name.size() < LOG_FILE_NAME_SIZE && name.find('\0') == std::string::npos);
    FUZZ_CHECK(state.history_count <= HISTORY_CAPACITY);
    std::bitset<HISTORY_CAPACITY + 1> seen;
    for (std::size_t i = 0; i < state.history_count; ++i) {
        const std::uint8_t minutes = state.history[i];
        FUZZ_CHECK(minutes >= 1 && minutes <= HISTORY_CAPACITY && !seen[minutes]);
        seen[minutes] = true;
    }
    return 0;
}
