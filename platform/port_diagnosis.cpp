/*
 * Finds why a serial device cannot be used, or what may disturb it, and puts the reason and a
 * remedy into words for a person. PortHolders scans a proc folder once and records every process,
 * the character devices each has open, and the pseudo-terminal index behind each /dev/ptmx it
 * holds. diagnose_port resolves the device's links, tries an open and an exclusive flock, asks
 * that scan who else has the node, and then looks for old-style lock files. port_cause_text and
 * port_remedy_text turn the resulting PortDiagnosis into a line and shell steps.
 */
#include "platform/port_diagnosis.h"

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
// An empty name fails, so only non-empty runs of 0-9 count, as pid folders and descriptor links
// under proc are named.
bool all_digits(const char* s) {
    if (!*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// A missing or unreadable file gives an empty line rather than an error. Callers treat that as an
// unknown name.
std::string read_first_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Closes a directory stream when its Dir owner goes out of scope, so every early return and
// continue in the proc scan releases it.
struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// Unix 98 pseudo-terminal slaves: majors 136..143, 256 minors each.
constexpr unsigned PTY_SLAVE_MAJOR_FIRST = 136;
constexpr unsigned PTY_SLAVE_MAJOR_LAST = 143;

// The "tty-index:" line of a /dev/ptmx descriptor's fdinfo: the N of /dev/pts/N.
std::optional<unsigned> pty_index(const std::string& fdinfo) {
    // The number follows the 10-character prefix, and strtoul skips the blank before it. A file
    // without that line, or one that cannot be read, gives nothing, and the descriptor is not
    // counted as a master.
    std::ifstream in(fdinfo);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("tty-index:", 0) == 0) return static_cast<unsigned>(std::strtoul(line.c_str() + 10, nullptr, 10));
    return std::nullopt;
}

// Keeps one entry per pid, so a process with several descriptors on the same device is listed
// once.
void add_once(std::vector<PortHolder>& holders, const PortHolder& holder) {
    if (std::none_of(holders.begin(), holders.end(), [&](const PortHolder& h) { return h.pid == holder.pid; }))
        holders.push_back(holder);
}

// Matches any name ending in "getty", such as agetty. Names shorter than five characters cannot
// match.
bool is_getty(const std::string& name) {
    return name.size() >= 5 && name.compare(name.size() - 5, 5, "getty") == 0;
}

bool is_modem_manager(const std::string& name) { return name == "ModemManager"; }

// The device's name under /dev as systemd's instance names write it: /dev/ttyS0 -> ttyS0,
// /dev/pts/3 -> pts-3.
std::string unit_instance(const std::string& node) {
    // A path outside /dev keeps only its last component. A rfind of npos plus one wraps to 0, so a
    // name with no slash stays whole.
    std::string name = node.rfind("/dev/", 0) == 0 ? node.substr(5) : node.substr(node.rfind('/') + 1);
    std::replace(name.begin(), name.end(), '/', '-');
    return name;
}

// With no slash, npos + 1 wraps to 0 and the whole string is returned.
std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

// Resolves symbolic links one hop at a time, at most 40 hops, so a loop ends. It stops at the
// first path that is not a link or cannot be read. A relative target is joined to the link's
// folder and the result is normalised lexically. For example, /dev/serial/by-id/x pointing to
// ../../ttyUSB0 becomes /dev/serial/by-id/../../ttyUSB0, then /dev/ttyUSB0. A link with no slash
// gets an empty folder prefix.
std::string follow_links(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
        char target[PATH_MAX];
        // readlink writes no terminator, so the target is built from its length n. An error or an
        // empty target ends the walk with the path reached so far.
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) break;
        const std::string next(target, static_cast<std::size_t>(n));
        path = next[0] == '/' ? next : path.substr(0, path.rfind('/') + 1) + next;
    }
    return std::filesystem::path(path).lexically_normal().string();
}

