#include "platform/instance_marker.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/user_folders.h"

namespace {
// A folder (not a link to one) that the user owns and no one else may write in.
bool is_private_folder(const std::string& folder) {
    struct stat status {};
    return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid() &&
           (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Makes the missing folders of `folder` (absolute), the last one private.
void make_folder(const std::string& folder) {
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        if (::mkdir(folder.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) return;
        if (slash == std::string::npos) return;
    }
}
}  // namespace

InstanceMarker::~InstanceMarker() { close(); }

std::string InstanceMarker::marker_path() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) return std::string(runtime) + "/VT310Test-" + std::to_string(getuid()) + ".lock";
    // Not a shared folder such as /tmp, where any user could make the marker first.
    const std::string state = user_state_folder();
    if (state.empty()) return {};
    const std::string folder = state + "/vt310";
    make_folder(folder);
    return folder + "/VT310Test.lock";
}

// Every running instance holds a shared lock on the file. An exclusive lock can be had only
// when nobody else holds one, which is how an instance learns that it is the first.
InstanceMarker::Result InstanceMarker::create(const std::string& path) {
    close();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || !is_private_folder(slash == 0 ? "/" : path.substr(0, slash)))
        return Result::FAILED;
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return Result::FAILED;
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        if (flock(fd_, LOCK_SH) == 0) return Result::FIRST_INSTANCE;
    } else if (errno == EWOULDBLOCK) {
        // Another instance may hold the exclusive lock for the moment of its own test;
        // a blocking shared lock waits out that moment.
        if (flock(fd_, LOCK_SH) == 0) return Result::ANOTHER_RUNS;
    }
    close();
    return Result::FAILED;
}

void InstanceMarker::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}
