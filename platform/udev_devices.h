#pragma once
// What udev knows of serial devices: a USB adapter's vendor, model and serial number, the
// driver, and whether ModemManager is told to leave it alone; and which serial devices exist.

#include <string>
#include <vector>

#include "platform/port_facts.h"

struct UdevFacts {
    bool known = false;     // udev knows the device (a pseudo-terminal is not among them)
    std::string sysname;    // ttyUSB0
    std::string vendor;     // ID_VENDOR, e.g. "FTDI"
    std::string model;      // ID_MODEL, e.g. "FT232R_USB_UART"
    std::string serial;     // ID_SERIAL_SHORT
    std::string vendor_id;  // ID_VENDOR_ID, e.g. "0403"
    std::string model_id;   // ID_MODEL_ID, e.g. "6001"
    std::string driver;     // ID_USB_DRIVER, else the nearest parent's driver, e.g. "ftdi_sio"
    bool usb = false;       // ID_BUS is usb
    bool modem_manager_ignores = false;  // ID_MM_DEVICE_IGNORE is set
};

// One udev context for many questions.
class UdevDevices {
public:
    UdevDevices();
    ~UdevDevices();
    UdevDevices(const UdevDevices&) = delete;
    UdevDevices& operator=(const UdevDevices&) = delete;

    // The facts of the terminal device `device` names (a link to it, too).
    UdevFacts facts(const std::string& device) const;
    // The device nodes of the tty devices named ttyS*, ttyUSB* and ttyACM*: the ttyS, then
    // the ttyUSB, then the ttyACM devices, each by number.
    std::vector<std::string> serial_nodes() const;

private:
    struct udev* udev_ = nullptr;
};

// The part of the facts the port diagnosis needs.
DeviceTags device_tags(const UdevFacts& facts);
