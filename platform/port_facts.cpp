/*
 * Gathers the facts of one serial device and leaves judging them to the caller. port_facts
 * resolves the name with follow_links, stats the node, and tries the open a serial program would
 * make. A refused open leads to reading the node's owner and mode against the group database and
 * this process's groups; an open terminal is also given a non-blocking exclusive flock.
 * PortHolders scans proc once, keeping each process's open character devices by device number and
 * its /dev/ptmx descriptors by pseudo-terminal index, so one scan serves every later query. The
 * first lock file found is read as untrusted input.
 */
#include "platform/port_facts.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

namespace {
// Empty is rejected, so ".", ".." and names like "self" under proc are skipped along with any
// non-pid entry.
bool all_digits(const char* s) {
    if (!*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// Returns an empty string when the file cannot be opened; getline drops the trailing newline that
// comm ends with.
std::string read_first_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Dir closes its DIR on every way out of a scope, including the continue paths in the proc scan.
struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// Unix 98 pseudo-terminal slaves: majors 136..143, 256 minors each.
constexpr unsigned PTY_SLAVE_MAJOR_FIRST = 136;
constexpr unsigned PTY_SLAVE_MAJOR_LAST = 143;

// The "tty-index:" line of a /dev/ptmx descriptor's fdinfo: the N of /dev/pts/N.
std::optional<unsigned> pty_index(const std::string& fdinfo) {
    // "tty-index:" is 10 characters, so strtoul starts right after the prefix and skips the blank
    // before the number; a missing file or line gives nullopt.
    std::ifstream in(fdinfo);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("tty-index:", 0) == 0) return static_cast<unsigned>(std::strtoul(line.c_str() + 10, nullptr, 10));
    return std::nullopt;
}

// A process with several descriptors on the same device is listed once, keeping the first entry
// seen.
void add_once(std::vector<PortHolder>& holders, const PortHolder& holder) {
    if (std::none_of(holders.begin(), holders.end(), [&](const PortHolder& h) { return h.pid == holder.pid; }))
        holders.push_back(holder);
}

// With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole string is returned;
// "/dev/ttyUSB0" gives "ttyUSB0".
std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

std::string follow_links(std::string path) {
    // At most 40 hops, so a loop of links ends with whatever path was reached; a missing path or a
    // non-link ends the walk at once.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
        char target[PATH_MAX];
        // readlink does not terminate the string, so only its n bytes are used.
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) break;
        const std::string next(target, static_cast<std::size_t>(n));
        // For "/dev/serial/by-id/x" pointing to "../../ttyUSB0", this builds
        // "/dev/serial/by-id/../../ttyUSB0", which lexically_normal below turns into
        // "/dev/ttyUSB0" without touching the filesystem.
        path = next[0] == '/' ? next : path.substr(0, path.rfind('/') + 1) + next;
    }
    return std::filesystem::path(path).lexically_normal().string();
}

namespace {

struct GroupFacts {
    std::string name;
    std::vector<std::string> members;
    bool found = false;
};

// When no entry has the gid, the name falls back to the number itself, so a caller always has
// something to print.
GroupFacts find_group(gid_t gid, const std::string& group_file) {
    GroupFacts facts;
    auto take = [&](const group* g) {
        facts.found = true;
        facts.name = g->gr_name;
        for (char** m = g->gr_mem; m && *m; ++m) facts.members.emplace_back(*m);
    };
    if (group_file.empty()) {
        group entry{};
        group* result = nullptr;
        std::vector<char> buffer(16384);
        // getgrgid_r answers ERANGE while the buffer is too small; it doubles from 16 KiB and
        // stops growing at 1 MiB, leaving result null if that is still too small.
        while (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &result) == ERANGE && buffer.size() < (1u << 20))
            buffer.resize(buffer.size() * 2);
        if (result) take(result);
    } else if (FILE* f = std::fopen(group_file.c_str(), "re")) {
        // The first entry with the gid wins; fgetgrent's entry is copied by take before the file
        // is closed.
        while (const group* g = fgetgrent(f))
            if (g->gr_gid == gid) {
                take(g);
                break;
            }
        std::fclose(f);
    }
    if (!facts.found) facts.name = std::to_string(gid);
    return facts;
}

