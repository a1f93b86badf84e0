#pragma once
// The facts of a serial device that tell why it cannot be used: the open test opens the
// device as a serial program would (read and write, no controlling terminal, no wait, an
// exclusive flock) and closes it at once; nothing is written. The rest is read where the
// system keeps it: the device's owner and mode, the group database and this process's
// groups, the open files of every process under /proc, the lock files of older programs.
// Each place can be pointed elsewhere, so that a test can make every cause real.

#include <sys/types.h>

#include <string>
#include <vector>

// Where the facts are read. The defaults are the system's own places.
struct DiagnosisPlaces {
    std::string proc = "/proc";
    // Older programs mark a port in use with a file LCK..<device name> in one of these.
    std::vector<std::string> lock_folders = {"/var/lock", "/run/lock"};
    // Empty: the system's group database (getgrgid). Otherwise a file in /etc/group's format.
    std::string group_file;
};

struct PortHolder {
    pid_t pid = 0;
    std::string name;  // the process's comm, e.g. "agetty", "gpsd"
};

// udev's view of the device, which only matters for ModemManager: it leaves alone a device
// tagged ID_MM_DEVICE_IGNORE, and probes USB serial adapters that are not.
struct DeviceTags {
    bool usb = false;
    bool modem_manager_ignores = false;
    std::string vendor_id;  // "0403", for the udev rule that keeps ModemManager away
    std::string model_id;   // "6001"
};

struct PortFacts {
    std::string device;     // as given
    std::string node;       // the device node it resolves to, e.g. /dev/ttyUSB0
    bool present = false;   // something is there
    bool opened = false;    // the open for reading and writing succeeded
    bool terminal = false;  // opened, and a terminal device
    bool flock_refused = false;  // a terminal whose exclusive flock was refused
    int error = 0;          // errno of what failed first (stat, open, flock), 0 when nothing did

    // Gathered when the open was refused: who may open it.
    std::string group;                  // the group that owns the node
    mode_t mode = 0;                    // the node's permission bits
    bool in_group_database = false;     // the user is a member by the group database
    bool in_process_groups = false;     // and this process carries the group

    // Gathered for a node that is there.
    std::vector<PortHolder> holders;    // every process with it open but this one and its far end
    std::vector<PortHolder> self;       // this process, when it has it open (under any name)
    std::vector<PortHolder> far_end;    // a pseudo-terminal's master side (see PortHolders)

    // The first lock file of the old convention found in DiagnosisPlaces::lock_folders.
    std::string lock_file;              // empty: none
    std::string lock_problem;           // it cannot be read as one: what it is, e.g. "a FIFO"
    pid_t lock_pid = 0;                 // the owner it names, 0 when none
    bool lock_owner_runs = false;
    std::string lock_owner;             // the running owner's name ("pid N" when it has none)

    DeviceTags tags;  // as given
};

// The processes that have an open file on the same device as `device` (compared by device
// number, so links and other names of the node count), read once from <proc>/*/fd. A
// process whose fds this user may not read is not seen.
class PortHolders {
public:
    explicit PortHolders(const std::string& proc = "/proc");
    // A process that also holds a pseudo-terminal's master side is the far end of the line
    // (a simulator, a terminal emulator), not a second user: it is not among the holders
    // unless asked for.
    std::vector<PortHolder> of(const std::string& device, bool with_far_end = false) const;
    // The processes on the master side of the pseudo-terminal `device` names (none for
    // any other device).
    std::vector<PortHolder> far_end_of(const std::string& device) const;
    // True when a process named `name` runs.
    bool running(const std::string& name) const;

private:
    struct Open { dev_t rdev; PortHolder holder; };
    struct Master { unsigned index; PortHolder holder; };
    std::vector<Open> opens_;
    std::vector<Master> masters_;
    std::vector<PortHolder> processes_;
};

// Where `path` leads: its chain of links followed (a relative link from the link's own
// folder), whether or not anything is there, so a dangling port link names the device that
// went away. Unlike realpath it never asks for the folders on the way, which keeps it working
// where /dev is a test's own tree.
std::string follow_links(std::string path);

// Gathers the facts of one device. `holders` is read once for many devices; `tags` is
// udev's view. Nothing here judges them: what they mean for a serial program is the
// caller's to say.
PortFacts port_facts(const std::string& device, const PortHolders& holders, const DeviceTags& tags = {},
                     const DiagnosisPlaces& places = {});
