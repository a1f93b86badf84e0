#pragma once
// The user's base folders after the XDG rules: the variable when it holds an absolute path
// (a relative one is ignored), else the folder under $HOME. Read from the environment at
// each call; empty when neither is set.

#include <cstddef>
#include <string>

// ${XDG_CONFIG_HOME:-$HOME/.config}
std::string user_config_folder();
// ${XDG_DATA_HOME:-$HOME/.local/share}
std::string user_data_folder();
// ${XDG_STATE_HOME:-$HOME/.local/state}
std::string user_state_folder();

// The program's private folder of the user: ${XDG_STATE_HOME:-$HOME/.local/state}/<program
// folder> (program_places), or /tmp/<program folder>-<uid> when there is no such folder or its path is longer than `max_length`
// bytes (a socket's address holds little). The path only: make_private_folder makes it.
std::string private_program_folder(std::size_t max_length = 4095);

// Makes `folder` (an absolute path) and its missing parents, each new one with mode 0700,
// and checks it: a folder, not a link, of this user, closed to everyone else, in a parent
// that no other user may change (one of ours or root's, closed to others' writes or
// sticky). The mode of a folder that exists is never changed: a folder open to others is
// refused, since others may rely on that access. False with the reason in `error`.
bool make_private_folder(const std::string& folder, std::string& error);
