// vt310-ports: the port doctor. Lists every serial port the VT-310 program would consider,
// with its COM number, device, stable name and USB adapter, and says whether this user can
// open it now, or why not and what to do. With --probe it asks each free port for the
// instrument's serial number.
//   vt310-ports [--probe] [--all] [PORT...]
// Exit codes: 0 every port listed can be opened and has nothing to report, 1 a port cannot be
// used or has a cause to report (or none was found), 2 bad usage, 3 --probe found no instrument.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "link/command_protocol.h"
#include "link/port_diagnosis.h"
#include "link/ports.h"
#include "platform/serial_port.h"
#include "platform/stable_names.h"
#include "platform/udev_devices.h"
#include "state/program_start.h"

namespace {
// These are the exit codes described in USAGE; when probing, 3 is returned ahead of 1.
constexpr int EXIT_USABLE = 0;
constexpr int EXIT_UNUSABLE = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_NO_INSTRUMENT = 3;

// COM1..COM96 have devices of their own; higher numbers exist only as links.
constexpr std::int32_t LAST_MAPPED_PORT = 96;

constexpr const char* USAGE =
    "usage: vt310-ports [--probe] [--all] [PORT...]\n"
    "       vt310-ports --help | --version\n"
    "\n"
    "Lists the serial ports the VT-310 program would consider: COM1..COM96 whose devices\n"
    "exist (/dev/ttyS0..31, /dev/ttyUSB0..31, /dev/ttyACM0..31), every link COMn in\n"
    "$VT310_PORTS (default ~/.config/vt310/ports), and serial devices no COM number reaches.\n"
    "For each: the COM number, the device, its stable name (/dev/serial/by-id), the USB\n"
    "adapter's vendor, model and serial number, and whether this user can open it now; when\n"
    "not, the cause (no permission, held by a process, a login prompt, ModemManager, a lock\n"
    "file, no device) and what to do. Nothing is written to any port unless --probe is given.\n"
    "  PORT     only these ports: COMn, n, or a device path\n"
    "  --probe  ask each free port for the instrument's serial number (9600 8N1, as the\n"
    "           program does) and say which port has which instrument\n"
    "  --all    also list serial nodes with no port behind them\n"
    "\n"
    "exit codes: 0 every port listed can be opened and has nothing to report,\n"
    "            1 a port cannot be used or has a cause to report, or none was found,\n"
    "            2 bad usage, 3 --probe found no instrument\n";

// Prints the reason followed by the full usage to stderr and returns 2, so callers can return its
// value straight from main.
int usage_error(const std::string& why) {
    std::fprintf(stderr, "vt310-ports: %s\n%s", why.c_str(), USAGE);
    return EXIT_USAGE;
}

// One row of the report. The diagnosis, USB facts and stable name are filled in by main after the
// list is built, and instrument is filled only by the probe.
struct Port {
    std::int32_t number = 0;  // 0: no COM number reaches it
    std::string device;       // what the program opens: the link, or the device node
    PortDiagnosis diagnosis;
    UdevFacts udev;
    std::string stable_name;
    std::string instrument;   // --probe: what answered
};

// Ports with number 0 show "-" in the first column.
std::string label(const Port& p) { return p.number > 0 ? "COM" + std::to_string(p.number) : "-"; }

// Accepts "COM7", "com7" or "7" and gives 7. "COM" alone, or mixed case such as "Com7", keeps its
// letters and fails to parse. The whole remainder must be digits within 1..PORT_LIST_LAST,
// otherwise there is no value.
std::optional<std::int32_t> port_number(const std::string& arg) {
    std::string_view digits = arg;
    if (digits.size() > 3 && (digits.substr(0, 3) == "COM" || digits.substr(0, 3) == "com")) digits.remove_prefix(3);
    std::int32_t n = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (error != std::errc() || end != digits.data() + digits.size() || n < 1 || n > PORT_LIST_LAST) return {};
    return n;
}

// With as_link, lstat succeeds for a link even when its target is gone, so a dangling COMn link
// still counts as present; stat follows links instead.
bool exists(const std::string& path, bool as_link) {
    struct stat info {};
    return (as_link ? lstat(path.c_str(), &info) : stat(path.c_str(), &info)) == 0;
}


// The ports the program would consider, in COM order, then the serial devices that no COM
// number reaches (an adapter beyond ttyUSB31, say).
std::vector<Port> every_port(const UdevDevices& udev) {
    // A set keeps the numbers sorted and drops the duplicate when a COM number has both a device
    // and a link.
    std::set<std::int32_t> numbers;
    for (std::int32_t n = 1; n <= LAST_MAPPED_PORT; ++n)
        if (exists(port_device_path(n), true)) numbers.insert(n);
    // The error_code overload makes a missing or unreadable links folder yield no entries instead
    // of throwing.
    std::error_code error;
    // Only entries whose names begin with uppercase "COM" count, since port_number alone would
    // also accept "com5" or a bare "5".
    for (const auto& entry : std::filesystem::directory_iterator(port_links_folder(), error))
        if (const auto n = port_number(entry.path().filename().string());
            n && entry.path().filename().string().rfind("COM", 0) == 0)
            numbers.insert(*n);
    std::vector<Port> ports;
    std::set<std::string> reached;
    for (const std::int32_t n : numbers) {
        Port p;
        p.number = n;
        p.device = port_device_path(n);
        // Records the resolved target of every numbered port, so that a serial node already behind
        // a COM number is not listed twice.
        reached.insert(follow_links(p.device));
        ports.push_back(std::move(p));
    }
    for (const std::string& node : udev.serial_nodes())
        if (!reached.count(follow_links(node))) {
            // Nodes that no COM number resolves to are added with number 0, after all the numbered
            // ports.
            Port p;
            p.device = node;
            ports.push_back(std::move(p));
        }
    return ports;
}

std::string usb_line(const UdevFacts& u) {
    // Unknown facts, or none of vendor, model and serial, give an empty line, and print_port then
    // omits the USB row. For example, vendor "V", model "M", serial "S", ids 1234 and 5678 and
    // driver "d" give "V M, serial S (1234:5678, driver d)".
    if (!u.known || (u.vendor.empty() && u.model.empty() && u.serial.empty())) return {};
    std::string line = u.vendor;
    if (!u.model.empty()) line += (line.empty() ? "" : " ") + u.model;
    if (!u.serial.empty()) line += ", serial " + u.serial;
    std::string ids;
    // If only one id is known, the other side of the colon stays empty, as in "1234:".
    if (!u.vendor_id.empty() || !u.model_id.empty()) ids = u.vendor_id + ":" + u.model_id;
    if (!u.driver.empty()) ids += (ids.empty() ? "driver " : ", driver ") + u.driver;
    if (!ids.empty()) line += " (" + ids + ")";
    return line;
}

void print_indented(const std::string& text, const char* indent) {
    // Prints each line of text behind the indent. A final newline adds no empty line, and an empty
    // text prints nothing.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::printf("%s%.*s\n", indent, static_cast<int>(end - start), text.c_str() + start);
        start = end + 1;
    }
}

