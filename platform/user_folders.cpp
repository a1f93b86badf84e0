/*
 * Finds the XDG base folders and the program's private folder, and makes and checks that folder.
 * private_program_folder only builds a path, falling back to a /tmp name with the uid.
 * make_private_folder creates each missing level with mode 0700. It then accepts the result only
 * if it is this user's own closed folder, in a parent no other user may change.
 */
#include "platform/user_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/program_places.h"

namespace {
std::string xdg_folder(const char* variable, const char* under_home) {
    // A relative or empty value is ignored, so XDG_STATE_HOME=state falls back to
    // $HOME/.local/state.
    if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') return value;
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return std::string(home) + under_home;
    return {};
}

std::string failure(const std::string& folder, const char* why) { return folder + ": " + why; }

// The folder above `folder`, which has no trailing slash.
std::string parent_of(const std::string& folder) {
    const std::size_t slash = folder.rfind('/');
    // /a/b gives /a, and /a gives / because its only slash is at index 0.
    return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}
}  // namespace

std::string user_config_folder() { return xdg_folder("XDG_CONFIG_HOME", "/.config"); }
std::string user_data_folder() { return xdg_folder("XDG_DATA_HOME", "/.local/share"); }
std::string user_state_folder() { return xdg_folder("XDG_STATE_HOME", "/.local/state"); }

std::string private_program_folder(std::size_t max_length) {
    const std::string state = user_state_folder();
    const std::string folder = state + "/" + program_places().folder;
    // An empty state folder would put the path at the root, so that case also takes the /tmp name.
    if (!state.empty() && folder.size() <= max_length) return folder;
    // Named with the uid, so each user has a folder of their own; make_private_folder refuses
    // one that another user made first.
    return "/tmp/" + program_places().folder + "-" + std::to_string(getuid());
}

bool make_private_folder(const std::string& path, std::string& error) {
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty() || folder[0] != '/') {
        error = failure(folder, "not an absolute path");
        return false;
    }
    // Makes each prefix in turn, /a then /a/b, then the whole path at npos. EEXIST is accepted so
    // existing levels pass; only the last one is checked afterwards.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = failure(part, std::strerror(errno));
            return false;
        }
        if (slash == std::string::npos) break;
    }
    struct stat info {};
    // lstat rather than stat, so a link in the last place is seen as a link instead of being
    // followed.
    if (::lstat(folder.c_str(), &info) != 0) {
        error = failure(folder, std::strerror(errno));
        return false;
    }
    char mode[64];
    std::snprintf(mode, sizeof mode, "open to other users (mode %04o)", static_cast<unsigned>(info.st_mode & 07777));
    const char* refused = S_ISLNK(info.st_mode)          ? "a symbolic link"
                          : !S_ISDIR(info.st_mode)        ? "not a folder"
                          : info.st_uid != ::geteuid()    ? "belongs to another user"
                          : (info.st_mode & 077) != 0     ? mode
                                                          : nullptr;
    if (refused) {
        error = failure(folder, refused);
        return false;
    }
    const std::string parent = parent_of(folder);
    struct stat above {};
    // The parent must be ours or root's, and closed to group and others' writes unless it has the
    // sticky bit, as /tmp does.
    if (::stat(parent.c_str(), &above) != 0 || (above.st_uid != ::geteuid() && above.st_uid != 0) ||
        ((above.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (above.st_mode & S_ISVTX) == 0)) {
        error = failure(parent, "other users may replace what it holds");
        return false;
    }
    return true;
}
