#include "platform/instance_marker.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

InstanceMarker::~InstanceMarker() { close(); }

std::string InstanceMarker::marker_path() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder = runtime && *runtime ? runtime : "/tmp";
    return folder + "/VT310Test-" + std::to_string(getuid()) + ".lock";
}

// Every running instance holds a shared lock on the file. An exclusive lock can be had only
// when nobody else holds one, which is how an instance learns that it is the first.
InstanceMarker::Result InstanceMarker::create(const std::string& path) {
    close();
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
