// udev's facts of USB serial adapters, from fake devices: the program runs inside
// umockdev-run with adapters.umockdev (an FTDI adapter, a CDC-ACM board that ModemManager is
// told to leave alone, two bare ttyUSB devices and a built-in ttyS port).
#include "platform/udev_devices.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/named_process.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/temp_folder.h"

namespace {
TEST(UdevDevices, TellsWhatEachAdapterIs) {
    const UdevDevices udev;
    struct Case {
        const char* device;
        UdevFacts facts;
    };
    const Case cases[] = {
        {"/dev/ttyUSB0",
         {true, "ttyUSB0", "FTDI", "FT232R_USB_UART", "A50285BI", "0403", "6001", "ftdi_sio", true, false}},
        // No ID_USB_DRIVER: the driver is the interface's above the tty.
        {"/dev/ttyACM0",
         {true, "ttyACM0", "Arduino__www.arduino.cc_", "0043", "75830333238351806212", "2341", "0043", "cdc_acm", true,
          true}},
        {"/dev/ttyS1", {true, "ttyS1", "", "", "", "", "", "", false, false}},
        {"/dev/ttyUSB7", {false, "ttyUSB7", "", "", "", "", "", "", false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        const UdevFacts f = udev.facts(c.device);
        EXPECT_EQ(f.known, c.facts.known);
        EXPECT_EQ(f.sysname, c.facts.sysname);
        EXPECT_EQ(f.vendor, c.facts.vendor);
        EXPECT_EQ(f.model, c.facts.model);
        EXPECT_EQ(f.serial, c.facts.serial);
        EXPECT_EQ(f.vendor_id, c.facts.vendor_id);
        EXPECT_EQ(f.model_id, c.facts.model_id);
        EXPECT_EQ(f.driver, c.facts.driver);
        EXPECT_EQ(f.usb, c.facts.usb);
        EXPECT_EQ(f.modem_manager_ignores, c.facts.modem_manager_ignores);
    }
    // A port link and a stable name lead to the same adapter.
    TempFolder folder;
    std::filesystem::create_directory(folder.file("by-id"));
    std::filesystem::create_symlink("../../../dev/ttyUSB0", folder.file("by-id/usb-FTDI"));
    std::filesystem::create_symlink(folder.file("by-id/usb-FTDI"), folder.file("COM3"));
    EXPECT_EQ(udev.facts(folder.file("COM3")).serial, "A50285BI");
    EXPECT_FALSE(udev.facts("/dev/pts/0").known);
}

TEST(UdevDevices, ListsSerialDevicesInTheOrderOfTheirComNumbers) {
    const std::vector<std::string> expected = {"/dev/ttyS1", "/dev/ttyUSB0", "/dev/ttyUSB2", "/dev/ttyUSB10",
                                               "/dev/ttyACM0"};
    EXPECT_EQ(UdevDevices().serial_nodes(), expected);
}

// The tool shows the adapter, and warns of a ModemManager that may probe the FTDI adapter but
// not of the board that is tagged to be left alone.
TEST(UdevDevices, ThePortDoctorNamesTheAdapterAndTheModemManagerRule) {
    TempFolder scratch, links;
    ScopedVariable ports("VT310_PORTS", links.path().c_str());
    ScopedVariable by_id("VT310_SERIAL_BY_ID", scratch.file("no-by-id").c_str());
    NamedProcess modem_manager(scratch.path(), "ModemManager", "/usr/bin/sleep", {"600"});
    ASSERT_TRUE(modem_manager.wait_named());

    const std::string out = scratch.file("output");
    const pid_t pid = spawn_process({VT310_PORTS_TOOL, "COM33", "COM65"}, out);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::stringstream text;
    text << std::ifstream(out).rdbuf();
    const std::string output = text.str();
    const std::size_t acm = output.find("COM65");
    ASSERT_NE(acm, std::string::npos) << output;
    const std::string usb_block = output.substr(0, acm), acm_block = output.substr(acm);
    EXPECT_NE(usb_block.find("USB: FTDI FT232R_USB_UART, serial A50285BI (0403:6001, driver ftdi_sio)"),
              std::string::npos)
        << output;
    EXPECT_NE(usb_block.find("ModemManager may probe it"), std::string::npos) << output;
    EXPECT_NE(usb_block.find("ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"6001\", ENV{ID_MM_DEVICE_IGNORE}=\"1\""),
              std::string::npos)
        << output;
    EXPECT_NE(acm_block.find("driver cdc_acm"), std::string::npos) << output;
    EXPECT_EQ(acm_block.find("ModemManager"), std::string::npos) << output;
}
}  // namespace
