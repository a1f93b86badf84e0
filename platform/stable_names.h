#pragma once
// Stable names of serial devices: the entries of a folder of symbolic links (the system's
// /dev/serial/by-id), each named after the adapter that carries it and leading to whatever
// device node the adapter got this time. A name stays when the node changes (ttyUSB0 after one
// boot, ttyUSB1 after the next), so a device is found again by its name. Reading the folder is
// one readdir and a realpath per entry: cheap enough for every connection attempt.

#include <string>
#include <vector>

// The program's stable names variable (program_places) when set and not empty (tests give a
// folder of their own), else
// /dev/serial/by-id. Read from the environment at each call.
std::string stable_names_folder();

struct StableName {
    std::string name;    // the entry's name, e.g. usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0
    std::string device;  // where the link leads, resolved: e.g. /dev/ttyUSB0
};

// Every entry of `folder` that leads to an existing device, sorted by name. An entry whose
// target is gone (an adapter pulled a moment ago) is left out; a missing folder (no adapter
// plugged in, or no udev) is an empty list.
std::vector<StableName> list_stable_names(const std::string& folder = stable_names_folder());

// The stable name that leads to `device` (any path to it: a link to the device is resolved
// first); empty when no entry does, or when `device` does not exist.
std::string stable_name_of(const std::string& device, const std::string& folder = stable_names_folder());

// The device a stable name leads to now, resolved; empty when the entry is missing, leads
// nowhere, or `name` is not a plain entry name (no '/', not "." or "..").
std::string device_of_stable_name(const std::string& name, const std::string& folder = stable_names_folder());

// Where a path leads after every link on the way (realpath); empty when it leads nowhere.
std::string resolved_device(const std::string& path);

// The part of a stable name a person recognises the adapter by: the bus prefix ("usb-",
// "pci-"), the interface and port suffixes ("-if00", "-port0") dropped and underscores read as
// spaces, so usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 reads "FTDI FT232R USB UART
// A50285BI". A name of another shape is given back as it is.
std::string stable_name_model(const std::string& name);
