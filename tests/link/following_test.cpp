// Following the remembered instrument when its adapter comes back as another device, against
// simulators on real pseudo-terminals. Each test owns its stable-name folder and a folder of
// device names (links to the terminals), so a node can vanish and come back under another
// name as a USB adapter's does, and no test ever reaches a terminal another test may get.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "link/following.h"
#include "state/reading_presentation.h"
#include "tests/link/link_fixture.h"
#include "tests/support/scoped_locale.h"

namespace fs = std::filesystem;

namespace {
using namespace std::chrono_literals;

constexpr std::uint32_t FIRST = 111;
constexpr std::uint32_t SECOND = 222;
const std::string NAME_A = "usb-FTDI_FT232R_USB_UART_A-if00-port0";
const std::string NAME_B = "usb-FTDI_FT232R_USB_UART_B-if00-port0";

class Following : public LinkTest {
protected:
    Following() {
        fs::create_directories(dev);
        fs::create_directories(by_id);
        state.port_number = 1;
    }

    // A device node of an adapter: ttyUSB<n> in the test's own folder, leading to a terminal.
    std::string node(int n) const { return dev + "/ttyUSB" + std::to_string(n); }
    // Made under another name and renamed into place, as the system makes its links: the name
    // never leads to a half-made link.
    static void place_link(const std::string& target, const std::string& at) {
        const std::string making = at + ".new";
        fs::remove(making);
        fs::create_symlink(target, making);
        fs::rename(making, at);
    }
    void plug(int n, const sim::Simulator& instrument) { place_link(instrument.device_path(), node(n)); }
    // The stable name leads to the node as the system's do: relatively, through the node's name.
    void name(const std::string& stable, int n) { place_link("../dev/ttyUSB" + std::to_string(n), by_id + "/" + stable); }
    void configure_com1(int n) { place_link(node(n), com_link(1)); }

    RememberedInstrument remembered() {
        std::lock_guard lock(state.lock);
        return state.remembered;
    }
    std::size_t remembered_messages() const { return ui.posted(MSG_INSTRUMENT_REMEMBERED).size(); }
    std::size_t status_lines(const std::string& text) const {
        const auto calls = ui.calls();
        return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), text_set(ITEM_STATUS, text)));
    }
    // The moves told to the main window with `text`.
    std::size_t moves(const std::string& text) const {
        const auto posted = ui.posted(MSG_INSTRUMENT_MOVED);
        return static_cast<std::size_t>(
            std::count_if(posted.begin(), posted.end(), [&](const WindowMessage& m) { return m.text == text; }));
    }

    TempFolder adapters;
    std::string dev = adapters.file("dev");
    std::string by_id = adapters.file("by-id");
    ScopedVariable stable_names{"VT310_SERIAL_BY_ID", by_id.c_str()};
    sim::Simulator a{sim::Options{.serial_number = FIRST}};
    sim::Simulator b{sim::Options{.serial_number = SECOND}};
};

TEST_F(Following, AdaptersSwappedBetweenRunsTheInstrumentIsFollowedAndTheOtherPortNeverWrittenTo) {
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    plug(0, a);
    plug(1, b);
    name(NAME_A, 0);
    name(NAME_B, 1);
    configure_com1(0);

    // First run: identified on its port, remembered with its adapter's name, stored by the window.
    comm.start(state);
    ASSERT_TRUE(wait_identifications(FIRST, 1));
    EXPECT_EQ(remembered(), (RememberedInstrument{FIRST, 1, NAME_A}));
    ASSERT_TRUE(ui.wait_for_count(posted_message(MSG_INSTRUMENT_REMEMBERED), 1));
    comm.stop_and_join();

    // Between runs the adapters swap their nodes: COM1's ttyUSB0 is now the other adapter.
    plug(0, b);
    plug(1, a);
    name(NAME_B, 0);
    name(NAME_A, 1);

    AppState next;
    set_defaults(next);
    next.port_number = 1;
    next.main_window = MAIN_WINDOW;
    next.display_window = DISPLAY_WINDOW;
    next.remembered = remembered();
    a.clear_received();
    const std::string said = following_text(FIRST, b.device_path(), a.device_path());
    testing::internal::CaptureStderr();
    {
        CommunicationThread second_run;
        second_run.start(next, {});
        // Told to the main window; the status line goes on telling the instrument's status.
        const bool found = wait_identifications(FIRST, 2) && ui.wait_for_count(posted_message(MSG_CYCLE_DONE), 3) &&
                           ui.wait_for_count(text_set(ITEM_STATUS, "Pomiar --> OK"), 2);
        second_run.stop_and_join();
        ASSERT_TRUE(found);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "vt310: " + said + "\n") << "told once";
    EXPECT_EQ(moves(said), 1u) << "told once";
    EXPECT_EQ(status_lines(said), 0u) << "the move never takes the status line's place";
    EXPECT_EQ(b.bytes_received(), 0u) << "the other adapter's port was never written to";
    EXPECT_GE(a.received().size(), 6u);
    EXPECT_EQ(next.remembered, (RememberedInstrument{FIRST, 1, NAME_A}));
    EXPECT_EQ(remembered_messages(), 1u) << "nothing new to store after following";
    EXPECT_EQ(identifications(SECOND), 0u);
}

