#include "link/ports.h"

#include <cerrno>
#include <cstdio>

#include "platform/stable_names.h"
#include "state/message_boxes.h"

SerialPort open_port(std::int32_t number) {
    SerialPort port;
    port.open(port_device_path(number));
    return port;
}

bool probe_port(WindowHandle owner, std::int32_t number) {
    errno = 0;
    if (open_port(number).is_open()) return true;
    // The box says "in use" whatever the cause; a user who may not open the device learns
    // the usual remedy here.
    if (errno == EACCES || errno == EPERM)
        std::fprintf(stderr,
                     "vt310: no permission to open %s (COM%d). Serial ports belong to the dialout group:\n"
                     "    sudo adduser \"$USER\" dialout\nthen log in again.\n",
                     port_device_path(number).c_str(), static_cast<int>(number));
    program_message_box(owner, "Wybrany port szeregowy jest już zajęty.", MB_OK | MB_ICONWARNING);
    return false;
}

// The scan runs without the state lock: it opens up to a thousand devices, and the
// communication thread must not wait on that.
std::vector<std::int32_t> list_ports(std::int32_t current) {
    std::vector<std::int32_t> ports;
    for (std::int32_t n = 1; n <= PORT_LIST_LAST; ++n) {
        if (n == current) continue;
        const std::string device = port_device_path(n);
        if (device.empty()) continue;
        SerialPort port;
        if (port.open(device, SerialPort::Access::READ_ONLY_UNCONFIGURED)) ports.push_back(n);
    }
    return ports;
}

std::string port_display_name(std::int32_t number) {
    const std::string name = "COM" + std::to_string(number);
    const std::string device = port_device_path(number);
    if (device.empty()) return name;
    // The adapter's own name tells two adapters apart where their device names say nothing.
    const std::string stable = stable_name_of(device);
    return name + " (" + device + (stable.empty() ? "" : ", " + stable_name_model(stable)) + ")";
}
