#pragma once
// A private folder for one benchmark run of the whole program: its ports, its settings (COM1
// chosen, so no registration asks) and its runtime folder, named in the environment that the
// program inherits.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "settings/registry_settings.h"
#include "state/app_state.h"

inline std::string prepare_program_folder(const std::string& name) {
    const std::string folder = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder + "/ports");
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);  // it is the runtime folder too
    setenv("VT310_PORTS", (folder + "/ports").c_str(), 1);
    setenv("VT310_REGISTRY", (folder + "/registry").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    AppState settings;
    set_defaults(settings);
    settings.port_number = 1;
    save_settings(settings, SETTINGS_ALL);
    return folder;
}
