/*
 * Explains why a serial port cannot be used, and what a person can do about it. diagnose_port
 * takes the facts gathered about the device and derives one PortCause from them: an open error, a
 * refused lock, another process holding the port, or an old-style lock file. It then refines that
 * cause in a fixed order, where each step acts only on the cause the earlier steps left.
 * port_cause_text and port_remedy_text turn a diagnosis into a one-line cause and a remedy with
 * commands to paste into a shell. The refusal pair of functions puts a running logger service
 * ahead of both.
 */
#include "link/port_diagnosis.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
// Any process name ending in "getty" counts, so "agetty" matches as well as "getty".
bool is_getty(const std::string& name) {
    return name.size() >= 5 && name.compare(name.size() - 5, 5, "getty") == 0;
}

bool is_modem_manager(const std::string& name) { return name == "ModemManager"; }

// The device's name under /dev as systemd's instance names write it: /dev/ttyS0 -> ttyS0,
// /dev/pts/3 -> pts-3.
std::string unit_instance(const std::string& node) {
    // Outside /dev only the last path component is kept. A name with no '/' makes rfind give npos,
    // and npos + 1 wraps to 0, so the whole string is kept.
    std::string name = node.rfind("/dev/", 0) == 0 ? node.substr(5) : node.substr(node.rfind('/') + 1);
    std::replace(name.begin(), name.end(), '/', '-');
    return name;
}

// With no '/' in the path, npos + 1 wraps to 0 and the whole path is returned.
std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Maps the errno of a failed open onto a cause; any errno not listed here falls to OTHER, whose
// text carries strerror.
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

std::string holder_list(const std::vector<PortHolder>& holders) {
    std::string text;
    for (const PortHolder& h : holders) {
        if (!text.empty()) text += ", ";
        text += h.name + " (pid " + std::to_string(h.pid) + ")";
    }
    return text;
}

// Gives at least four octal digits, for example 0660 gives "0660".
std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
    return text;
}

// ModemManager reads ID_MM_DEVICE_IGNORE before it probes; its own rules run at 77-80, so
// ours comes before them.
std::string modem_manager_rule(const PortDiagnosis& d) {
    // Matching on the USB vendor and product ids, when both are known, keeps the rule on the
    // adapter whatever name it is given; otherwise the rule matches the current kernel name.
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

std::string user_name() {
    if (const passwd* pw = getpwuid(geteuid())) return pw->pw_name;
    // With no passwd entry the literal "$USER" is printed, which a shell fills in when the command
    // is pasted.
    return "$USER";
}

// Checked in the order the open proceeds: the node exists, it opened, it is a terminal, then its
// lock was granted.
PortCause cause_of(const PortFacts& f) {
    if (!f.present) return PortCause::MISSING;
    if (!f.opened) return cause_of_open_error(f.error);
    if (!f.terminal) return PortCause::NOT_A_TTY;
    // EWOULDBLOCK means another open file holds the lock; any other flock failure has no specific
    // cause.
    if (f.flock_refused) return f.error == EWOULDBLOCK ? PortCause::HELD : PortCause::OTHER;
    return PortCause::NONE;
}
}  // namespace

