#pragma once
// Finding the remembered instrument (AppState::remembered) again when its adapter came back
// as another device. Besides the port's own device, only the one the remembered stable name
// leads to is ever tried: a device that merely exists may be someone's modem or GPS receiver,
// and writing to it is not acceptable.

#include <cstdint>
#include <string>

#include "state/app_state.h"

// The device the remembered instrument's stable name leads to, when that instrument was
// identified on `port_number` and the name now leads to another device than `configured`
// (the port's device, or a link to it; missing or not); empty otherwise.
std::string followed_device(const RememberedInstrument& remembered, std::int32_t port_number,
                            const std::string& configured);

// What is remembered after the instrument `serial_number` was identified on port
// `port_number`, whose device is `device`: that instrument with the device's stable name, or
// nothing for that port when the device has none. What another port remembers stays.
RememberedInstrument remembered_after(const RememberedInstrument& before, std::int32_t port_number,
                                      const std::string& device, std::uint32_t serial_number);

// One device node as it is now. The same path made again (an adapter pulled and plugged in
// again) is another node, so a device refused once is tried again after a replug.
struct DeviceNode {
    std::string path;
    std::uint64_t rdev = 0, inode = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const DeviceNode&) const = default;
};
// An empty path when `path` names no node.
DeviceNode device_node(const std::string& path);

// A device as a person knows it: where a link leads, or, when it leads nowhere (a pulled
// adapter's node is gone), the device that went away; otherwise the path itself.
std::string shown_device(const std::string& path);
