#include "tools/vt310d/port_check.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/serial_port.h"

PortCheck check_port(const std::string& device) {
    PortCheck check;
    SerialPort port;
    if (port.open(device)) return check;
    struct stat status {};
    if (device.empty() || ::stat(device.c_str(), &status) != 0) {
        check.outcome = PortCheck::Outcome::MISSING;
        return check;
    }
    check.outcome = PortCheck::Outcome::REFUSED;
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        check.reason = std::strerror(error);
        if (error == EACCES || error == EPERM)
            check.remedy =
                "Add the user to the group that owns the port and log in again:\n"
                "    sudo usermod -aG dialout $USER";
        return check;
    }
    if (!::isatty(fd)) {
        check.reason = "not a serial device";
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        check.reason = "held by another program";
        check.remedy = "End the program that holds it (fuser -v " + device + " names it).";
    } else {
        check.reason = "the port cannot be set to 9600 8N1";
    }
    ::close(fd);
    return check;
}