// Database membership means the user's primary group or a listed member; process membership means
// the effective or a supplementary gid. A user added to the group after logging in is in the first
// but not the second.
void fill_permission(PortFacts& d, const struct stat& info, const DiagnosisPlaces& places) {
    d.mode = info.st_mode & 07777;
    const GroupFacts group = find_group(info.st_gid, places.group_file);
    d.group = group.name;
    std::string user;
    gid_t primary = static_cast<gid_t>(-1);
    if (const passwd* pw = getpwuid(geteuid())) {
        user = pw->pw_name;
        primary = pw->pw_gid;
    }
    d.in_group_database = primary == info.st_gid ||
                          std::find(group.members.begin(), group.members.end(), user) != group.members.end();
    d.in_process_groups = getegid() == info.st_gid;
    // The second call may report fewer groups than the first, so only the first got entries are
    // searched.
    const int count = getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> groups(static_cast<std::size_t>(count));
        const int got = getgroups(count, groups.data());
        if (got > 0)
            d.in_process_groups = d.in_process_groups ||
                                  std::find(groups.begin(), groups.begin() + got, info.st_gid) != groups.begin() + got;
    }
}

// Lock files of the old convention hold the owner's pid as ten ASCII digits and a line feed
// (some programs add their name and user), or, from older programs still, as a binary int.
// Anyone may make a file of that name, so it is read as untrusted: never through a link,
// never waited on (a FIFO), a regular file only, and a few bytes at most.
constexpr off_t LOCK_FILE_LIMIT = 128;

enum class LockRead { ABSENT, READ, UNREADABLE };

// What is at `path` when it is no regular file.
std::string not_a_lock_file(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

LockRead read_lock_pid(const std::string& path, pid_t& pid, std::string& problem) {
    // O_NOFOLLOW makes a link fail with ELOOP and O_NONBLOCK keeps a FIFO from blocking the open.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return LockRead::ABSENT;
        struct stat info {};
        // ELOOP is a link; a device that refuses the open is named for what it is.
        problem = lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) ? not_a_lock_file(info.st_mode)
                                                                            : std::strerror(error);
        return LockRead::UNREADABLE;
    }
    struct stat info {};
    std::string bytes;
    // Checking the opened descriptor, not the name, judges the very file that is read.
    if (fstat(fd, &info) != 0) problem = std::strerror(errno);
    else if (!S_ISREG(info.st_mode)) problem = not_a_lock_file(info.st_mode);
    else if (info.st_size > LOCK_FILE_LIMIT) problem = "too large: " + std::to_string(info.st_size) + " bytes";
    else {
        char buffer[LOCK_FILE_LIMIT];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) problem = std::strerror(errno);
        else bytes.assign(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    if (!problem.empty()) return LockRead::UNREADABLE;
    // Exactly sizeof(int) bytes with a zero among them is taken as a binary pid; an ASCII "812\n"
    // is four bytes with no zero byte and goes to strtol instead.
    if (bytes.size() == sizeof(int) && std::any_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; })) {
        int value = 0;
        std::memcpy(&value, bytes.data(), sizeof value);
        pid = value;
        return LockRead::READ;
    }
    char* end = nullptr;
    // strtol skips the leading blanks of the ten-digit form, so "       812\n" gives 812.
    const long value = std::strtol(bytes.c_str(), &end, 10);
    // A lock without a readable pid claims the port as much as any.
    pid = end == bytes.c_str() || value <= 0 || value > INT_MAX ? 0 : static_cast<pid_t>(value);
    return LockRead::READ;
}

// The first folder where anything is found decides, even an unreadable one; later folders are not
// looked at.
void read_lock_files(PortFacts& f, const DiagnosisPlaces& places) {
    const std::string name = "LCK.." + base_name(f.node);
    for (const std::string& folder : places.lock_folders) {
        const std::string path = folder + "/" + name;
        pid_t pid = 0;
        std::string problem;
        const LockRead read = read_lock_pid(path, pid, problem);
        if (read == LockRead::ABSENT) continue;
        f.lock_file = path;
        if (read == LockRead::UNREADABLE) {
            f.lock_problem = problem;
            return;
        }
        f.lock_pid = pid;
        struct stat info {};
        // An owner runs when proc has its pid folder; pid 0, from an unparsed lock, never does.
        f.lock_owner_runs = pid > 0 && stat((places.proc + "/" + std::to_string(pid)).c_str(), &info) == 0;
        f.lock_owner = f.lock_owner_runs ? read_first_line(places.proc + "/" + std::to_string(pid) + "/comm") : "";
        if (f.lock_owner_runs && f.lock_owner.empty()) f.lock_owner = "pid " + std::to_string(pid);
        return;
    }
}

}  // namespace