namespace {

// A group's name and listed members. found stays false when neither source knows the gid.
struct GroupFacts {
    std::string name;
    std::vector<std::string> members;
    bool found = false;
};

// With no group file, asks the system database and doubles a 16 KiB buffer while getgrgid_r
// reports ERANGE, up to 1 MiB. Otherwise it reads entries from the given file until the gid
// matches. An unknown gid is named by its number, such as "20".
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
        while (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &result) == ERANGE && buffer.size() < (1u << 20))
            buffer.resize(buffer.size() * 2);
        if (result) take(result);
    } else if (FILE* f = std::fopen(group_file.c_str(), "re")) {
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

// Fills the facts port_remedy_text needs to tell three cases apart. Either the user is not in the
// node's group at all, or the group database lists the user but this process did not get the
// group, or both hold and the open is still refused.
void fill_permission(PortDiagnosis& d, const struct stat& info, const DiagnosisPlaces& places) {
    d.mode = info.st_mode & 07777;
    const GroupFacts group = find_group(info.st_gid, places.group_file);
    d.group = group.name;
    std::string user;
    gid_t primary = static_cast<gid_t>(-1);
    if (const passwd* pw = getpwuid(geteuid())) {
        user = pw->pw_name;
        primary = pw->pw_gid;
    }
    // Membership by the database counts the user's primary group from passwd, because the member
    // list names only supplementary members.
    d.in_group_database = primary == info.st_gid ||
                          std::find(group.members.begin(), group.members.end(), user) != group.members.end();
    // Process membership checks the effective gid and then the supplementary list. The first
    // getgroups call only sizes that list, and a failing call leaves the effective-gid answer in
    // place.
    d.in_process_groups = getegid() == info.st_gid;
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

// ABSENT means no file is there, so the next lock folder is tried. READ and UNREADABLE both stop
// the search.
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

// Opens without following a link and without blocking on a FIFO. It then checks, by fstat on that
// same descriptor, that this is a regular file of at most 128 bytes before reading. Exactly
// sizeof(int) bytes with a zero among them are taken as a binary pid. Anything else is read as
// decimal text, so "123\n" (4 bytes, no zero byte) gives 123.
LockRead read_lock_pid(const std::string& path, pid_t& pid, std::string& problem) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // A missing file and a missing lock folder both mean there is no lock here.
        if (error == ENOENT || error == ENOTDIR) return LockRead::ABSENT;
        struct stat info {};
        // ELOOP is a link; a device that refuses the open is named for what it is.
        problem = lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) ? not_a_lock_file(info.st_mode)
                                                                            : std::strerror(error);
        return LockRead::UNREADABLE;
    }
    struct stat info {};
    std::string bytes;
    // The descriptor's own stat is checked, not the path's, so what is read is what was inspected.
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
    if (bytes.size() == sizeof(int) && std::any_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; })) {
        int value = 0;
        std::memcpy(&value, bytes.data(), sizeof value);
        pid = value;
        return LockRead::READ;
    }
    char* end = nullptr;
    const long value = std::strtol(bytes.c_str(), &end, 10);
    // A lock without a readable pid claims the port as much as any.
    pid = end == bytes.c_str() || value <= 0 || value > INT_MAX ? 0 : static_cast<pid_t>(value);
    return LockRead::READ;
}

// Looks for LCK..<base name>, such as LCK..ttyUSB0, in each lock folder in turn, and the first
// folder that holds one decides. A cause found earlier is kept: the lock sets d.cause only while
// it is still NONE, though the lock's facts are recorded either way.
void check_lock_files(PortDiagnosis& d, const DiagnosisPlaces& places) {
    const std::string name = "LCK.." + base_name(d.node);
    for (const std::string& folder : places.lock_folders) {
        const std::string path = folder + "/" + name;
        pid_t pid = 0;
        std::string problem;
        const LockRead read = read_lock_pid(path, pid, problem);
        if (read == LockRead::ABSENT) continue;
        d.lock_file = path;
        if (read == LockRead::UNREADABLE) {
            d.lock_problem = problem;
            if (d.cause == PortCause::NONE) d.cause = PortCause::UNREADABLE_LOCK;
            return;
        }
        d.lock_pid = pid;
        struct stat info {};
        // The owner counts as alive when its proc folder exists. Its comm names it, or "pid N"
        // when comm cannot be read.
        const bool alive = pid > 0 && stat((places.proc + "/" + std::to_string(pid)).c_str(), &info) == 0;
        d.lock_owner = alive ? read_first_line(places.proc + "/" + std::to_string(pid) + "/comm") : "";
        if (alive && d.lock_owner.empty()) d.lock_owner = "pid " + std::to_string(pid);
        if (d.cause == PortCause::NONE) d.cause = alive ? PortCause::LOCKED : PortCause::STALE_LOCK;
        return;
    }
}

// Maps the open test's errno to a cause. EIO is read as a node with no port behind it, EBUSY as
// another holder, and anything unlisted as OTHER, with the errno kept for the text.
PortCause cause_of_open_error(int error) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return PortCause::MISSING;
    case EACCES:
    case EPERM:
    case EROFS: return PortCause::PERMISSION;
    case EIO: return PortCause::NO_HARDWARE;
    case EBUSY: return PortCause::HELD;
    default: return PortCause::OTHER;
    }
}

