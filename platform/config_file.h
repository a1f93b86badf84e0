#pragma once
// The small files a user writes for a program beside the logger: a config file of lines
// "name = value" (blank lines and # comments), a password file, a CA certificate. Read whole,
// never waiting on what is not a regular file.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Reads a whole regular file of at most `limit` bytes into `text`, never waiting (a FIFO or a
// device is refused, not opened for reading); an error text ("it is a folder") otherwise.
// `*missing` tells whether it failed because the file does not exist.
std::string read_small_file(const std::string& path, std::size_t limit, std::string& text, bool* missing = nullptr);

// Hands each "name = value" line of `text` to `apply` (both trimmed), which returns an error
// text when it cannot use it; the first error, as "FILE:LINE: error", or empty.
std::string apply_config_lines(std::string_view text, const std::string& file,
                               const std::function<std::string(std::string_view name, std::string_view value)>& apply);
