// The causes of a port that cannot be used, each made real: processes that hold a pseudo-
// terminal (a second program, one that takes the flock, a login prompt, ModemManager), a
// file with a mode and a group opened by an unprivileged user, lock files of old programs.
#include "link/port_diagnosis.h"

#include <fcntl.h>
#include <poll.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/named_process.h"
#include "tests/support/pty_peer.h"
#include "tests/support/temp_folder.h"

namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// True once the process has the device open (it opens it after it starts).
bool wait_for_holder(const std::string& device, pid_t pid) {
    // Polls every 10 ms for up to 10 s, scanning PortHolders for the device each time, because the
    // helper opens the device only after it has started; false means it never showed up.
    for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(10ms))
        for (const PortHolder& h : PortHolders().of(device))
            if (h.pid == pid) return true;
    return false;
}

std::string pts_instance(const std::string& device) {
    // Resolves links to the real pts node, then substr(5) drops "/dev/" to leave "pts/N" and
    // replace(3, 1, "-") swaps the slash, e.g. /dev/pts/4 -> pts-4, the instance part of a
    // serial-getty unit name.
    return fs::canonical(device).string().substr(5).replace(3, 1, "-");  // /dev/pts/N -> pts-N
}

TEST(PortDiagnosis, AFreePortOpensAndHasNoHolderButUs) {
    PtyPeer peer;  // keeps its side open in this process, which does not count as a holder
    const PortDiagnosis d = diagnose_port(peer.device());
    EXPECT_TRUE(d.can_open);
    EXPECT_EQ(d.cause, PortCause::NONE);
    EXPECT_TRUE(d.holders.empty());
    // For a usable port the cause line reads "can open" and there is no remedy.
    EXPECT_EQ(port_cause_text(d), "can open");
    EXPECT_EQ(port_remedy_text(d), "");
    // Nothing was left behind: the port opens again at once.
    EXPECT_TRUE(diagnose_port(peer.device()).can_open);
}

TEST(PortDiagnosis, NamesWhatIsNotThere) {
    TempFolder folder;
    // COM3 is a symlink to a device that does not exist; the diagnosis must name that target and
    // point to /dev/serial/by-id.
    const std::string dangling = folder.file("COM3");
    fs::create_symlink("/dev/ttyUSB-unplugged", dangling);
    const std::string plain = folder.file("plain");
    std::ofstream(plain) << "x";

    PortDiagnosis d = diagnose_port(dangling);
    EXPECT_EQ(d.cause, PortCause::MISSING);
    EXPECT_FALSE(d.can_open);
    EXPECT_NE(port_cause_text(d).find("/dev/ttyUSB-unplugged"), std::string::npos) << port_cause_text(d);
    EXPECT_NE(port_remedy_text(d).find("/dev/serial/by-id"), std::string::npos);

    // A path with nothing at all is also MISSING, while an existing regular file is NOT_A_TTY.
    EXPECT_EQ(diagnose_port(folder.file("nothing")).cause, PortCause::MISSING);
    d = diagnose_port(plain);
    EXPECT_EQ(d.cause, PortCause::NOT_A_TTY);
    EXPECT_FALSE(d.can_open);
}

