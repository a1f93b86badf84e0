#include "state/app_state.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <unistd.h>

#include "platform/program_path.h"
#include "platform/user_folders.h"

void set_defaults(AppState& state) {
    const std::string log_file = default_log_file_name();
    std::memset(state.log_file_name, 0, sizeof state.log_file_name);
    std::memcpy(state.log_file_name, log_file.data(), std::min(log_file.size(), sizeof state.log_file_name - 1));
    state.log_format = 0;
    state.log_enabled = 0;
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
}

void module_file_path(char* destination, std::size_t size, const char* extension) {
    if (size == 0) return;
    std::string path = replace_extension(program_path(), extension);
    const std::size_t length = std::min(path.size(), size - 1);
    std::memcpy(destination, path.data(), length);
    destination[length] = '\0';
}

std::string default_log_folder() {
    const std::string data = user_data_folder();
    return data.empty() ? std::string() : data + "/vt310";
}

std::string default_log_file_name() {
    const std::string beside_program = replace_extension(program_path(), ".TXT");
    const std::size_t slash = beside_program.rfind('/');
    if (slash == std::string::npos) return beside_program;
    const std::string program_folder = slash == 0 ? "/" : beside_program.substr(0, slash);
    if (::access(program_folder.c_str(), W_OK | X_OK) == 0) return beside_program;
    const std::string folder = default_log_folder();
    const std::string in_data = folder + beside_program.substr(slash);
    // A name that the field cannot hold whole would name another file.
    if (folder.empty() || in_data.size() >= LOG_FILE_NAME_SIZE) return beside_program;
    return in_data;
}
