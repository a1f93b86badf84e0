/*
 * Tests how serial ports are named, listed and picked. `parse_port_name` and `current_port_text`
 * convert between a port number and its COMn text, `port_choices` builds the sorted list a chooser
 * shows, and `apply_port_choice` takes a pick into the state. `PortChoiceTest` points VT310_PORTS
 * at a temporary folder of COMn symlinks, so each test chooses the device behind a port. Its
 * scripted message boxes record what `apply_port_choice` shows instead of showing it. The probe
 * tests hold a port open with `open_port` so that it looks busy.
 */
#include "settings/port_choice.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "link/ports.h"
#include "platform/registry.h"
#include "settings/registry_settings.h"
#include "settings/settings_saver.h"
#include "tests/settings/settings_sandbox.h"
#include "tests/support/pty_peer.h"
#include "tests/support/scripted_message_boxes.h"
#include "tests/support/stored_settings.h"
#include "tests/support/temp_folder.h"

namespace {

// Only an uppercase COM at the very start, followed at once by decimal digits, counts. Any text
// after the number, such as a device in brackets, is ignored. A number that does not fit
// `std::int32_t` gives nullopt rather than a wrapped value.
TEST(ParsePortName, TakesTheNumberAfterCom) {
    const struct {
        const char* text;
        std::optional<std::int32_t> expected;
    } cases[] = {
        {"COM3", 3},
        {"COM33 (/dev/ttyUSB0)", 33},
        {"COM1024 (/tmp/x/COM1024)", 1024},
        {"COM", std::nullopt},
        {"COM (x)", std::nullopt},
        {"com3", std::nullopt},
        {"COM-3", std::nullopt},
        {" COM3", std::nullopt},
        {"", std::nullopt},
        {"COM99999999999", std::nullopt},  // does not fit 32 bits
    };
    for (const auto& c : cases) EXPECT_EQ(parse_port_name(c.text), c.expected) << c.text;
}

// Only 1 to 1024 are shown as text. 0, 1025, negatives and NO_VALUE all give an empty string, so
// no current port is shown for them.
TEST(CurrentPortText, OnlyPortsOfTheListsRange) {
    const struct {
        std::int32_t number;
        const char* expected;
    } cases[] = {{1, "COM1"}, {1024, "COM1024"}, {0, ""}, {1025, ""}, {-1, ""}, {NO_VALUE, ""}};
    for (const auto& c : cases) EXPECT_EQ(current_port_text(c.number), c.expected) << c.number;
}

class PortChoiceTest : public SettingsSandbox {
protected:
    void SetUp() override {
        SettingsSandbox::SetUp();
        // Port names are looked up in this folder for the whole test. TearDown unsets the variable
        // so it does not reach later tests.
        setenv("VT310_PORTS", links.path().c_str(), 1);
    }
    void TearDown() override {
        unsetenv("VT310_PORTS");
        SettingsSandbox::TearDown();
    }
    // Makes COMn in the links folder a symlink to device, which `port_choices` and `open_port`
    // then find through VT310_PORTS.
    void link(int n, const std::string& device) {
        std::filesystem::create_symlink(device, links.file("COM" + std::to_string(n)));
    }

    TempFolder links;
    ScriptedMessageBoxes boxes;
};

// Ports 1 and 33 have no link in the folder, yet their entries still name a device (/dev/ttyS0 and
// /dev/ttyUSB0), while linked ports name the link's path. The sort compares text, so "COM10" comes
// before "COM2" and the order is 1, 10, 2, 33.
TEST_F(PortChoiceTest, EntriesAreOrderedByTheirNamesAsText) {
    link(2, "/dev/null");
    link(10, "/dev/null");
    const auto choices = port_choices({2, 1, 10, 33});
    ASSERT_EQ(choices.size(), 4u);
    EXPECT_EQ(choices[0].number, 1);
    EXPECT_EQ(choices[0].text, "COM1 (/dev/ttyS0)");
    EXPECT_EQ(choices[1].number, 10);
    EXPECT_EQ(choices[1].text, "COM10 (" + links.file("COM10") + ")");
    EXPECT_EQ(choices[2].number, 2);
    EXPECT_EQ(choices[3].number, 33);
    EXPECT_EQ(choices[3].text, "COM33 (/dev/ttyUSB0)");
}

// A nullopt pick returns false and leaves the port, the store and the screen untouched, even with
// the last argument true.
TEST_F(PortChoiceTest, NothingChosenDoesNothing) {
    state_.port_number = 4;
    EXPECT_FALSE(apply_port_choice(state_, 3, 4, std::nullopt, true));
    EXPECT_EQ(state_.port_number, 4);
    EXPECT_FALSE(setting_stored("Port"));
    EXPECT_TRUE(boxes.shown().empty());
}

// Port 5 differs from the current port (NO_VALUE), so it is opened as a test first. Because held
// keeps it busy, the probe fails: one box owned by window 3 is shown, false is returned and
// nothing changes.
TEST_F(PortChoiceTest, ANewPortIsProbedBeforeItIsTaken) {
    PtyPeer peer;
    link(5, peer.device());
    SerialPort held = open_port(5);
    EXPECT_FALSE(apply_port_choice(state_, 3, NO_VALUE, 5, true));
    EXPECT_EQ(state_.port_number, NO_VALUE);
    EXPECT_FALSE(setting_stored("Port"));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Wybrany port szeregowy jest już zajęty.");
    EXPECT_EQ(boxes.shown()[0].owner, 3u);

    // With the port freed the probe succeeds and the state takes port 5. With the last argument
    // false, no Port value reaches the store.
    held.close();
    EXPECT_TRUE(apply_port_choice(state_, 3, NO_VALUE, 5, false));
    EXPECT_EQ(state_.port_number, 5);
    EXPECT_FALSE(setting_stored("Port")) << "OK alone saves nothing";
}

TEST_F(PortChoiceTest, TheCurrentPortIsNotProbedAndDefaultsSaveIt) {
    // The communication thread holds the current port: a probe of it would fail.
    PtyPeer peer;
    link(5, peer.device());
    SerialPort held = open_port(5);
    state_.port_number = 5;
    // Picking the port that is already current (5 and 5) skips the probe, so the held port shows
    // no box. The true last argument then has it stored.
    EXPECT_TRUE(apply_port_choice(state_, 3, 5, 5, true));
    EXPECT_TRUE(boxes.shown().empty());
    AppState loaded;
    set_defaults(loaded);
    // The load is only made once the pending saves have ended, waiting at most 20 seconds, so it
    // reads what was written rather than running ahead of it.
    finish_settings_saves(std::chrono::seconds(20));  // the windows save on a thread of their own
    ASSERT_EQ(load_settings(loaded), SettingsLoad::LOADED);
    EXPECT_EQ(loaded.port_number, 5);
}

}  // namespace
