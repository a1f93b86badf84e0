/*
 * Asks udev about tty devices through one context held for the object's life. facts resolves a
 * name or link to its /dev node, then reads that tty's udev properties and the nearest parent
 * driver. serial_nodes lists the ttyS, ttyUSB and ttyACM nodes sorted by kind and number. Each
 * call releases the devices it obtains. A failed udev_new leaves every answer empty.
 */
#include "platform/udev_devices.h"

#include <libudev.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <tuple>

namespace {
std::string property(udev_device* device, const char* name) {
    const char* value = udev_device_get_property_value(device, name);
    return value ? value : "";
}

// In the order of the COM numbers that reach them (ttyS, then ttyUSB, then ttyACM), and
// ttyUSB10 after ttyUSB9.
std::tuple<int, long, std::string> sort_key(const std::string& node) {
    // digits ends as the index where the trailing digits begin: /dev/ttyUSB10 gives kind
    // /dev/ttyUSB and number 10, so it sorts after ttyUSB9 rather than by text.
    std::size_t digits = node.size();
    while (digits > 0 && node[digits - 1] >= '0' && node[digits - 1] <= '9') --digits;
    const long number = digits < node.size() ? std::strtol(node.c_str() + digits, nullptr, 10) : -1;
    const std::string kind = node.substr(0, digits);
    // Any other kind ranks 2 with ttyACM. A node without digits gets number -1 and sorts first in
    // its rank, and the whole node breaks ties.
    const int rank = kind == "/dev/ttyS" ? 0 : kind == "/dev/ttyUSB" ? 1 : 2;
    return {rank, number, node};
}
}  // namespace

UdevDevices::UdevDevices() : udev_(udev_new()) {}

UdevDevices::~UdevDevices() {
    if (udev_) udev_unref(udev_);
}

UdevFacts UdevDevices::facts(const std::string& device) const {
    UdevFacts facts;
    if (!udev_) return facts;
    const std::string node = follow_links(device);
    // Only a node directly under /dev/ has a tty sysname; anything else stays unknown, with an
    // empty sysname.
    if (node.rfind("/dev/", 0) != 0) return facts;
    facts.sysname = node.substr(5);
    if (facts.sysname.find('/') != std::string::npos) return facts;  // /dev/pts/N and the like
    udev_device* tty = udev_device_new_from_subsystem_sysname(udev_, "tty", facts.sysname.c_str());
    if (!tty) return facts;
    facts.known = true;
    facts.vendor = property(tty, "ID_VENDOR");
    facts.model = property(tty, "ID_MODEL");
    facts.serial = property(tty, "ID_SERIAL_SHORT");
    facts.vendor_id = property(tty, "ID_VENDOR_ID");
    facts.model_id = property(tty, "ID_MODEL_ID");
    facts.driver = property(tty, "ID_USB_DRIVER");
    facts.usb = property(tty, "ID_BUS") == "usb";
    const std::string ignore = property(tty, "ID_MM_DEVICE_IGNORE");
    // Any value but empty or "0" counts as set.
    facts.modem_manager_ignores = !ignore.empty() && ignore != "0";
    // The tty itself has no driver; the port or interface above it does (ftdi_sio, cdc_acm).
    for (udev_device* parent = udev_device_get_parent(tty); facts.driver.empty() && parent;
         parent = udev_device_get_parent(parent))
        if (const char* driver = udev_device_get_driver(parent)) facts.driver = driver;
    udev_device_unref(tty);
    return facts;
}

std::vector<std::string> UdevDevices::serial_nodes() const {
    std::vector<std::string> nodes;
    if (!udev_) return nodes;
    udev_enumerate* scan = udev_enumerate_new(udev_);
    if (!scan) return nodes;
    udev_enumerate_add_match_subsystem(scan, "tty");
    // Several sysname matches widen the scan as alternatives, all within the tty subsystem.
    for (const char* pattern : {"ttyS[0-9]*", "ttyUSB[0-9]*", "ttyACM[0-9]*"})
        udev_enumerate_add_match_sysname(scan, pattern);
    udev_enumerate_scan_devices(scan);
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(scan)) {
        udev_device* device = udev_device_new_from_syspath(udev_, udev_list_entry_get_name(entry));
        if (!device) continue;
        if (const char* node = udev_device_get_devnode(device)) nodes.emplace_back(node);
        udev_device_unref(device);
    }
    udev_enumerate_unref(scan);
    // sort_key is computed anew for each comparison; the scan's own order is not kept.
    std::sort(nodes.begin(), nodes.end(),
              [](const std::string& a, const std::string& b) { return sort_key(a) < sort_key(b); });
    return nodes;
}

DeviceTags device_tags(const UdevFacts& facts) {
    return {facts.usb, facts.modem_manager_ignores, facts.vendor_id, facts.model_id};
}