PortDiagnosis diagnose_port(const std::string& device, const PortHolders& holders, const DeviceTags& tags,
                            const DiagnosisPlaces& places) {
    PortDiagnosis d;
    // Fills the PortFacts base of the diagnosis with the gathered facts, leaving cause and the
    // other derived fields to the steps below.
    static_cast<PortFacts&>(d) = port_facts(device, holders, tags, places);
    d.cause = cause_of(d);
    // Set before holders and lock files are weighed, so it records whether the open test passed;
    // cause may still become HELD, GETTY, MODEM_MANAGER or a lock cause afterwards.
    d.can_open = d.opened && d.cause == PortCause::NONE;
    // With no usable device no process can be the obstacle, so holders and far_end are cleared and
    // the diagnosis is returned as it is.
    if (d.cause == PortCause::MISSING || d.cause == PortCause::NOT_A_TTY || d.cause == PortCause::NO_HARDWARE) {
        d.holders.clear();
        d.far_end.clear();
        return d;
    }

    // Refused with no one else holding it: this process has it already (under another name).
    if (d.cause == PortCause::HELD && d.holders.empty()) d.holders = d.self;
    // Another process with the port open is a cause even when the open test passes: a getty
    // or a second reader takes bytes meant for us without any lock.
    if (!d.holders.empty() && (d.cause == PortCause::NONE || d.cause == PortCause::HELD)) {
        // A getty ends the search and wins. ModemManager sets its cause but the search goes on, so
        // holders listed as [ModemManager, agetty] give GETTY.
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
    // A lock file of the old convention claims a port no one holds.
    if (d.cause == PortCause::NONE && !d.lock_file.empty())
        d.cause = !d.lock_problem.empty() ? PortCause::UNREADABLE_LOCK
                  : d.lock_owner_runs     ? PortCause::LOCKED
                                          : PortCause::STALE_LOCK;
    // Only a port with no other cause gets this note. The cause stays NONE, and the running check
    // asks the holders given as the parameter, not d.holders.
    if (d.cause == PortCause::NONE && tags.usb && !tags.modem_manager_ignores && holders.running("ModemManager"))
        d.modem_manager_may_probe = true;
    return d;
}

PortDiagnosis diagnose_port(const std::string& device, const DiagnosisPlaces& places) {
    // Builds the holders from places.proc and passes empty device tags.
    return diagnose_port(device, PortHolders(places.proc), DeviceTags{}, places);
}

std::string port_cause_text(const PortDiagnosis& d) {
    switch (d.cause) {
    case PortCause::NONE:
        return d.modem_manager_may_probe ? "can open (ModemManager may probe it)" : "can open";
    case PortCause::MISSING:
        // When the configured path is a link, node and device differ, and the text names both the
        // link and the missing target.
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
    // A diagnosis with no known group is given advice about dialout.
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
        // 060 is the group's read and write bits. Mode 0600 gives 0 here, so joining the group
        // would not help and a udev rule is suggested first.
        if ((d.mode & 060) != 060)
            return "The node's mode gives its group no read and write access. A udev rule gives it to\n"
                   "the group dialout: write /etc/udev/rules.d/70-serial-access.rules with\n"
                   "    KERNEL==\"" + base_name(d.node) + "\", GROUP=\"dialout\", MODE=\"0660\"\n"
                   "then: sudo udevadm control --reload-rules && sudo udevadm trigger\n";
        // Listed in the group database: the user was never added to the group.
        if (!d.in_group_database)
            return user + " is not in the group " + group + ":\n"
                   "    sudo usermod -aG " + group + " " + user + "\n"
                   "then log out and in (a group reaches only new logins).\n";
        // In the database but not among this process's groups: the group was added after this
        // login.
        if (!d.in_process_groups)
            return user + " is in the group " + group + ", but this session started before that:\n"
                   "log out and in (or run the program from `newgrp " + group + "`).\n";
        // Mode, group membership and session all allow the open, so only a cause outside them
        // remains.
        return "The user is in the group " + group + ", yet the open is refused: an access control list\n"
               "or a security module may deny it (getfacl " + d.node + ").\n";
    }
    case PortCause::HELD:
        if (d.holders.empty())
            return "A program of another user has it open; `sudo fuser -v " + d.node + "` names it.\n"
                   "End that program, or choose another port.\n";
        // Only the first holder's pid is offered to ps, even when several hold the port.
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
    case PortCause::OTHER: return {};
    }
    return {};
}

// The pointer points into d.holders and is valid only while d lives unchanged.
const PortHolder* port_logger_service(const PortDiagnosis& d) {
    for (const PortHolder& h : d.holders)
        if (h.name == LOGGER_SERVICE_PROGRAM) return &h;
    return nullptr;
}

std::string port_refusal_text(const PortDiagnosis& d) {
    // A logger service among the holders takes precedence over whatever cause was diagnosed.
    if (const PortHolder* service = port_logger_service(d))
        return std::string("the port is used by the logger service ") + LOGGER_SERVICE_PROGRAM + " (pid " +
               std::to_string(service->pid) + ")";
    return port_cause_text(d);
}

std::string port_refusal_remedy(const PortDiagnosis& d) {
    // Same precedence as port_refusal_text, so the cause and its remedy always describe the same
    // obstacle.
    if (port_logger_service(d))
        return std::string("Read the pressure from the service (the barograph, vt310-dde and the MQTT bridge work\n"
                           "with it as with this program), or stop it first:\n"
                           "    systemctl --user stop ") + LOGGER_SERVICE_PROGRAM + "   (or, for the system's service,\n"
                           "    sudo systemctl stop " + LOGGER_SERVICE_PROGRAM + ")\n";
    return port_remedy_text(d);
}
