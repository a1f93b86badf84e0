#include "state/app_state.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/program_path.h"

void set_defaults(AppState& state) {
    module_file_path(state.log_file_name, sizeof state.log_file_name, ".TXT");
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
