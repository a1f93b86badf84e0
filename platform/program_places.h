#pragma once
// The names by which this layer finds a program's own places: its folder under the user's
// base folders, the environment variables that point them elsewhere, and its instance
// marker. The program sets them once at start-up, before any of those places is asked for;
// until then they are empty, the variables are not read and no place of the program is
// found.

#include <string>

struct ProgramPlaces {
    std::string folder;                 // under the user's base folders, and in /tmp's fallback
    std::string settings_variable;      // names a folder in place of the settings store's own
    std::string ports_variable;         // names the folder of port links
    std::string stable_names_variable;  // names a folder in place of /dev/serial/by-id
    std::string instance_marker;        // the instance marker's file name, without ".lock"
    std::string sockets_variable;       // names the folder of the publishing service's sockets
    std::string sockets_folder;         // that folder's name in the runtime folder
};

void set_program_places(ProgramPlaces places);
const ProgramPlaces& program_places();

// The value of the environment variable `name` when both are set and not empty, else null.
const char* program_variable(const std::string& name);