// Each holder is a real process with the port open; the table says how it is named.
TEST(PortDiagnosis, NamesTheProcessThatHoldsThePort) {
    // can_open differs by holder: only flock takes the lock, so only it stops the diagnosis from
    // opening the port; the other holders keep the terminal open without blocking a second open.
    struct Case {
        const char* name;  // the process's name; flock takes the lock as this program does
        PortCause cause;
        bool can_open;
        const char* remedy;
    };
    const Case cases[] = {
        {"gpsd", PortCause::HELD, true, "End that program"},
        {"flock", PortCause::HELD, false, "End that program"},
        {"agetty", PortCause::GETTY, true, "sudo systemctl disable serial-getty@"},
        {"ModemManager", PortCause::MODEM_MANAGER, true, "ENV{ID_MM_DEVICE_IGNORE}=\"1\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        PtyPeer peer;
        // flock runs sleep under the lock it takes on the device, while the other helpers are
        // sleep itself, given the device to hold.
        const bool flock = std::string(c.name) == "flock";
        auto holder = flock ? std::make_unique<NamedProcess>(folder.path(), c.name, "/usr/bin/flock",
                                                             std::vector<std::string>{"--nonblock", peer.device(),
                                                                                      "/usr/bin/sleep", "600"})
                            : std::make_unique<NamedProcess>(folder.path(), c.name, "/usr/bin/sleep",
                                                             std::vector<std::string>{"600"}, peer.device());
        // Diagnosing before the helper has the device open would find a free port.
        ASSERT_TRUE(wait_for_holder(peer.device(), holder->pid()));

        // These DeviceTags mark the port as on USB and untagged, with vendor 0403 and product
        // 6001, which the ModemManager remedy builds its udev rule from.
        const PortDiagnosis d = diagnose_port(peer.device(), PortHolders(), DeviceTags{true, false, "0403", "6001"});
        EXPECT_EQ(d.cause, c.cause);
        EXPECT_EQ(d.can_open, c.can_open);
        ASSERT_FALSE(d.holders.empty());
        bool named = false;
        // There may be several holders; the case passes when one has the helper's pid and the name
        // it was started under.
        for (const PortHolder& h : d.holders) named = named || (h.pid == holder->pid() && h.name == c.name);
        EXPECT_TRUE(named) << port_cause_text(d);
        EXPECT_NE(port_cause_text(d).find(std::string(c.name) + " (pid " + std::to_string(holder->pid()) + ")"),
                  std::string::npos)
            << port_cause_text(d);
        EXPECT_NE(port_remedy_text(d).find(c.remedy), std::string::npos) << port_remedy_text(d);
        if (c.cause == PortCause::GETTY) {
            // The unit is derived from the device, e.g. /dev/pts/4 gives
            // serial-getty@pts-4.service.
            EXPECT_EQ(d.getty_unit, "serial-getty@" + pts_instance(peer.device()) + ".service");
        }
        if (c.cause == PortCause::MODEM_MANAGER) {
            EXPECT_NE(port_remedy_text(d).find("ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"6001\""),
                      std::string::npos);
        }
    }
}

TEST(PortDiagnosis, WarnsOfAModemManagerThatMayProbeAnUntaggedUsbAdapter) {
    TempFolder folder;
    // ModemManager runs but never opens this port, so the cause stays NONE; only the warning flag
    // and the udev rule for the adapter's vendor are set.
    NamedProcess modem_manager(folder.path(), "ModemManager", "/usr/bin/sleep", {"600"});
    ASSERT_TRUE(modem_manager.wait_named());
    PtyPeer peer;
    const PortHolders holders;

    PortDiagnosis d = diagnose_port(peer.device(), holders, DeviceTags{true, false, "2341", "0043"});
    EXPECT_EQ(d.cause, PortCause::NONE);
    EXPECT_TRUE(d.can_open);
    EXPECT_TRUE(d.modem_manager_may_probe);
    EXPECT_NE(port_remedy_text(d).find("ATTRS{idVendor}==\"2341\""), std::string::npos) << port_remedy_text(d);
    // Tagged, or not on USB: ModemManager leaves it alone.
    EXPECT_FALSE(diagnose_port(peer.device(), holders, DeviceTags{true, true, "2341", "0043"}).modem_manager_may_probe);
    // A default DeviceTags is not on USB, so there is no warning either.
    EXPECT_FALSE(diagnose_port(peer.device(), holders, DeviceTags{}).modem_manager_may_probe);
}

TEST(PortDiagnosis, ReadsTheLockFilesOfOldPrograms) {
    TempFolder locks;
    TempFolder folder;
    PtyPeer peer;
    DiagnosisPlaces places;
    // Two lock folders, the first never created, so the diagnosis has to go on to the second to
    // find the lock.
    places.lock_folders = {locks.file("var-lock"), locks.path().string()};
    // Lock files are named LCK.. plus the base name of the resolved device, e.g. LCK..4 for
    // /dev/pts/4.
    const std::string lock = locks.file("LCK.." + fs::path(fs::canonical(peer.device())).filename().string());

    // A pid that has ended: the child is started and reaped before the lock names it.
    pid_t dead = -1;
    {
        NamedProcess gone(folder.path(), "true", "/usr/bin/true", {});
        dead = gone.pid();
        gone.stop();
    }
    // The pid is written as space-padded text with a newline; that process has ended, so the lock
    // is stale and the port still opens.
    std::ofstream(lock) << "     " << dead << "\n";
    PortDiagnosis d = diagnose_port(peer.device(), places);
    EXPECT_EQ(d.cause, PortCause::STALE_LOCK);
    EXPECT_TRUE(d.can_open);
    EXPECT_EQ(d.lock_file, lock);
    EXPECT_EQ(d.lock_pid, dead);
    // The remedy names the exact lock file to remove.
    EXPECT_NE(port_remedy_text(d).find("sudo rm " + lock), std::string::npos);

    NamedProcess owner(folder.path(), "minicom", "/usr/bin/sleep", {"600"});
    ASSERT_TRUE(owner.wait_named());
    // Rewriting the same lock with a live pid turns STALE_LOCK into LOCKED, with the owner named
    // from its process name.
    std::ofstream(lock, std::ios::trunc) << "     " << owner.pid() << "\n";
    d = diagnose_port(peer.device(), places);
    EXPECT_EQ(d.cause, PortCause::LOCKED);
    EXPECT_EQ(d.lock_owner, "minicom");
    EXPECT_NE(port_cause_text(d).find("minicom (pid " + std::to_string(owner.pid()) + ")"), std::string::npos)
        << port_cause_text(d);

    // Some programs still write the pid as a binary int.
    const int binary = owner.pid();
    std::ofstream(lock, std::ios::trunc | std::ios::binary).write(reinterpret_cast<const char*>(&binary), sizeof binary);
    // The sizeof binary bytes of the int, in host byte order, must read back as the same pid.
    EXPECT_EQ(diagnose_port(peer.device(), places).lock_pid, owner.pid());
}

// The diagnosis in a child, so that one that hangs or eats memory fails the case instead of
// the test program: the cause, its line and the remedy, or what became of the child.
struct InChild {
    // True only when the child's answer had all three parts; otherwise outcome says why.
    bool ended = false;
    std::string outcome;  // the child's end when it did not answer
    // The PortCause as an int, parsed from the child's first line; -1 until then.
    int cause = -1;
    std::string text;
    std::string remedy;
};

// The child runs the diagnosis and writes the cause, the cause text and the remedy separated by
// newlines, or "threw: " and the message. The parent reads with poll until end of file, kills the
// child with SIGKILL if the 10 s deadline passes first, and then reaps it.
InChild diagnose_in_child(const std::string& device, const DiagnosisPlaces& places) {
    InChild result;
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return result;
    const pid_t child = fork();
    // The child ends with _exit, so it runs no exit handlers of the test program and flushes no
    // buffers copied from the parent.
    if (child == 0) {
        close(pipe_ends[0]);
        try {
            const PortDiagnosis d = diagnose_port(device, places);
            const std::string out =
                std::to_string(static_cast<int>(d.cause)) + "\n" + port_cause_text(d) + "\n" + port_remedy_text(d);
            (void)!write(pipe_ends[1], out.data(), out.size());
        } catch (const std::exception& e) {
            const std::string out = std::string("threw: ") + e.what();
            (void)!write(pipe_ends[1], out.data(), out.size());
        }
        _exit(0);
    }
    // The parent must close its copy of the write end, or read would never see end of file after
    // the child exits.
    close(pipe_ends[1]);
    std::string text;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{pipe_ends[0], POLLIN, 0};
        // Both a poll timeout (0) and an error count as no answer.
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            kill(child, SIGKILL);
            result.outcome = "no answer within 10 s";
            break;
        }
        const ssize_t n = read(pipe_ends[0], buffer, sizeof buffer);
        // 0 is end of file: the child closed the pipe by exiting.
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipe_ends[0]);
    int status = 0;
    // Reaped in every case, including after SIGKILL, so no zombie remains.
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status) && result.outcome.empty()) result.outcome = "ended by signal " + std::to_string(WTERMSIG(status));
    // Splits the answer at its first two newlines: the cause before a, the text between a and b,
    // the remedy after b. An answer without two newlines, such as a threw: message, becomes the
    // outcome instead.
    const std::size_t a = text.find('\n'), b = text.find('\n', a + 1);
    if (result.outcome.empty() && b == std::string::npos) result.outcome = text;
    if (!result.outcome.empty()) return result;
    result.ended = true;
    result.cause = std::stoi(text.substr(0, a));
    result.text = text.substr(a + 1, b - a - 1);
    result.remedy = text.substr(b + 1);
    return result;
}

