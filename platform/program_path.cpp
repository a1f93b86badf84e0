/*
 * Finds the running executable's path through /proc/self/exe, unless a test override held under a
 * mutex is set, and swaps a path's last extension.
 */
#include "platform/program_path.h"

#include <unistd.h>

#include <mutex>

namespace {
std::mutex override_mutex;
std::string override_path;
}  // namespace

std::string program_path() {
    {
        std::lock_guard lock(override_mutex);
        if (!override_path.empty()) return override_path;
    }
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    // A link that fills the whole buffer may have been cut short, so it counts as unreadable.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return {};
    std::string path(buffer, static_cast<std::size_t>(length));
    if (path.size() > 259) path.resize(259);
    return path;
}

void set_program_path_for_tests(std::string path) {
    std::lock_guard lock(override_mutex);
    override_path = std::move(path);
}

std::string replace_extension(std::string_view path, std::string_view extension) {
    const std::size_t name_start = path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1;
    const std::size_t dot = path.rfind('.');
    std::string result(path);
    // For "a.d/x", name_start is 4 and dot is 1, so nothing is cut and the extension is appended.
    if (dot != std::string_view::npos && dot > name_start) result.resize(dot);
    result += extension;
    return result;
}