void print_port(const Port& p) {
    const PortDiagnosis& d = p.diagnosis;
    std::string head = p.device;
    // Shows the resolved node beside the device when they differ, such as a COMn link and the tty
    // it points to.
    if (!d.node.empty() && d.node != p.device) head += " -> " + d.node;
    // %-6s pads the label to six columns, and the rows below are indented by seven spaces to line
    // up under the device.
    std::printf("%-6s %s\n", label(p).c_str(), head.c_str());
    if (!p.stable_name.empty()) std::printf("       stable name: %s\n", p.stable_name.c_str());
    if (const std::string usb = usb_line(p.udev); !usb.empty()) std::printf("       USB: %s\n", usb.c_str());
    // Lists the processes holding the other end of a pseudo-terminal, each with its pid.
    for (const PortHolder& h : d.far_end)
        std::printf("       pseudo-terminal of %s (pid %d)\n", h.name.c_str(), static_cast<int>(h.pid));
    // The cause text is always printed, followed by the remedy indented two spaces further.
    std::printf("       %s\n", port_refusal_text(d).c_str());
    print_indented(port_refusal_remedy(d), "         ");
}

// The program's own identification: the serial number's two words and the identification
// text. Empty when nothing answered as the instrument does.
std::string identify(const std::string& device) {
    SerialPort port;
    if (!port.open(device)) return {};
    std::uint32_t serial_number = 0;
    // A failed read and a serial number of 0 both mean no instrument, and in either case the
    // identification is not asked for.
    if (!read_serial_number(port, serial_number) || serial_number == 0) return {};
    std::string text = "VT-310 " + std::to_string(serial_number);
    // The identification is optional; when it cannot be read, the text stays "VT-310 N".
    if (std::string id; read_identification(port, id)) text += ", " + identification_text(id);
    return text;
}
}  // namespace

