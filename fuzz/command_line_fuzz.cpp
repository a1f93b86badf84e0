// The program's command line as a desktop or a script might hand it over. A line refused
// changes nothing; a line taken leaves every setting within what the program can use.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/scratch_folder.h"
#include "settings/command_line.h"
#include "state/app_state.h"
#include "state/program_start.h"

namespace {
// Whether `text` is well-formed UTF-8 (no check of overlong forms: the cut is what matters).
bool whole_utf8_sequences(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    start_program("fuzz");
    // "-d" stores the settings: into a store of the run's own, never the user's.
    const std::string folder = make_scratch_folder("command-line");
    ::setenv("VT310_REGISTRY", folder.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    AppState state;
    set_defaults(state);
    const std::string name_before = log_file_name(state);
    const std::uint32_t interval_before = state.log_interval_s;
    const std::int32_t port_before = state.port_number;
    const LogFormat format_before = state.log_format;
    const bool log_before = state.log_enabled;

    const int valid = parse_command_line(state, line);
    FUZZ_CHECK(valid == 0 || valid == 1);
    if (valid == 0) {
        FUZZ_CHECK(log_file_name(state) == name_before);
        FUZZ_CHECK(state.log_interval_s == interval_before && state.port_number == port_before &&
                   state.log_format == format_before && state.log_enabled == log_before);
        return 0;
    }
    const std::string name = log_file_name(state);
    FUZZ_CHECK(name.size() < LOG_FILE_NAME_SIZE && name.find('\0') == std::string::npos);
    // A name cut to fit keeps whole characters.
    if (whole_utf8_sequences(line)) FUZZ_CHECK(whole_utf8_sequences(name));
    FUZZ_CHECK(state.log_interval_s >= 1);
    FUZZ_CHECK(state.port_number == port_before || (state.port_number >= 1 && state.port_number <= 9));
    return 0;
}