// Anyone may make a file of a lock file's name: what cannot be read as one is named, never
// followed, waited on or read whole.
TEST(PortDiagnosis, NamesWhatTakesALockFilesNameWithoutReadingIt) {
    TempFolder locks;
    PtyPeer peer;
    DiagnosisPlaces places;
    places.lock_folders = {locks.path().string()};
    const std::string lock = locks.file("LCK.." + fs::path(fs::canonical(peer.device())).filename().string());
    // named is what must follow the lock path in the cause text; the last case writes INT_MAX as
    // the pid, which names no running process, followed by owner fields that must not stop the pid
    // being read.
    const struct {
        const char* what;
        std::function<void()> make;
        PortCause cause;
        const char* named;
    } cases[] = {
        {"a folder", [&] { fs::create_directory(lock); }, PortCause::UNREADABLE_LOCK, "(a folder)"},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(lock.c_str(), 0644), 0); }, PortCause::UNREADABLE_LOCK, "(a FIFO)"},
        {"a link to an endless device", [&] { fs::create_symlink("/dev/zero", lock); }, PortCause::UNREADABLE_LOCK,
         "(a symbolic link)"},
        {"a link to a good lock file",
         [&] {
             // Even a link whose target is a well-formed lock is named as a link and not followed.
             std::ofstream(locks.file("elsewhere")) << "     12345\n";
             fs::create_symlink(locks.file("elsewhere"), lock);
         },
         PortCause::UNREADABLE_LOCK, "(a symbolic link)"},
        {"a huge file", [&] {
             // Creates an empty file and grows it to 1 << 20 = 1048576 bytes without writing them.
             std::ofstream{lock};
             fs::resize_file(lock, 1 << 20);
         }, PortCause::UNREADABLE_LOCK,
         "(too large: 1048576 bytes)"},
        {"a good one with its owner's name",
         [&] { std::ofstream(lock) << "     " << INT_MAX << " minicom root\n"; }, PortCause::STALE_LOCK,
         "(pid 2147483647 no longer runs)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with nothing at the lock's path, whether the previous case left a file,
        // a folder or a link.
        fs::remove_all(lock);
        c.make();
        // Run in a child because the FIFO or the /dev/zero link could block or read without end if
        // followed.
        const InChild d = diagnose_in_child(peer.device(), places);
        EXPECT_TRUE(d.ended) << d.outcome;
        // Nothing more can be checked once the child gave no answer.
        if (!d.ended) continue;
        EXPECT_EQ(d.cause, static_cast<int>(c.cause)) << d.text;
        EXPECT_NE(d.text.find(lock + " " + c.named), std::string::npos) << d.text;
        if (c.cause == PortCause::UNREADABLE_LOCK) {
            // rfind at position 0 checks that the cause text begins with this phrase.
            EXPECT_EQ(d.text.rfind("an unreadable lock file ", 0), 0u) << d.text;
            // -r because what sits at the lock's name may be a folder.
            EXPECT_NE(d.remedy.find("sudo rm -r " + lock), std::string::npos) << d.remedy;
        }
    }
    // Removes what the last case made, as the top of the loop did for each earlier case.
    fs::remove_all(lock);
}