int main(int argc, char** argv) {
    start_program("vt310-ports");
    bool probe = false, all = false;
    std::vector<std::string> only;
    // Arguments are handled in order, so --help or --version returns at once only if no earlier
    // argument was rejected.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(USAGE, stdout);
            return EXIT_USABLE;
        }
        if (arg == "--version") {
            std::printf("vt310-ports %s\n", VT310_VERSION);
            return EXIT_USABLE;
        }
        if (arg == "--probe") probe = true;
        else if (arg == "--all") all = true;
        else if (arg.rfind("-", 0) == 0) return usage_error("unknown option " + arg);
        else if (arg.rfind("/", 0) == 0 || port_number(arg)) only.push_back(arg);
        else return usage_error("not a port: " + arg + " (COMn, n, or a device path)");
    }

    const UdevDevices udev;
    std::vector<Port> ports;
    // Without named ports every port is listed. Named ports are kept in the order given, and
    // duplicates are not removed.
    if (only.empty()) {
        ports = every_port(udev);
    } else {
        for (const std::string& arg : only) {
            Port p;
            if (const auto n = port_number(arg)) {
                p.number = *n;
                p.device = port_device_path(*n);
                // A COM number whose device path is empty stops the whole run with exit 1 before
                // anything is diagnosed.
                if (p.device.empty()) {
                    std::fprintf(stderr, "vt310-ports: COM%d names no device (no link in %s)\n", *n,
                                 port_links_folder().c_str());
                    return EXIT_UNUSABLE;
                }
            } else {
                p.device = arg;
            }
            ports.push_back(std::move(p));
        }
    }

    // One look at every process's open files serves every port.
    const PortHolders holders;
    const std::string by_id = stable_names_folder();
    // The stable names are read once and matched against each port's resolved node.
    std::vector<StableName> stable_names = list_stable_names(by_id);
    std::size_t without_hardware = 0;
    std::vector<Port> shown;
    for (Port& p : ports) {
        p.udev = udev.facts(p.device);
        p.diagnosis = diagnose_port(p.device, holders, device_tags(p.udev));
        // A /dev node with no hardware is hidden only when listing everything without --all; named
        // ports and paths outside /dev are always shown. Hidden ports are only counted and skip
        // the stable-name lookup.
        if (p.diagnosis.cause == PortCause::NO_HARDWARE && !all && only.empty() && p.device.rfind("/dev/", 0) == 0) {
            ++without_hardware;
            continue;
        }
        for (const StableName& s : stable_names)
            if (s.device == p.diagnosis.node) p.stable_name = s.name;
        shown.push_back(std::move(p));
    }

    // This is reached both when nothing exists and when every port was hidden; the hint about
    // --all appears only in the second case.
    if (shown.empty()) {
        std::fprintf(stderr, "vt310-ports: no serial port found%s\n",
                     without_hardware ? " (serial nodes without a port behind them: --all lists them)" : "");
        return EXIT_UNUSABLE;
    }
    bool every_usable = true;
    for (const Port& p : shown) {
        print_port(p);
        // A single port with any cause makes the run exit 1, unless the probe returns 3 first.
        every_usable = every_usable && p.diagnosis.cause == PortCause::NONE;
    }
    if (without_hardware)
        std::printf("(%zu serial nodes with no port behind them left out; --all lists them)\n", without_hardware);

    if (probe) {
        // Each port waits for its own answers, so they are asked side by side.
        std::vector<std::thread> askers;
        // Only ports with no cause are probed. Each thread writes only its own Port's instrument
        // field, and shown is not resized while they run, so the captured references stay valid;
        // the joins wait for every thread before the results are read.
        for (Port& p : shown)
            if (p.diagnosis.cause == PortCause::NONE)
                askers.emplace_back([&p] { p.instrument = identify(p.device); });
        for (std::thread& t : askers) t.join();
        std::printf("\nprobe:\n");
        bool found = false;
        for (const Port& p : shown) {
            // Uses the same filter as the threads, so every probed port gets one line and no other
            // port does.
            if (p.diagnosis.cause != PortCause::NONE) continue;
            std::printf("%-6s %s: %s\n", label(p).c_str(), p.device.c_str(),
                        p.instrument.empty() ? "no instrument answered" : p.instrument.c_str());
            found = found || !p.instrument.empty();
        }
        // This is also returned when no port was free to probe.
        if (!found) return EXIT_NO_INSTRUMENT;
    }
    return every_usable ? EXIT_USABLE : EXIT_UNUSABLE;
}
