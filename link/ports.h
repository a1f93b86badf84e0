#pragma once
// Opening, testing and listing the serial ports by their COM numbers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/port_diagnosis.h"
#include "platform/serial_port.h"

struct AppState;

constexpr std::int32_t PORT_LIST_LAST = 1024;

// Opens COMn for the instrument: read and write, exclusive, 9600 8N1, raw. The returned
// port is closed when anything failed.
SerialPort open_port(std::int32_t number);

// True when COMn can be opened and configured; it is closed again at once. Otherwise false,
// with why and what to do about it in `refusal` ("COMn (device): cause", a line feed and the
// remedy's lines), empty when n names no device. The link tells no one: its caller does.
bool test_port(std::int32_t number, std::string& refusal);

// The logger service, when it holds COMn and so keeps the port from this program; none when
// the port opens, names no device, or is refused for another reason. The holder is read from
// the processes' open files, so a logger of another user (the system's service) is not seen.
std::optional<PortHolder> port_logger(std::int32_t number);

// The port numbers 1..1024, except `current` (the communication thread holds it), whose
// device can be opened now: free ports that exist.
std::vector<std::int32_t> list_ports(std::int32_t current);

// "COMn (device)" as the port dialog shows it, "COMn (device, adapter)" when the device has a
// stable name (the adapter: the model part of that name), or "COMn" when n names no device.
std::string port_display_name(std::int32_t number);
