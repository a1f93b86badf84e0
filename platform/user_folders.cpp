#include "platform/user_folders.h"

#include <cstdlib>

namespace {
std::string xdg_folder(const char* variable, const char* under_home) {
    if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') return value;
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return std::string(home) + under_home;
    return {};
}
}  // namespace

std::string user_config_folder() { return xdg_folder("XDG_CONFIG_HOME", "/.config"); }
std::string user_data_folder() { return xdg_folder("XDG_DATA_HOME", "/.local/share"); }
std::string user_state_folder() { return xdg_folder("XDG_STATE_HOME", "/.local/state"); }
