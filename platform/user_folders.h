#pragma once
// The user's base folders after the XDG rules: the variable when it holds an absolute path
// (a relative one is ignored), else the folder under $HOME. Read from the environment at
// each call; empty when neither is set.

#include <string>

// ${XDG_CONFIG_HOME:-$HOME/.config}
std::string user_config_folder();
// ${XDG_DATA_HOME:-$HOME/.local/share}
std::string user_data_folder();
// ${XDG_STATE_HOME:-$HOME/.local/state}
std::string user_state_folder();
