/*
 * Tests the COM port layer through VT310_PORTS, which the fixture points at a temporary folder so
 * that a COMn link placed there names the device for port n. The ports are pseudo-terminals from
 * PtyPeer, so opening, holding, listing and line setup run against real terminal devices.
 * ScriptedMessageBoxes captures the warnings, and a NamedProcess helper holds a port as another
 * program would, so the tests can check the warning text, its details and what goes to stderr.
 */
#include "link/ports.h"
#include "settings/port_choice.h"
#include "state/app_state.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/named_process.h"
#include "tests/support/pty_peer.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/scripted_message_boxes.h"
#include "tests/support/temp_folder.h"

namespace {
// The name this process runs under; the probe's details name the holder this way, so the
// expectation matches whatever the test binary is called.
std::string own_name() {
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

class Ports : public ::testing::Test {
protected:
    // Set in the constructor so every port call in a test sees the links folder; the 1 overwrites
    // a value left by an earlier test.
    Ports() { setenv("VT310_PORTS", links.path().c_str(), 1); }
    void link(int n, const std::string& device) {
        std::filesystem::create_symlink(device, links.file("COM" + std::to_string(n)));
    }
    TempFolder links;
};

TEST_F(Ports, ComNumbersMapToDevicesUnlessALinkNamesOne) {
    // Without a link, 1-32 map to ttyS0-31, 33-64 to ttyUSB0-31 and 65-96 to ttyACM0-31, e.g. 33
    // -> /dev/ttyUSB0 and 96 -> /dev/ttyACM31; 97, zero, negatives and NO_VALUE give an empty
    // path.
    const struct { std::int32_t number; const char* device; } cases[] = {
        {1, "/dev/ttyS0"},    {32, "/dev/ttyS31"},  {33, "/dev/ttyUSB0"}, {64, "/dev/ttyUSB31"},
        {65, "/dev/ttyACM0"}, {96, "/dev/ttyACM31"}, {97, ""},            {0, ""},
        {-1, ""},             {NO_VALUE, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(port_device_path(c.number), c.device) << c.number;
    // A COM3 link overrides the table: the path returned is the link itself, not its target, and
    // the display name shows it in parentheses.
    link(3, "/dev/null");
    EXPECT_EQ(port_device_path(3), links.file("COM3"));
    EXPECT_EQ(port_display_name(3), "COM3 (" + links.file("COM3") + ")");
}

TEST_F(Ports, TheDialogNamesTheAdapterBesideTheDeviceWhenItHasAStableName) {
    PtyPeer a, b;
    link(5, a.device());
    link(6, b.device());
    TempFolder by_id;
    // The expectation shows this stable name with its usb- prefix and -if00-port0 suffix dropped
    // and underscores turned into spaces; only COM5's device has such a name.
    std::filesystem::create_symlink(a.device(), by_id.file("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
    ScopedVariable stable_names("VT310_SERIAL_BY_ID", by_id.path().c_str());
    EXPECT_EQ(port_display_name(5), "COM5 (" + links.file("COM5") + ", FTDI FT232R USB UART A50285BI)");
    EXPECT_EQ(port_display_name(6), "COM6 (" + links.file("COM6") + ")") << "no stable name: the form as before";
}

TEST_F(Ports, AHeldPortCannotBeOpenedAgainAndIsNotListed) {
    PtyPeer a, b;
    link(5, a.device());
    link(6, b.device());
    // While held lives, a second open of COM5 fails and the listing leaves it out.
    SerialPort held = open_port(5);
    ASSERT_TRUE(held.is_open());
    EXPECT_FALSE(open_port(5).is_open());
    const auto listed = list_ports(NO_VALUE);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), 5), 0);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), 6), 1);
    // The current port is skipped even when free.
    const auto without_current = list_ports(6);
    EXPECT_EQ(std::count(without_current.begin(), without_current.end(), 6), 0);
    // Once closed, the same number opens again: the hold ends with the SerialPort.
    held.close();
    EXPECT_TRUE(open_port(5).is_open());
}

TEST_F(Ports, ProbeWarnsAboutAPortThatCannotBeOpened) {
    PtyPeer a;
    link(5, a.device());
    ScriptedMessageBoxes boxes;
    // A free port probes true without a box; each of the two failed probes below shows one, hence
    // the count of 2.
    EXPECT_TRUE(probe_port(3, 5));
    SerialPort held = open_port(5);
    EXPECT_FALSE(probe_port(3, 5));
    EXPECT_FALSE(probe_port(3, NO_VALUE));
    const auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "Wybrany port szeregowy jest już zajęty.");
    EXPECT_EQ(shown[0].caption, "Vorazare VT-310");
    EXPECT_EQ(shown[0].flags, MB_OK | MB_ICONWARNING);
    EXPECT_EQ(shown[0].owner, 3u);
    // This process holds it under COM5 itself: the details say so rather than blame a stranger.
    EXPECT_NE(shown[0].details.find("held by " + own_name() + " (pid " + std::to_string(getpid()) + ")"),
              std::string::npos)
        << shown[0].details;
}

// The logger service holds the port as this program would, with the flock: a process of that
// name that takes the flock on the device (a link to the flock command, named as the service).
TEST_F(Ports, ProbeNamesTheLoggerServiceThatHoldsThePort) {
    PtyPeer a;
    link(5, a.device());
    TempFolder bin;
    // flock --nonblock takes the lock on the device and then runs sleep, so the port is held under
    // the logger service's program name.
    NamedProcess service(bin.path(), LOGGER_SERVICE_PROGRAM, "/usr/bin/flock",
                         {"--nonblock", a.device(), "/usr/bin/sleep", "600"});
    const pid_t pid = service.pid();
    ASSERT_GT(pid, 0);
    bool held = false;
    // The lock is taken only after the process starts, so this polls every 10 ms for up to 10 s
    // until open_port fails.
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !held && std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(std::chrono::milliseconds(10)))
        held = !open_port(5).is_open();
    ASSERT_TRUE(held);

    ScriptedMessageBoxes boxes;
    // The probe also writes the cause and the stop command to stderr, captured here to check both.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(probe_port(3, 5));
    const std::string said = testing::internal::GetCapturedStderr();
    // The pid was saved beforehand, so the expected text can still name it after the helper stops.
    service.stop();
    const std::string expected = "the port is used by the logger service vt310d (pid " + std::to_string(pid) + ")";
    const auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Wybrany port szeregowy jest już zajęty.");
    EXPECT_NE(shown[0].details.find(expected), std::string::npos) << shown[0].details;
    EXPECT_NE(said.find(expected), std::string::npos) << said;
    EXPECT_NE(said.find("systemctl --user stop vt310d"), std::string::npos) << said;
}

TEST_F(Ports, APortIsConfiguredRawAt9600WithEightDataBits) {
    PtyPeer a;
    link(5, a.device());
    SerialPort port = open_port(5);
    ASSERT_TRUE(port.is_open());
    // A second descriptor on the same terminal reads back the line settings.
    const int fd = ::open(a.device().c_str(), O_RDONLY | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios tio{};
    ASSERT_EQ(tcgetattr(fd, &tio), 0);
    ::close(fd);
    // The line must be 9600 baud, eight data bits, no parity, one stop bit, and neither canonical
    // input nor echo.
    EXPECT_EQ(cfgetospeed(&tio), B9600);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
}
}  // namespace
