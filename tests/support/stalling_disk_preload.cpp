// A disk that stops answering, for a program under test that runs as a process of its own:
// preloaded into it (LD_PRELOAD), this library stands in for write(2), pwrite(2), writev(2),
// fsync(2) and fdatasync(2). A call on a file under the folder VT310_STALLED_FOLDER names
// blocks while the test holds the disk stalled, as on a frozen mount or a hung share, and
// goes on once it is released; every other descriptor (the port, sockets, pipes) is untouched.
// The product carries no hook for this: the calls are taken at the dynamic linker.
//
// The test speaks through two FIFOs in the folder VT310_STALL_CONTROL (see stalling_disk.h):
//   gate   exists while the disk is stalled. A blocked call waits in open() of it for reading,
//          which returns when the test opens it for writing; the test then removes it, so
//          calls made after the release find no gate and go through at once.
//   stuck  the test holds it open for reading; a call about to block writes the path of its
//          file there, one line, so the test learns it without looking again and again.
// Nothing here sleeps or looks again: the kernel's FIFO rendezvous does the waiting.

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

template <typename Function>
Function next_definition(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

using WriteFunction = ssize_t (*)(int, const void*, size_t);
using PwriteFunction = ssize_t (*)(int, const void*, size_t, off_t);
using WritevFunction = ssize_t (*)(int, const iovec*, int);
using SyncFunction = int (*)(int);

// The environment is read once, before the program's own threads exist.
char stalled_folder[PATH_MAX];
char gate_path[PATH_MAX];
char stuck_path[PATH_MAX];

__attribute__((constructor)) void read_environment() {
    const char* folder = ::getenv("VT310_STALLED_FOLDER");
    const char* control = ::getenv("VT310_STALL_CONTROL");
    if (!folder || !control || !*folder || !*control) return;
    ::snprintf(stalled_folder, sizeof stalled_folder, "%s", folder);
    ::snprintf(gate_path, sizeof gate_path, "%s/gate", control);
    ::snprintf(stuck_path, sizeof stuck_path, "%s/stuck", control);
}

// The file `fd` names lies under the stalled folder.
bool on_stalled_disk(int fd, char (&file)[PATH_MAX]) {
    if (!stalled_folder[0]) return false;
    char link[64];
    ::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = ::readlink(link, file, sizeof file - 1);
    if (length < 0) return false;
    file[length] = '\0';
    const size_t folder_length = ::strlen(stalled_folder);
    return ::strncmp(file, stalled_folder, folder_length) == 0 && file[folder_length] == '/';
}

void tell_stuck(const char* file) {
    static const WriteFunction real_write = next_definition<WriteFunction>("write");
    // Without a reader (the test not listening) the open fails at once and nothing is told.
    const int stuck = ::open(stuck_path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (stuck < 0) return;
    char line[PATH_MAX + 1];
    const int length = ::snprintf(line, sizeof line, "%s\n", file);
    if (length > 0 && real_write) real_write(stuck, line, static_cast<size_t>(length));
    ::close(stuck);
}

// Blocks while the disk of `fd` is stalled. errno is the caller's again afterwards.
void wait_while_stalled(int fd) {
    char file[PATH_MAX];
    if (!on_stalled_disk(fd, file)) return;
    const int saved = errno;
    struct stat gate {};
    if (::stat(gate_path, &gate) == 0) {
        tell_stuck(file);
        int opened;
        while ((opened = ::open(gate_path, O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) {
        }
        // Opened: the test released the disk. Gone: released before this call got to it.
        if (opened >= 0) ::close(opened);
    }
    errno = saved;
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t size) {
    static const WriteFunction real = next_definition<WriteFunction>("write");
    wait_while_stalled(fd);
    return real(fd, data, size);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
    static const PwriteFunction real = next_definition<PwriteFunction>("pwrite");
    wait_while_stalled(fd);
    return real(fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset) {
    using Pwrite64Function = ssize_t (*)(int, const void*, size_t, off64_t);
    static const Pwrite64Function real = next_definition<Pwrite64Function>("pwrite64");
    wait_while_stalled(fd);
    return real(fd, data, size, offset);
}

ssize_t writev(int fd, const iovec* parts, int count) {
    static const WritevFunction real = next_definition<WritevFunction>("writev");
    wait_while_stalled(fd);
    return real(fd, parts, count);
}

int fsync(int fd) {
    static const SyncFunction real = next_definition<SyncFunction>("fsync");
    wait_while_stalled(fd);
    return real(fd);
}

int fdatasync(int fd) {
    static const SyncFunction real = next_definition<SyncFunction>("fdatasync");
    wait_while_stalled(fd);
    return real(fd);
}

}  // extern "C"
