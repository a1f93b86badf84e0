#pragma once
// Why a serial device cannot be used by this user now, and what to do about it. The test
// opens the device as a serial program would (read and write, no controlling terminal, no
// wait, an exclusive flock) and closes it at once; nothing is written. The causes are found
// where the system keeps them: the device's owner and mode, the group database and this
// process's groups, the open files of every process under /proc, the lock files of older
// programs, and udev's properties of the device. Each place can be pointed elsewhere, so
// that a test can make every cause real.

#include <sys/types.h>

#include <string>
#include <vector>

// Where the diagnosis looks. The defaults are the system's own places.
struct DiagnosisPlaces {
    std::string proc = "/proc";
    // Older programs mark a port in use with a file LCK..<device name> in one of these.
    std::vector<std::string> lock_folders = {"/var/lock", "/run/lock"};
    // Empty: the system's group database (getgrgid). Otherwise a file in /etc/group's format.
    std::string group_file;
};

struct PortHolder {
    pid_t pid = 0;
    std::string name;  // the process's comm, e.g. "agetty", "gpsd", "vt310d"
};

enum class PortCause {
    NONE,           // the device can be opened and no one else has it open
    MISSING,        // no such device (an unplugged adapter, a dangling link)
    NOT_A_TTY,      // the path names something that is not a terminal device
    NO_HARDWARE,    // a serial node with no port behind it (the driver answers EIO)
    PERMISSION,     // the user may not open it
    HELD,           // another process has it open
    GETTY,          // a login prompt runs on it
    MODEM_MANAGER,  // ModemManager has it open, probing it for a modem
    LOCKED,         // a lock file of a running program claims it
    STALE_LOCK,     // a lock file of a program that has ended claims it
    UNREADABLE_LOCK,  // a lock file's name is taken by what cannot be read as one (a folder,
                      // a FIFO, a link, a huge file)
    OTHER,          // the open failed for another reason (errno says which)
};

// udev's view of the device, which only matters for ModemManager: it leaves alone a device
// tagged ID_MM_DEVICE_IGNORE, and probes USB serial adapters that are not.
struct DeviceTags {
    bool usb = false;
    bool modem_manager_ignores = false;
    std::string vendor_id;  // "0403", for the udev rule that keeps ModemManager away
    std::string model_id;   // "6001"
};

struct PortDiagnosis {
    std::string device;     // as given
    std::string node;       // the device node it resolves to, e.g. /dev/ttyUSB0
    bool can_open = false;  // the open test passed (the port may still be shared: see cause)
    PortCause cause = PortCause::NONE;
    int error = 0;          // errno of the failed open, 0 when it opened

    // PERMISSION
    std::string group;                  // the group that owns the node
    mode_t mode = 0;                    // the node's permission bits
    bool in_group_database = false;     // the user is a member by the group database
    bool in_process_groups = false;     // and this process carries the group

    // HELD, GETTY, MODEM_MANAGER: everyone but this process, unless this process alone
    // refused the open (it holds the port under another name)
    std::vector<PortHolder> holders;
    std::vector<PortHolder> far_end;    // a pseudo-terminal's master side (see PortHolders)
    std::string getty_unit;             // GETTY: e.g. serial-getty@ttyS0.service

    // LOCKED, STALE_LOCK, UNREADABLE_LOCK
    std::string lock_file;
    pid_t lock_pid = 0;
    std::string lock_owner;             // the running owner's name, empty for a stale lock
    std::string lock_problem;           // UNREADABLE_LOCK: what it is, e.g. "a FIFO"

    // A warning for a port that opens: ModemManager runs and may probe this USB device.
    bool modem_manager_may_probe = false;
    DeviceTags tags;  // as given, for the rule that keeps ModemManager away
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

// Diagnoses one device. `holders` is read once for many devices; `tags` is udev's view.
PortDiagnosis diagnose_port(const std::string& device, const PortHolders& holders, const DeviceTags& tags = {},
                            const DiagnosisPlaces& places = {});
// The same for one device, reading the processes itself.
PortDiagnosis diagnose_port(const std::string& device, const DiagnosisPlaces& places = {});

// One line naming the cause, e.g. "held by gpsd (pid 812)", or "can open".
std::string port_cause_text(const PortDiagnosis& diagnosis);
// What to do about it: lines of commands and advice (empty when nothing is to be done).
std::string port_remedy_text(const PortDiagnosis& diagnosis);