// The permission causes need a user without root's pass: a child that becomes nobody.
struct AsNobody {
    // Stays -1 when the child's answer cannot be parsed, for instance when it could not become
    // nobody.
    int cause = -1;
    // Whether the group database lists the user in the device's group, and whether the running
    // process actually carries that group.
    bool in_database = false;
    bool in_process = false;
    std::string group;
    std::string remedy;
};

// The child drops its supplementary groups, then sets the group and then the user to nobody's
// 65534; setgid must come before setuid, because once the uid is not root setgid is refused. Any
// failure exits with status 1 and no output, leaving cause at -1.
AsNobody diagnose_as_nobody(const std::string& device, const DiagnosisPlaces& places) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
        const PortDiagnosis d = diagnose_port(device, places);
        const std::string out = std::to_string(static_cast<int>(d.cause)) + "\n" + (d.in_group_database ? "1" : "0") +
                                (d.in_process_groups ? "1" : "0") + "\n" + d.group + "\n" + port_remedy_text(d);
        (void)!write(pipe_ends[1], out.data(), out.size());
        _exit(0);
    }
    close(pipe_ends[1]);
    std::string text;
    char buffer[4096];
    // Reads until end of file with no deadline, unlike diagnose_in_child.
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(pipe_ends[0]);
    waitpid(child, nullptr, 0);
    AsNobody result;
    // Three newlines separate the cause, the two flag characters, the group and the remedy; fewer
    // than three leave the defaults.
    std::size_t a = text.find('\n'), b = text.find('\n', a + 1), c = text.find('\n', b + 1);
    if (c == std::string::npos) return result;
    result.cause = std::stoi(text.substr(0, a));
    // The second line is exactly two characters: the database flag, then the process flag.
    result.in_database = text[a + 1] == '1';
    result.in_process = text[a + 2] == '1';
    result.group = text.substr(b + 1, c - b - 1);
    result.remedy = text.substr(c + 1);
    return result;
}

