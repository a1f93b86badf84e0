/*
 * Finds the device a remembered instrument's stable name now leads to, and updates what is
 * remembered after each identification. It also records a node's device number, inode and change
 * time, so that a node made again at the same path compares unequal.
 */
#include "link/following.h"

#include <sys/stat.h>

#include "platform/port_facts.h"
#include "platform/stable_names.h"

std::string followed_device(const RememberedInstrument& remembered, std::int32_t port_number,
                            const std::string& configured) {
    // Only the port on which the instrument was identified follows its name; any other port gets
    // nothing to try.
    if (remembered.empty() || remembered.port_number != port_number) return {};
    const std::string device = device_of_stable_name(remembered.stable_name);
    // A name that leads nowhere, or to the same device the configured path resolves to, adds
    // nothing beyond the port's own device.
    if (device.empty() || device == resolved_device(configured)) return {};
    return device;
}

RememberedInstrument remembered_after(const RememberedInstrument& before, std::int32_t port_number,
                                      const std::string& device, std::uint32_t serial_number) {
    const std::string name = stable_name_of(device);
    if (!name.empty()) return {serial_number, port_number, name};
    // The port's instrument is no longer where the name led: following the name would take a
    // stranger's device for it.
    if (before.port_number == port_number) return {};
    return before;
}

DeviceNode device_node(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return {};
    // The change time is folded into one nanosecond count, so a replugged node differs even when
    // its rdev and inode repeat.
    return {path, static_cast<std::uint64_t>(info.st_rdev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec};
}

std::string shown_device(const std::string& path) {
    // A path that resolves gives the device it resolves to; otherwise the links are followed as
    // far as they go, and the end is shown even though it is gone.
    if (std::string real = resolved_device(path); !real.empty()) return real;
    return follow_links(path);
}
