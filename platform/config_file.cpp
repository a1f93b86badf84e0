/*
 * Reads small user files and splits config text and command lines into name/value pairs.
 * read_small_file opens without blocking, refuses anything but a regular file, and reads in 4 KiB
 * chunks up to a byte limit. read_config_file builds on it and hands the text to
 * apply_config_lines, which walks it line by line and stops at the first error from the caller's
 * apply callback. split_arguments only collects pairs and the --config file, and leaves their use
 * to the caller.
 */
#include "platform/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
// Strips spaces, tabs and carriage returns from both ends, so CRLF endings and indented lines
// parse alike. An all-blank line gives an empty view.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Names what a non-regular file is, for an error text. Only the file-type bits of the mode are
// compared.
const char* kind_of_file(mode_t mode) {
    switch (mode & S_IFMT) {
    case S_IFDIR: return "it is a folder";
    case S_IFIFO: return "it is a FIFO";
    case S_IFSOCK: return "it is a socket";
    case S_IFCHR:
    case S_IFBLK: return "it is a device";
    default: return "it is not a regular file";
    }
}
}  // namespace

std::string read_small_file(const std::string& path, std::size_t limit, std::string& text, bool* missing) {
    if (missing) *missing = false;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (missing) *missing = errno == ENOENT;
        return std::strerror(errno);
    }
    struct stat status = {};
    std::string error;
    // The type is checked on the opened descriptor rather than the path, so the file that is read
    // is the one that was checked.
    if (fstat(fd, &status) != 0) error = std::strerror(errno);
    else if (!S_ISREG(status.st_mode)) error = kind_of_file(status.st_mode);
    text.clear();
    // Runs only while no error is set. A read interrupted by a signal is retried, and the first
    // chunk that would pass the limit ends it. Example: with limit 5000, a 6000-byte file reads
    // 4096 bytes, then the next 1904 would make 6000 > 5000, so it fails.
    while (error.empty()) {
        char buffer[4096];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = std::strerror(errno);
        else if (got == 0) break;
        else if (text.size() + static_cast<std::size_t>(got) > limit)
            error = "it is longer than " + std::to_string(limit) + " bytes";
        else text.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    // On any error the caller gets an empty text, never a partial one.
    if (!error.empty()) text.clear();
    return error;
}

std::string apply_config_lines(std::string_view text, const std::string& file,
                               const std::function<std::string(std::string_view name, std::string_view value)>& apply) {
    int number = 1;
    // number counts every line, blank and comment ones too, so error positions match the file.
    // start moves past the newline, and a last line without one ends at text.size().
    for (std::size_t start = 0; start < text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trimmed(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        const std::string where = file + ":" + std::to_string(number) + ": ";
        // A value is handed to C interfaces, where a NUL would end it unseen.
        if (line.find('\0') != std::string_view::npos) return where + "a NUL byte";
        // Only the first '=' splits, so "a = b=c" gives name "a" and value "b=c".
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) return where + "expected name = value";
        const std::string error = apply(trimmed(line.substr(0, equals)), trimmed(line.substr(equals + 1)));
        if (!error.empty()) return where + error;
    }
    return {};
}

std::string read_config_file(const std::string& path, bool must_exist, std::size_t limit,
                             const std::function<std::string(std::string_view name, std::string_view value)>& apply) {
    if (path.empty() && !must_exist) return {};
    std::string text;
    bool missing = false;
    const std::string error = read_small_file(path, limit, text, &missing);
    // A missing file is silent only when it is optional. Any other failure is reported, even for
    // an optional file.
    if (!error.empty()) return missing && !must_exist ? std::string() : "cannot read " + path + ": " + error;
    return apply_config_lines(text, path, apply);
}

SplitArguments split_arguments(const std::vector<std::string>& args, const std::string& default_config,
                               const std::vector<std::string_view>& flags,
                               const std::function<std::string(std::string_view name)>& refuse) {
    SplitArguments split;
    split.config = default_config;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            split.help = true;
            return split;
        }
        // Anything not starting with "--", and "--" on its own, ends parsing with an error.
        if (arg.rfind("--", 0) != 0 || arg.size() == 2) {
            split.error = "unexpected argument " + arg;
            return split;
        }
        std::string name = arg.substr(2), value;
        const bool is_flag = std::find(flags.begin(), flags.end(), name) != flags.end();
        // An explicit "=value" wins over the flag default, so "--name=no" keeps "no" even for a
        // flag.
        if (const auto equals = name.find('='); equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        } else if (is_flag) {
            value = "yes";
        } else if (std::string why = refuse ? refuse(name) : std::string(); !why.empty()) {
            split.error = std::move(why);
            return split;
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            split.error = "--" + name + " needs a value";
            return split;
        }
        // A repeated --config keeps the last one, while other names keep every occurrence in
        // order.
        if (name == "config") {
            split.config = value;
            split.config_named = true;
        } else {
            split.given.emplace_back(name, value);
        }
    }
    return split;
}
