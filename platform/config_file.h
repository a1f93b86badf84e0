#pragma once
// The small files a user writes for a program beside the logger: a config file of lines
// "name = value" (blank lines and # comments), a password file, a CA certificate. Read whole,
// never waiting on what is not a regular file.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Reads a whole regular file of at most `limit` bytes into `text`, never waiting (a FIFO or a
// device is refused, not opened for reading); an error text ("it is a folder") otherwise.
// `*missing` tells whether it failed because the file does not exist.
std::string read_small_file(const std::string& path, std::size_t limit, std::string& text, bool* missing = nullptr);

// Hands each "name = value" line of `text` to `apply` (both trimmed), which returns an error
// text when it cannot use it; the first error, as "FILE:LINE: error", or empty.
std::string apply_config_lines(std::string_view text, const std::string& file,
                               const std::function<std::string(std::string_view name, std::string_view value)>& apply);

// Reads the config file `path` and hands its lines to `apply`; the first error, or empty. A
// file that does not exist is none unless `must_exist` (a file the user named), nor is an empty
// path (no home to look in).
std::string read_config_file(const std::string& path, bool must_exist, std::size_t limit,
                             const std::function<std::string(std::string_view name, std::string_view value)>& apply);

// A command line of "--name value", "--name=value" and flags, taken apart before any of it is
// used, so that the config file is read first and the command line wins over it.
struct SplitArguments {
    std::vector<std::pair<std::string, std::string>> given;  // (name, value), in order; not --config
    std::string config;         // the file --config names, else the default
    bool config_named = false;  // --config was given: that file must exist
    bool help = false;          // --help or -h: nothing after it is looked at
    std::string error;          // set: the line cannot be taken apart
};

// `flags` are the names that take no value ("--name" is "yes", "--name=no" still says no).
// `refuse`, when given, is asked of a name about to take the next argument as its value and
// answers why it may not (empty: it may): a secret there would be seen by every user.
SplitArguments split_arguments(const std::vector<std::string>& args, const std::string& default_config,
                               const std::vector<std::string_view>& flags = {},
                               const std::function<std::string(std::string_view name)>& refuse = {});