// Two holders give, for example, "agetty (pid 812), cat (pid 990)".
std::string holder_list(const std::vector<PortHolder>& holders) {
    std::string text;
    for (const PortHolder& h : holders) {
        if (!text.empty()) text += ", ";
        text += h.name + " (pid " + std::to_string(h.pid) + ")";
    }
    return text;
}

// Writes the mode's low 12 bits as four octal digits, as fill_permission stored them, such as
// 0660. Eight bytes are room enough.
std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
    return text;
}

// ModemManager reads ID_MM_DEVICE_IGNORE before it probes; its own rules run at 77-80, so
// ours comes before them.
std::string modem_manager_rule(const PortDiagnosis& d) {
    // Matches the USB vendor and product when both tags are known, and otherwise the node's kernel
    // name, such as KERNEL=="ttyACM0".
    const std::string match = !d.tags.vendor_id.empty() && !d.tags.model_id.empty()
                                  ? "ATTRS{idVendor}==\"" + d.tags.vendor_id + "\", ATTRS{idProduct}==\"" +
                                        d.tags.model_id + "\""
                                  : "KERNEL==\"" + base_name(d.node) + "\"";
    return "Keep it away with a udev rule:\n"
           "    echo '" + match + ", ENV{ID_MM_DEVICE_IGNORE}=\"1\"' |\n"
           "        sudo tee /etc/udev/rules.d/75-serial-no-modem.rules\n"
           "    sudo udevadm control --reload-rules && sudo udevadm trigger\n"
           "or, if no modem is used: sudo systemctl disable --now ModemManager\n";
}

// Falls back to the literal "$USER", so the printed command still reads as a shell line when there
// is no passwd entry.
std::string user_name() {
    if (const passwd* pw = getpwuid(geteuid())) return pw->pw_name;
    return "$USER";
}
}  // namespace

// Scans every numeric folder under proc once. Each process is recorded for running(), even when
// its fd folder cannot be opened. Where the fd folder opens, every descriptor that stats as a
// character device is kept with its device number. Each descriptor on /dev/ptmx also adds the
// index of the terminal it drives.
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
            // stat follows the fd link to the open file, so st_rdev is the device that descriptor
            // refers to.
            if (stat((fd_folder + "/" + fd->d_name).c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) continue;
            opens_.push_back({info.st_rdev, holder});
            if (info.st_rdev == makedev(5, 2))  // /dev/ptmx: its fdinfo names the terminal
                if (const auto index = pty_index(pid_folder + "/fdinfo/" + fd->d_name))
                    masters_.push_back({*index, holder});
        }
    }
}