TEST_F(Following, AnAdapterReplugedUnderANewNameIsReadAgainWithinASecondOfItsLinkAppearing) {
    ASSERT_TRUE(a.start());
    plug(0, a);
    name(NAME_A, 0);
    configure_com1(0);
    comm.start(state);
    ASSERT_TRUE(wait_identifications(FIRST, 1));
    ASSERT_TRUE(wait_cycles(1));

    // Pulled: the terminal, its node and its stable name go.
    a.hang_up();
    fs::remove(node(0));
    fs::remove(by_id + "/" + NAME_A);
    std::size_t mark = ui.mark();
    ASSERT_TRUE(wait_no_link_reports(mark, 2)) << "the program keeps trying its port";

    // Plugged in again beside another adapter: it comes back as ttyUSB1.
    ASSERT_TRUE(a.plug_in());
    plug(1, a);
    mark = ui.mark();
    const auto appeared = std::chrono::steady_clock::now();
    name(NAME_A, 1);
    ASSERT_TRUE(wait_identifications(FIRST, 2));
    ASSERT_TRUE(ui.wait_until([mark](const std::vector<WindowCall>& calls) {
        return std::any_of(calls.begin() + static_cast<std::ptrdiff_t>(mark), calls.end(),
                           posted_message(MSG_CYCLE_DONE));
    }));
    const auto read_again = std::chrono::steady_clock::now() - appeared;
    std::printf("read again %lld ms after the stable name appeared\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(read_again).count()));
    // The reconnection pause is 500 ms; the bound leaves room for a loaded machine.
    EXPECT_LT(read_again, 3s);
    {
        std::lock_guard lock(state.lock);
        EXPECT_EQ(state.pressure, 10132);
    }
    EXPECT_EQ(moves(following_text(FIRST, node(0), a.device_path())), 1u);
    EXPECT_EQ(remembered(), (RememberedInstrument{FIRST, 1, NAME_A}));
}

TEST_F(Following, APortWithoutAStableNameRemembersNothingAndFollowsNothing) {
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    plug(0, a);
    plug(1, b);
    name(NAME_B, 1);  // the other adapter has a name; COM1's has none
    configure_com1(0);
    const struct {
        const char* what;
        RememberedInstrument before;
        RememberedInstrument after;
    } cases[] = {
        {"nothing remembered before", {}, {}},
        {"remembered for this port, its name leading nowhere: forgotten", {FIRST, 1, NAME_A}, {}},
        {"remembered for another port: kept, and not followed from this one", {SECOND, 2, NAME_B}, {SECOND, 2, NAME_B}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AppState run;
        set_defaults(run);
        run.port_number = 1;
        run.main_window = MAIN_WINDOW;
        run.remembered = c.before;
        const std::size_t stored_before = remembered_messages();
        {
            const std::size_t before = identifications(FIRST);
            CommunicationThread thread;
            thread.start(run, {});
            const bool found = wait_identifications(FIRST, before + 1) && wait_cycles(cycles() + 1);
            thread.stop_and_join();
            ASSERT_TRUE(found);
        }
        std::lock_guard lock(run.lock);
        EXPECT_EQ(run.remembered, c.after);
        EXPECT_EQ(remembered_messages() - stored_before, c.before == c.after ? 0u : 1u);
    }
    EXPECT_EQ(b.bytes_received(), 0u) << "only the port's own device was written to";
}

TEST_F(Following, ASilentAdapterIsAskedAgainBeforeThePortsOwnDeviceIsTried) {
    // COM1's device is now the other adapter's, whose instrument must not be asked for a
    // moment's silence of the remembered one; only a silence that lasts sends the program there.
    const struct {
        const char* what;
        int silent_answers;
    } cases[] = {{"silent once", 1}, {"silent for good", 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Simulator remembered_one{sim::Options{.serial_number = FIRST}};
        sim::Simulator other{sim::Options{.serial_number = SECOND}};
        ASSERT_TRUE(remembered_one.start());
        ASSERT_TRUE(other.start());
        plug(0, other);
        plug(1, remembered_one);
        name(NAME_A, 1);
        configure_com1(0);
        remembered_one.inject_fault(sim::Fault::SILENCE, "erd 0", c.silent_answers);
        AppState run;
        set_defaults(run);
        run.port_number = 1;
        run.main_window = MAIN_WINDOW;
        run.remembered = {FIRST, 1, NAME_A};
        const std::size_t identified_before = identifications(FIRST);
        CommunicationThread thread;
        thread.start(run, {});
        const auto asked = [&remembered_one] {
            const auto r = remembered_one.received();
            return std::count(r.begin(), r.end(), "erd 0");
        };
        if (c.silent_answers == 1) {
            EXPECT_TRUE(wait_identifications(FIRST, identified_before + 1));
            EXPECT_EQ(other.bytes_received(), 0u);
            EXPECT_EQ(asked(), 2);
        } else {
            EXPECT_TRUE(other.wait_for_commands([](const std::vector<std::string>& r) { return !r.empty(); }));
            EXPECT_EQ(asked(), 3) << "three connections in a row, then the port's own device";
            EXPECT_TRUE(wait_identifications(SECOND, 1)) << "the port's instrument is taken, as always";
        }
        thread.stop_and_join();
    }
}

TEST_F(Following, AStableNameLeadingToAnotherInstrumentIsNotTaken) {
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    // The remembered adapter now carries another instrument; COM1's device is gone.
    plug(1, b);
    name(NAME_A, 1);
    configure_com1(0);
    {
        std::lock_guard lock(state.lock);
        state.remembered = {FIRST, 1, NAME_A};
    }
    comm.start(state);
    ASSERT_TRUE(b.wait_for_commands([](const std::vector<std::string>& r) { return r.size() >= 3; }));
    const std::size_t mark = ui.mark();
    ASSERT_TRUE(wait_no_link_reports(mark, 3));
    EXPECT_EQ(b.received(), (std::vector<std::string>{"erd 0", "erd 1", "id"})) << "asked once, never polled";
    EXPECT_EQ(identifications(SECOND), 0u);

    // Replugged, the adapter is another device node: worth one more question.
    b.hang_up();
    ASSERT_TRUE(b.plug_in());
    b.clear_received();
    plug(1, b);
    ASSERT_TRUE(b.wait_for_commands([](const std::vector<std::string>& r) { return r.size() >= 3; }));
    ASSERT_TRUE(wait_no_link_reports(ui.mark(), 3));
    EXPECT_EQ(b.received().size(), 3u);

    // The instrument's own port comes back: it is taken there, as always.
    plug(0, a);
    ASSERT_TRUE(wait_identifications(FIRST, 1));
    EXPECT_EQ(b.received().size(), 3u);
    EXPECT_EQ(remembered(), RememberedInstrument{}) << "its port has no stable name";
}

// The device the status line names as the one the port left: where the port's link leads, or,
// when the adapter was pulled, the device that went away, named whole however the link names it.
TEST(ShownDevice, APortReadsAsTheDeviceItLeadsToOrTheOneThatWentAway) {
    TempFolder folder;
    const std::string dev = folder.file("dev");
    const std::string ports = folder.file("ports");
    fs::create_directories(dev);
    fs::create_directories(ports);
    std::ofstream(dev + "/ttyUSB0").put('\n');  // stands for the node that is there
    const struct {
        const char* what;
        std::string target;  // of the port's link; none: the port names no link
        std::string shown;
    } cases[] = {
        {"there", dev + "/ttyUSB0", fs::canonical(dev + "/ttyUSB0").string()},
        {"gone, its link naming it whole", dev + "/ttyUSB1", dev + "/ttyUSB1"},
        {"gone, its link naming it from the link's folder", "../dev/ttyUSB1", dev + "/ttyUSB1"},
        {"no link and nothing there", "", ports + "/COM4"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string port = ports + "/COM" + std::to_string(++n);
        if (!c.target.empty()) fs::create_symlink(c.target, port);
        EXPECT_EQ(shown_device(port), c.shown);
    }
}

}  // namespace
