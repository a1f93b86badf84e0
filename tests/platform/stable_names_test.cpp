// Stable names: a folder of links read as name <-> device, with links that lead nowhere,
// links to links, and names that must not reach outside the folder.
#include "platform/stable_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/scoped_locale.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// A folder of fake devices (regular files do: only the links are read) and a by-id folder.
struct ById {
    // Members initialise in declaration order, so root exists before devices and by_id are built
    // from it.
    TempFolder root;
    std::string devices = root.file("dev");
    std::string by_id = root.file("by-id");
    // Both folders must exist before devices are written and links are made.
    ById() {
        fs::create_directories(devices);
        fs::create_directories(by_id);
    }
    // The full path is returned so that a link can point at it absolutely.
    std::string device(const std::string& name) {
        const std::string path = devices + "/" + name;
        std::ofstream(path).put('\0');
        return path;
    }
    void link(const std::string& name, const std::string& target) {
        // create_symlink fails on an existing name, so the old link is removed first; this lets a
        // test relink a name the way a replug would.
        fs::remove(by_id + "/" + name);
        fs::create_symlink(target, by_id + "/" + name);
    }
};

TEST(StableNames, ListsEveryLinkThatLeadsToADeviceByName) {
    ById f;
    const std::string usb0 = f.device("ttyUSB0"), usb1 = f.device("ttyUSB1");
    f.link("usb-B_adapter-if00-port0", usb0);
    // A relative target is resolved from the by-id folder, so ../dev reaches the devices folder.
    f.link("usb-A_adapter-if00-port0", "../dev/ttyUSB1");  // udev makes relative links
    // ttyUSB7 was never created, so this link dangles.
    f.link("usb-C_pulled-if00-port0", f.devices + "/ttyUSB7");

    const std::vector<StableName> names = list_stable_names(f.by_id);
    // Results come sorted by name: A is listed before B although B was linked first.
    ASSERT_EQ(names.size(), 2u) << "a link that leads nowhere is no device";
    EXPECT_EQ(names[0].name, "usb-A_adapter-if00-port0");
    // The device is reported as its canonical path.
    EXPECT_EQ(names[0].device, fs::canonical(usb1).string());
    EXPECT_EQ(names[1].name, "usb-B_adapter-if00-port0");
    EXPECT_EQ(names[1].device, fs::canonical(usb0).string());

    // A missing folder gives an empty list rather than an error.
    EXPECT_TRUE(list_stable_names(f.root.file("none")).empty()) << "no folder: no adapters";
}

TEST(StableNames, LooksUpBothWaysThroughAnyLinkToTheDevice) {
    ById f;
    const std::string usb0 = f.device("ttyUSB0"), usb1 = f.device("ttyUSB1");
    f.link("usb-X-if00-port0", usb0);
    // A port link of the user's (a COM link) leading to the device through another link.
    const std::string com = f.root.file("COM3");
    // The chain COM3, then the by-id link, then the device must be followed to its end before the
    // name is matched.
    fs::create_symlink(f.by_id + "/usb-X-if00-port0", com);

    EXPECT_EQ(stable_name_of(usb0, f.by_id), "usb-X-if00-port0");
    EXPECT_EQ(stable_name_of(com, f.by_id), "usb-X-if00-port0");
    EXPECT_EQ(stable_name_of(usb1, f.by_id), "") << "a device without a name";
    EXPECT_EQ(stable_name_of(f.devices + "/ttyUSB9", f.by_id), "") << "a device that is gone";

    EXPECT_EQ(device_of_stable_name("usb-X-if00-port0", f.by_id), fs::canonical(usb0).string());
    // Lookups read the link again at each call, so the new target shows at once.
    f.link("usb-X-if00-port0", usb1);  // replugged: the same name, another node
    EXPECT_EQ(device_of_stable_name("usb-X-if00-port0", f.by_id), fs::canonical(usb1).string());
    EXPECT_EQ(stable_name_of(usb0, f.by_id), "");
    // With the device gone, the name's link dangles.
    fs::remove(usb1);
    EXPECT_EQ(device_of_stable_name("usb-X-if00-port0", f.by_id), "") << "pulled: the name leads nowhere";
}

TEST(StableNames, ANameNeverReachesOutsideTheFolder) {
    ById f;
    const std::string usb0 = f.device("ttyUSB0");
    // Each of these yields "", even "../dev/ttyUSB0", which names a real file.
    for (const std::string name : {"", ".", "..", "../dev/ttyUSB0", "a/b"})
        EXPECT_EQ(device_of_stable_name(name, f.by_id), "") << '"' << name << '"';
}

TEST(StableNames, TheFolderComesFromTheEnvironment) {
    {
        ScopedVariable env("VT310_SERIAL_BY_ID", "/tmp/elsewhere");
        EXPECT_EQ(stable_names_folder(), "/tmp/elsewhere");
    }
    // An empty variable counts as unset and falls back to /dev/serial/by-id.
    ScopedVariable env("VT310_SERIAL_BY_ID", "");
    EXPECT_EQ(stable_names_folder(), "/dev/serial/by-id");
}

TEST(StableNames, TheModelIsTheNameWithoutBusAndInterface) {
    const struct {
        const char* name;
        const char* model;
    } cases[] = {
        {"usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "FTDI FT232R USB UART A50285BI"},
        {"usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0", "Prolific Technology Inc. USB-Serial Controller"},
        {"usb-1a86_USB2.0-Ser_-if00-port0", "1a86 USB2.0-Ser"},
        {"usb-Arduino_Uno_123-if00", "Arduino Uno 123"},
        {"odd-name", "odd-name"},
        {"usb--if00", "usb--if00"},
    };
    // As the cases show, the leading "usb-" and the trailing interface part with any port suffix
    // are dropped, underscores become spaces, and a trailing underscore goes; a name without that
    // shape, or with an empty model, is returned unchanged.
    for (const auto& c : cases) EXPECT_EQ(stable_name_model(c.name), c.model) << c.name;
}

}  // namespace