// Lists the holders of the master side of a pseudo-terminal slave, found by index. The node's
// device number gives the index: major 136, minor 3 is 3 (/dev/pts/3), and major 137, minor 0 is
// 256. A node that is not a slave in majors 136 to 143 has no far end.
std::vector<PortHolder> PortHolders::far_end_of(const std::string& device) const {
    std::vector<PortHolder> far_end;
    struct stat info {};
    if (stat(device.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return far_end;
    const unsigned major_number = major(info.st_rdev);
    if (major_number < PTY_SLAVE_MAJOR_FIRST || major_number > PTY_SLAVE_MAJOR_LAST) return far_end;
    const unsigned index = (major_number - PTY_SLAVE_MAJOR_FIRST) * 256 + minor(info.st_rdev);
    for (const Master& m : masters_)
        if (m.index == index) add_once(far_end, m.holder);
    return far_end;
}

// with_far_end true includes processes holding the pty's master. False leaves them out, so the
// program at the other end of a pseudo-terminal is not counted as a rival reader. An absent or
// non-character node gives no holders.
std::vector<PortHolder> PortHolders::of(const std::string& device, bool with_far_end) const {
    std::vector<PortHolder> holders;
    struct stat info {};
    if (stat(device.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return holders;
    const std::vector<PortHolder> far_end = with_far_end ? std::vector<PortHolder>{} : far_end_of(device);
    for (const Open& open : opens_)
        if (open.rdev == info.st_rdev &&
            std::none_of(far_end.begin(), far_end.end(), [&](const PortHolder& h) { return h.pid == open.holder.pid; }))
            add_once(holders, open.holder);
    return holders;
}

// Matches the comm names recorded by the scan exactly.
bool PortHolders::running(const std::string& name) const {
    return std::any_of(processes_.begin(), processes_.end(), [&](const PortHolder& p) { return p.name == name; });
}

PortDiagnosis diagnose_port(const std::string& device, const PortHolders& holders, const DeviceTags& tags,
                            const DiagnosisPlaces& places) {
    PortDiagnosis d;
    d.device = device;
    d.tags = tags;
    d.node = follow_links(device);
    struct stat info {};
    // A node that cannot be stat'ed is MISSING whatever errno says, and that errno is kept.
    if (stat(d.node.c_str(), &info) != 0) {
        d.error = errno;
        d.cause = PortCause::MISSING;
        return d;
    }

    // O_NONBLOCK keeps the open from waiting for a carrier. O_NOCTTY keeps the node from becoming
    // this process's controlling terminal.
    const int fd = open(d.node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        d.error = errno;
        d.cause = cause_of_open_error(d.error);
    } else {
        if (!isatty(fd)) d.cause = PortCause::NOT_A_TTY;
        else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            d.error = errno;
            d.cause = d.error == EWOULDBLOCK ? PortCause::HELD : PortCause::OTHER;
        }
        close(fd);  // drops the flock too
        // can_open stays false on a failed open. It is also false for a node that opened but is
        // not a terminal or is flocked elsewhere.
        d.can_open = d.cause == PortCause::NONE;
    }
    // The stat taken before the open supplies the node's group and mode.
    if (d.cause == PortCause::PERMISSION) fill_permission(d, info, places);
    // These causes leave no process to name, so the holder scan and the lock files are skipped.
    if (d.cause == PortCause::MISSING || d.cause == PortCause::NOT_A_TTY || d.cause == PortCause::NO_HARDWARE) return d;

    // Another process with the port open is a cause even when the open test passes: a getty
    // or a second reader takes bytes meant for us without any lock.
    const pid_t self = getpid();
    // The far end is reported on its own, and holders.of leaves those processes out of d.holders.
    d.far_end = holders.far_end_of(d.node);
    for (const PortHolder& h : holders.of(d.node))
        if (h.pid != self) d.holders.push_back(h);
    // Refused with no one else holding it: this process has it already (under another name).
    if (d.cause == PortCause::HELD && d.holders.empty())
        for (const PortHolder& h : holders.of(d.node, true))
            if (h.pid == self) d.holders.push_back(h);
    // Holders refine only NONE and HELD. A getty among them makes the cause GETTY and ends the
    // search. ModemManager makes it MODEM_MANAGER, but a getty later in the list still wins.
    // PERMISSION and OTHER keep their cause.
    if (!d.holders.empty() && (d.cause == PortCause::NONE || d.cause == PortCause::HELD)) {
        d.cause = PortCause::HELD;
        for (const PortHolder& h : d.holders) {
            if (is_getty(h.name)) {
                d.cause = PortCause::GETTY;
                d.getty_unit = "serial-getty@" + unit_instance(d.node) + ".service";
                break;
            }
            if (is_modem_manager(h.name)) d.cause = PortCause::MODEM_MANAGER;
        }
    }
    // Lock files are consulted only when nothing else explains the port, or when the port is
    // refused and no holder is visible.
    if (d.cause == PortCause::NONE || (d.cause == PortCause::HELD && d.holders.empty())) check_lock_files(d, places);
    // The probe warning goes only to an otherwise usable USB node that ModemManager is not told to
    // ignore, and only while a process named ModemManager runs.
    if (d.cause == PortCause::NONE && tags.usb && !tags.modem_manager_ignores && holders.running("ModemManager"))
        d.modem_manager_may_probe = true;
    return d;
}

// Scans proc afresh on each call and passes empty device tags. With tags.usb false, the
// ModemManager probe warning cannot arise.
PortDiagnosis diagnose_port(const std::string& device, const DiagnosisPlaces& places) {
    return diagnose_port(device, PortHolders(places.proc), DeviceTags{}, places);
}

// Gives one line per cause, naming the resolved node. MISSING also names the link when the device
// path differs from where it led.
std::string port_cause_text(const PortDiagnosis& d) {
    switch (d.cause) {
    case PortCause::NONE:
        return d.modem_manager_may_probe ? "can open (ModemManager may probe it)" : "can open";
    case PortCause::MISSING:
        return d.node != d.device ? "no device: " + d.device + " points to " + d.node + ", which is not there"
                                  : "no device " + d.node;
    case PortCause::NOT_A_TTY: return d.node + " is not a terminal device";
    case PortCause::NO_HARDWARE: return "no serial port behind " + d.node;
    case PortCause::PERMISSION:
        return "no permission: " + d.node + " belongs to the group " + d.group + " (mode " + octal(d.mode) + ")";
    case PortCause::HELD:
        return d.holders.empty() ? "held by a process this user cannot see"
                                 : "held by " + holder_list(d.holders);
    case PortCause::GETTY: return "a login prompt runs on it: " + holder_list(d.holders);
    case PortCause::MODEM_MANAGER: return "ModemManager is probing it: " + holder_list(d.holders);
    case PortCause::LOCKED:
        return "claimed by the lock file " + d.lock_file + " of " + d.lock_owner + " (pid " +
               std::to_string(d.lock_pid) + ")";
    case PortCause::STALE_LOCK:
        return "a stale lock file " + d.lock_file + " (pid " + std::to_string(d.lock_pid) + " no longer runs)";
    case PortCause::UNREADABLE_LOCK: return "an unreadable lock file " + d.lock_file + " (" + d.lock_problem + ")";
    case PortCause::OTHER: return std::string("cannot open: ") + std::strerror(d.error);
    }
    return {};
}

std::string port_remedy_text(const PortDiagnosis& d) {
    // The group is empty only when fill_permission did not run, and then it is written as dialout.
    const std::string group = d.group.empty() ? "dialout" : d.group;
    switch (d.cause) {
    case PortCause::NONE:
        if (!d.modem_manager_may_probe) return {};
        return "ModemManager runs and may open this USB device to look for a modem, for seconds\n"
               "after each plug-in. " + modem_manager_rule(d);
    case PortCause::MISSING:
        return "Plug the adapter in (ls -l /dev/serial/by-id/ lists those attached), or point the\n"
               "port's link at the device it now has.\n";
    case PortCause::NOT_A_TTY: return "Point the port's link at a serial device.\n";
    case PortCause::NO_HARDWARE: return "This machine has no such port; choose another.\n";
    case PortCause::PERMISSION: {
        const std::string user = user_name();
        // The checks go from the node to the user. The mode comes first, because with 0600, 0600 &
        // 060 is 0 and no group membership would help. With 0660 the check passes and the text
        // moves on to the group database, then to this session's groups.
        if ((d.mode & 060) != 060)
            return "The node's mode gives its group no read and write access. A udev rule gives it to\n"
                   "the group dialout: write /etc/udev/rules.d/70-serial-access.rules with\n"
                   "    KERNEL==\"" + base_name(d.node) + "\", GROUP=\"dialout\", MODE=\"0660\"\n"
                   "then: sudo udevadm control --reload-rules && sudo udevadm trigger\n";
        if (!d.in_group_database)
            return user + " is not in the group " + group + ":\n"
                   "    sudo usermod -aG " + group + " " + user + "\n"
                   "then log out and in (a group reaches only new logins).\n";
        if (!d.in_process_groups)
            return user + " is in the group " + group + ", but this session started before that:\n"
                   "log out and in (or run the program from `newgrp " + group + "`).\n";
        return "The user is in the group " + group + ", yet the open is refused: an access control list\n"
               "or a security module may deny it (getfacl " + d.node + ").\n";
    }
    case PortCause::HELD:
        if (d.holders.empty())
            return "A program of another user has it open; `sudo fuser -v " + d.node + "` names it.\n"
                   "End that program, or choose another port.\n";
        // Names the first holder's pid, so ps can show how that process was started.
        return "End that program, or choose another port (`ps -o args= -p " + std::to_string(d.holders.front().pid) +
               "` shows how it was started).\n";
    case PortCause::GETTY:
        return "Stop the login prompt and keep it from coming back:\n"
               "    sudo systemctl stop " + d.getty_unit + "\n"
               "    sudo systemctl disable " + d.getty_unit + "\n"
               "If the kernel's command line names this port as a console (console=" + unit_instance(d.node) +
               "),\nremove that, or mask the unit (sudo systemctl mask " + d.getty_unit + ").\n";
    case PortCause::MODEM_MANAGER:
        return "ModemManager opens new serial devices to look for a modem. " + modem_manager_rule(d);
    case PortCause::LOCKED:
        return "End " + d.lock_owner + " (pid " + std::to_string(d.lock_pid) +
               "), which marks the port as its own, or choose another port.\n";
    case PortCause::STALE_LOCK:
        return "Its owner has ended; remove the file:\n    sudo rm " + d.lock_file + "\n";
    case PortCause::UNREADABLE_LOCK:
        return "It names no owner, yet older programs refuse the port while it is there. Anyone may\n"
               "make it; look at it (ls -ld " + d.lock_file + ") and remove it:\n    sudo rm -r " + d.lock_file + "\n";
    // OTHER has no remedy beyond the errno already given in the cause text.
    case PortCause::OTHER: return {};
    }
    return {};
}
