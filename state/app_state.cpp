#include "state/app_state.h"

#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/codepage.h"
#include "platform/program_path.h"
#include "platform/user_folders.h"

std::string log_file_name(const AppState& state) { return state.log_path; }

void set_log_file_name(AppState& state, std::string_view name) {
    // A path ends at its first NUL, as the stored setting's bytes do.
    state.log_path = utf8_prefix(name.substr(0, name.find('\0')), LOG_FILE_NAME_SIZE - 1);
}

void set_defaults(AppState& state) {
    set_log_file_name(state, default_log_file_name());
    state.log_format = LogFormat::TEXT;
    state.log_enabled = false;
    state.log_interval_s = 60;
    state.pressure = NO_VALUE;
    state.colors = {DEFAULT_TEXT_COLOR, DEFAULT_BACK_COLOR};
    state.display_window = NO_WINDOW;
    state.main_window = NO_WINDOW;
    state.port_number = NO_VALUE;
    state.log_file = -1;
    state.log_event.reset();
    state.device_status = 0x0000FFFF;
    state.history_count = 0;
    state.remembered = {};
}

std::string default_log_folder() {
    const std::string data = user_data_folder();
    return data.empty() ? std::string() : data + "/vt310";
}

namespace {
bool under(const std::string& path, std::string_view folder) {
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

// A folder the program may log into by default: the user's own, never the system's. Root may
// write anywhere, so the right to write alone would put a log file among the system's programs.
bool users_own_folder(const std::string& folder) {
    if (under(folder, "/usr") || under(folder, "/opt")) return false;
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           ::access(folder.c_str(), W_OK | X_OK) == 0;
}
}  // namespace

std::string default_log_file_name() {
    const std::string beside_program = replace_extension(program_path(), ".TXT");
    const std::size_t slash = beside_program.rfind('/');
    if (slash == std::string::npos) return beside_program;
    const std::string program_folder = slash == 0 ? "/" : beside_program.substr(0, slash);
    if (users_own_folder(program_folder)) return beside_program;
    const std::string folder = default_log_folder();
    const std::string in_data = folder + beside_program.substr(slash);
    // A name that the field cannot hold whole would name another file.
    if (folder.empty() || in_data.size() >= LOG_FILE_NAME_SIZE) return beside_program;
    return in_data;
}
