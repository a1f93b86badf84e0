#include "link/ports.h"

#include "state/message_boxes.h"

SerialPort open_port(std::int32_t number) {
    SerialPort port;
    port.open(port_device_path(number));
    return port;
}

bool probe_port(WindowHandle owner, std::int32_t number) {
    if (open_port(number).is_open()) return true;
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
    return device.empty() ? name : name + " (" + device + ")";
}
