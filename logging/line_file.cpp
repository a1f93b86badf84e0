#include "logging/line_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_write.h"
#include "state/message_boxes.h"

namespace {

thread_local std::string last_open_failure;

// After a write that stopped part-way, the `written` bytes before the file's position are
// the torn line: they go, unless someone appended behind them meanwhile.
void cut_back(int fd, std::size_t written) {
    struct stat status {};
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (end < static_cast<off_t>(written) || ::fstat(fd, &status) != 0 || status.st_size != end) return;
    [[maybe_unused]] const int ignored = ::ftruncate(fd, end - static_cast<off_t>(written));
}

}  // namespace

LogResult write_log_record(int fd, std::string_view bytes, bool* whole) {
    if (whole) *whole = false;
    if (fd < 0) return LOG_ERR_NOT_OPEN;
    LogResult result = LOG_OK;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = file_write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            result = LOG_ERR_WRITE;
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    if (written < bytes.size() && written > 0) cut_back(fd, written);
    if (whole) *whole = written == bytes.size();
    // A device or pipe that cannot be synchronised (EINVAL, EROFS) has nothing to flush.
    if (file_data_sync(fd) != 0 && errno != EINVAL && errno != EROFS) result = LOG_ERR_FLUSH;
    return result;
}

int open_log_descriptor(const std::string& path, bool& created) {
    // O_NONBLOCK: opening a FIFO for writing would otherwise wait for a reader for good.
    constexpr int FLAGS = O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC;
    created = false;
    int fd = ::open(path.c_str(), FLAGS | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) created = true;
    else if (errno == EEXIST) fd = ::open(path.c_str(), FLAGS);
    if (fd < 0) {
        last_open_failure = std::strerror(errno);
        return -1;
    }
    struct stat status {};
    // Nothing is erased before the lock is ours: another writer keeps its file intact.
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (!regular || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        last_open_failure = regular ? "locked by another program" : "not a regular file";
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string log_open_failure() { return last_open_failure; }

bool path_names_open_file(const std::string& path, int fd) {
    struct stat named {}, opened {};
    return ::stat(path.c_str(), &named) == 0 && ::fstat(fd, &opened) == 0 && named.st_dev == opened.st_dev &&
           named.st_ino == opened.st_ino;
}

FileOpening open_asking_to_erase(const std::string& path, WindowHandle owner, const char* question, bool can_cancel,
                                 int& fd) {
    bool created = false;
    fd = open_log_descriptor(path, created);
    if (fd < 0) return FileOpening::UNAVAILABLE;
    if (created) return FileOpening::OPENED;
    const int answer = program_message_box(
        owner, question, (can_cancel ? MB_YESNOCANCEL : MB_YESNO) | MB_ICONQUESTION | MB_DEFBUTTON2);
    // "Nie" needs nothing more: the file is written in append mode.
    if (answer == IDYES ? ::ftruncate(fd, 0) == 0 : answer == IDNO || !can_cancel) return FileOpening::OPENED;
    ::close(fd);
    fd = -1;
    return answer == IDYES ? FileOpening::UNAVAILABLE : FileOpening::CANCELLED;
}