TEST(PortDiagnosis, TellsAUserWithoutPermissionWhatToDo) {
    if (geteuid() != 0) GTEST_SKIP() << "making a file's owner and becoming another user needs root";
    TempFolder folder;
    // The folder is readable and searchable by others so that nobody can reach the node; only the
    // node's own mode then decides.
    fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
    const std::string node = folder.file("ttyUSB7");
    // A regular file serves as the node: nobody cannot open it, so the cause expected is
    // PERMISSION rather than NOT_A_TTY.
    std::ofstream(node) << "";
    // Gid 20 is the dialout gid written in both group files below, so the file's group and the
    // database agree.
    const gid_t dialout = 20;
    ASSERT_EQ(chown(node.c_str(), 0, dialout), 0);
    // nobody in dialout by the group database, yet not in the groups its process carries.
    const std::string groups = folder.file("group");
    std::ofstream(groups) << "root:x:0:\ndialout:x:20:nobody\nnogroup:x:65534:\n";
    DiagnosisPlaces with_membership;
    with_membership.group_file = groups;
    DiagnosisPlaces without_membership;
    // This file lists only another member of dialout, so the remedy is to add nobody to the group.
    without_membership.group_file = folder.file("group-without");
    std::ofstream(without_membership.group_file) << "dialout:x:20:someone\n";

    struct Case {
        mode_t mode;
        const DiagnosisPlaces* places;
        bool in_database;
        const char* remedy;
    };
    // With 0660 the group grant would be enough, so the remedy depends on membership: add nobody,
    // or log out and in when already listed. With 0600 the group has no access, so the remedy is a
    // udev rule that sets group and mode.
    const Case cases[] = {
        {0660, &without_membership, false, "sudo usermod -aG dialout nobody"},
        {0660, &with_membership, true, "log out and in"},
        {0600, &with_membership, true, "GROUP=\"dialout\", MODE=\"0660\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remedy);
        ASSERT_EQ(chmod(node.c_str(), c.mode), 0);
        const AsNobody d = diagnose_as_nobody(node, *c.places);
        EXPECT_EQ(d.cause, static_cast<int>(PortCause::PERMISSION));
        EXPECT_EQ(d.group, "dialout");
        EXPECT_EQ(d.in_database, c.in_database);
        // The child dropped every supplementary group, so its process never carries dialout in any
        // case.
        EXPECT_FALSE(d.in_process);
        EXPECT_NE(d.remedy.find(c.remedy), std::string::npos) << d.remedy;
    }
}
}  // namespace
