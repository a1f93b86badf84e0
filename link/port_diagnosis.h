#pragma once
// Why a serial device cannot be used by this user now, and what to do about it: the facts
// platform/port_facts gathers, judged as a serial program must (a second reader takes bytes
// meant for us even when the open succeeds, a login prompt or ModemManager is named for
// what it is, the logger service is named as this system's own), in one line and in
// commands to run.

#include <string>
#include <vector>

#include "platform/port_facts.h"

// The logger service's process name: it owns the port while it runs.
inline constexpr const char* LOGGER_SERVICE_PROGRAM = "vt310d";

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

// The facts with their meaning. Of the holders, only those that matter stay: none for a
// device that is missing, no terminal or no port; for a port refused with no one else
// holding it, this process (it holds the port under another name).
struct PortDiagnosis : PortFacts {
    bool can_open = false;  // the open test passed (the port may still be shared: see cause)
    PortCause cause = PortCause::NONE;
    std::string getty_unit;  // GETTY: e.g. serial-getty@ttyS0.service
    // A warning for a port that opens: ModemManager runs and may probe this USB device.
    bool modem_manager_may_probe = false;
};

// Diagnoses one device. `holders` is read once for many devices; `tags` is udev's view.
PortDiagnosis diagnose_port(const std::string& device, const PortHolders& holders, const DeviceTags& tags = {},
                            const DiagnosisPlaces& places = {});
// The same for one device, reading the processes itself.
PortDiagnosis diagnose_port(const std::string& device, const DiagnosisPlaces& places = {});

// One line naming the cause, e.g. "held by gpsd (pid 812)", or "can open".
std::string port_cause_text(const PortDiagnosis& diagnosis);
// What to do about it: lines of commands and advice (empty when nothing is to be done).
std::string port_remedy_text(const PortDiagnosis& diagnosis);

// The logger service among the processes that hold the port; none when it is not one of them.
const PortHolder* port_logger_service(const PortDiagnosis& diagnosis);

// Why a port cannot be used, as one line, and what to do about it, for people: the
// diagnosis's own words, except that the logger service is named as this system's own.
std::string port_refusal_text(const PortDiagnosis& diagnosis);
std::string port_refusal_remedy(const PortDiagnosis& diagnosis);
