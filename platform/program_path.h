#pragma once
// The running program's own file path.

#include <string>
#include <string_view>

// The absolute path of the running executable (from /proc/self/exe), at most 259 bytes as
// the program's fields hold it; empty if it cannot be read.
std::string program_path();
// Overrides program_path() for tests; an empty path restores the real one.
void set_program_path_for_tests(std::string path);

// `path` with the extension of its last component replaced by `extension` (dot included).
// A dot in a folder name never counts; a name without a dot (or only a leading one, as in
// ".hidden") gets the extension appended.
std::string replace_extension(std::string_view path, std::string_view extension);