// If proc cannot be opened, all lists stay empty and every query returns none.
PortHolders::PortHolders(const std::string& proc) {
    Dir dir(opendir(proc.c_str()));
    if (!dir) return;
    while (const dirent* entry = readdir(dir.get())) {
        if (!all_digits(entry->d_name)) continue;
        const std::string pid_folder = proc + "/" + entry->d_name;
        PortHolder holder{static_cast<pid_t>(std::atol(entry->d_name)), read_first_line(pid_folder + "/comm")};
        processes_.push_back(holder);
        const std::string fd_folder = pid_folder + "/fd";
        Dir fds(opendir(fd_folder.c_str()));
        if (!fds) continue;  // another user's process: its files stay unseen
        while (const dirent* fd = readdir(fds.get())) {
            if (!all_digits(fd->d_name)) continue;
            struct stat info {};
            // stat follows the fd link to the open file itself; only character devices are kept.
            if (stat((fd_folder + "/" + fd->d_name).c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) continue;
            opens_.push_back({info.st_rdev, holder});
            if (info.st_rdev == makedev(5, 2))  // /dev/ptmx: its fdinfo names the terminal
                if (const auto index = pty_index(pid_folder + "/fdinfo/" + fd->d_name))
                    masters_.push_back({*index, holder});
        }
    }
}

std::vector<PortHolder> PortHolders::far_end_of(const std::string& device) const {
    std::vector<PortHolder> far_end;
    struct stat info {};
    if (stat(device.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return far_end;
    const unsigned major_number = major(info.st_rdev);
    if (major_number < PTY_SLAVE_MAJOR_FIRST || major_number > PTY_SLAVE_MAJOR_LAST) return far_end;
    // Each major holds 256 slaves: major 136 minor 3 is index 3, major 137 minor 0 is index 256.
    const unsigned index = (major_number - PTY_SLAVE_MAJOR_FIRST) * 256 + minor(info.st_rdev);
    for (const Master& m : masters_)
        if (m.index == index) add_once(far_end, m.holder);
    return far_end;
}

std::vector<PortHolder> PortHolders::of(const std::string& device, bool with_far_end) const {
    std::vector<PortHolder> holders;
    struct stat info {};
    if (stat(device.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return holders;
    // Asked with the far end, nothing is excluded; otherwise every pid holding this terminal's
    // master side is dropped, even if it also holds the slave.
    const std::vector<PortHolder> far_end = with_far_end ? std::vector<PortHolder>{} : far_end_of(device);
    for (const Open& open : opens_)
        if (open.rdev == info.st_rdev &&
            std::none_of(far_end.begin(), far_end.end(), [&](const PortHolder& h) { return h.pid == open.holder.pid; }))
            add_once(holders, open.holder);
    return holders;
}

bool PortHolders::running(const std::string& name) const {
    return std::any_of(processes_.begin(), processes_.end(), [&](const PortHolder& p) { return p.name == name; });
}

// A failed stat returns at once with only error set: no holders and no lock file are gathered for
// a missing node.
PortFacts port_facts(const std::string& device, const PortHolders& holders, const DeviceTags& tags,
                     const DiagnosisPlaces& places) {
    PortFacts f;
    f.device = device;
    f.tags = tags;
    f.node = follow_links(device);
    struct stat info {};
    if (stat(f.node.c_str(), &info) != 0) {
        f.error = errno;
        return f;
    }
    f.present = true;

    // O_NONBLOCK keeps the open from waiting for a modem's carrier line.
    const int fd = open(f.node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        f.error = errno;
        fill_permission(f, info, places);
    } else {
        f.opened = true;
        f.terminal = isatty(fd);
        // error then holds the flock's errno, since the open succeeded.
        if (f.terminal && flock(fd, LOCK_EX | LOCK_NB) != 0) {
            f.error = errno;
            f.flock_refused = true;
        }
        close(fd);  // drops the flock too
    }

    const pid_t self = getpid();
    f.far_end = holders.far_end_of(f.node);
    for (const PortHolder& h : holders.of(f.node))
        if (h.pid != self) f.holders.push_back(h);
    // Drawn from the list that keeps the far end, so this process is found even when it also holds
    // the master side.
    for (const PortHolder& h : holders.of(f.node, true))
        if (h.pid == self) f.self.push_back(h);
    // Lock files are read whether or not the open succeeded.
    read_lock_files(f, places);
    return f;
}
