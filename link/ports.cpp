#include "link/ports.h"

#include "platform/stable_names.h"

SerialPort open_port(std::int32_t number) {
    SerialPort port;
    port.open(port_device_path(number));
    return port;
}

bool test_port(std::int32_t number, std::string& refusal) {
    refusal.clear();
    if (open_port(number).is_open()) return true;
    if (const std::string device = port_device_path(number); !device.empty()) {
        const PortDiagnosis d = diagnose_port(device);
        // Opened by the diagnosis a moment later: the line itself refused its settings.
        const std::string cause = d.cause == PortCause::NONE ? "the device opened, but not as a serial line"
                                                             : port_refusal_text(d);
        refusal = "COM" + std::to_string(number) + " (" + device + "): " + cause + "\n" + port_refusal_remedy(d);
    }
    return false;
}

std::optional<PortHolder> port_logger(std::int32_t number) {
    if (open_port(number).is_open()) return std::nullopt;
    const std::string device = port_device_path(number);
    if (device.empty()) return std::nullopt;
    const PortDiagnosis d = diagnose_port(device);
    if (const PortHolder* logger = port_logger_service(d)) return *logger;
    return std::nullopt;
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
