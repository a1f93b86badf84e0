// vt310-ports as a user runs it: over port links to pseudo-terminals, one free, one held by a
// stranger, one whose device is gone, one with the simulator behind it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/named_process.h"
#include "tests/support/pty_peer.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/temp_folder.h"

namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// code stays -1 when the tool could not be started or waited for, or did not exit normally.
struct ToolRun {
    int code = -1;
    std::string output;  // stdout and stderr
};

ToolRun run_tool(std::vector<std::string> args, const TempFolder& scratch) {
    // VT310_PORTS_TOOL is the tool's path and becomes the first argument.
    args.insert(args.begin(), VT310_PORTS_TOOL);
    const std::string out = scratch.file("tool-output");
    // Removing the old output means a run that writes nothing reads as empty instead of showing an
    // earlier run's text.
    fs::remove(out);
    const pid_t pid = spawn_process(args, out);
    ToolRun run;
    int status = 0;
    // Only a normal exit sets the code.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.code = WEXITSTATUS(status);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    run.output = text.str();
    return run;
}

// The block of lines the tool prints for one port: from its "COMn" line to the next port's.
std::string block_of(const std::string& output, const std::string& port) {
    // The trailing space stops "COM5" from matching "COM50".
    const std::size_t start = output.find(port + " ");
    if (start == std::string::npos) return {};
    std::size_t end = start;
    // Grows the block one line at a time while the next line starts with a space; for "COM5 ...\n
    // stable name: ...\nCOM6 ..." it stops at the newline before COM6.
    while ((end = output.find('\n', end + 1)) != std::string::npos && end + 1 < output.size() && output[end + 1] == ' ') {}
    // With no newline after the block, the rest of the output is taken.
    return output.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

class PortsTool : public ::testing::Test {
protected:
    // The links go into the folder that VT310_PORTS points the tool at.
    void link(int n, const std::string& device) { fs::create_symlink(device, links.file("COM" + std::to_string(n))); }
    // Polls every 10 ms for up to 10 s.
    bool wait_for(const std::string& path) {
        for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;
             std::this_thread::sleep_for(10ms))
            if (fs::exists(path)) return true;
        return false;
    }
    // The folders are built before the variables that read their paths, and are destroyed after
    // those variables are restored.
    TempFolder links, by_id, scratch;
    ScopedVariable ports{"VT310_PORTS", links.path().c_str()};
    ScopedVariable stable{"VT310_SERIAL_BY_ID", by_id.path().c_str()};
};

TEST_F(PortsTool, ListsEachPortWithItsAdapterCauseAndRemedy) {
    PtyPeer free_port, held_port;
    link(5, free_port.device());
    link(6, held_port.device());
    link(7, "/dev/ttyUSB-gone");
    fs::create_symlink(free_port.device(), by_id.file("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
    // A sleeping process named gpsd has the held device as its standard input, so the port is held
    // open by a named program.
    NamedProcess gpsd(scratch.path(), "gpsd", "/usr/bin/sleep", {"600"}, held_port.device());
    // Waiting for fd 0 in /proc makes sure the tool sees the port as held.
    ASSERT_TRUE(wait_for("/proc/" + std::to_string(gpsd.pid()) + "/fd/0"));

    const ToolRun run = run_tool({}, scratch);
    // Exit code 1 when any listed port cannot be used.
    EXPECT_EQ(run.code, 1) << "a port cannot be used\n" << run.output;

    const std::string com5 = block_of(run.output, "COM5");
    EXPECT_NE(com5.find(links.file("COM5") + " -> " + fs::canonical(free_port.device()).string()), std::string::npos) << com5;
    EXPECT_NE(com5.find("stable name: usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"), std::string::npos) << com5;
    EXPECT_NE(com5.find("can open"), std::string::npos) << com5;

    const std::string com6 = block_of(run.output, "COM6");
    EXPECT_NE(com6.find("held by gpsd (pid " + std::to_string(gpsd.pid()) + ")"), std::string::npos) << com6;
    EXPECT_NE(com6.find("End that program"), std::string::npos) << com6;

    const std::string com7 = block_of(run.output, "COM7");
    EXPECT_NE(com7.find("/dev/ttyUSB-gone, which is not there"), std::string::npos) << com7;

    // Ports come in COM order, and nothing was written to any of them.
    EXPECT_LT(run.output.find("COM5 "), run.output.find("COM6 "));
    EXPECT_LT(run.output.find("COM6 "), run.output.find("COM7 "));
    // Nothing arriving within 200 ms shows that the tool wrote nothing to either port.
    EXPECT_EQ(free_port.receive_line(200ms), "");
    EXPECT_EQ(held_port.receive_line(200ms), "");

    // Asked about the free port alone, all is well.
    const ToolRun one = run_tool({"COM5"}, scratch);
    // Naming only the free port limits the listing to it and gives exit code 0.
    EXPECT_EQ(one.code, 0) << one.output;
    EXPECT_EQ(one.output.find("COM6"), std::string::npos) << one.output;
}

TEST_F(PortsTool, ProbeFindsTheInstrumentAndAsksNoPortThatIsNotFree) {
    const char* simulator = std::getenv("VT310_SIM");
    ASSERT_NE(simulator, nullptr);
    // The simulator makes the COM5 link itself and answers as an instrument with this serial
    // number.
    const pid_t sim = spawn_process({simulator, "--port", "5", "--serial", "87654321"}, scratch.file("sim-output"));
    ASSERT_GT(sim, 0);
    // Terminates and reaps the simulator.
    const auto stop_sim = [sim] {
        kill(sim, SIGTERM);
        waitpid(sim, nullptr, 0);
    };
    ASSERT_TRUE(wait_for(links.file("COM5"))) << "the simulator links its port";
    PtyPeer silent, held_port;
    link(6, held_port.device());
    link(7, silent.device());
    NamedProcess gpsd(scratch.path(), "gpsd", "/usr/bin/sleep", {"600"}, held_port.device());
    ASSERT_TRUE(wait_for("/proc/" + std::to_string(gpsd.pid()) + "/fd/0"));

    // Named ports only: a test never writes to a serial port of the machine it runs on.
    const ToolRun run = run_tool({"--probe", "COM5", "COM6", "COM7"}, scratch);
    const ToolRun silent_only = run_tool({"--probe", "COM7"}, scratch);
    stop_sim();
    // Starts at the "probe:" header; if it is missing, the min makes this an empty string instead
    // of throwing.
    const std::string probe = run.output.substr(std::min(run.output.find("probe:"), run.output.size()));
    EXPECT_NE(probe.find("COM5   " + links.file("COM5") + ": VT-310 87654321, VT-310A Barometr cyfrowy"),
              std::string::npos)
        << run.output;
    EXPECT_NE(probe.find("COM7   " + links.file("COM7") + ": no instrument answered"), std::string::npos) << run.output;
    // The held COM6 is left out of the probe, and nothing reaches it.
    EXPECT_EQ(probe.find("COM6"), std::string::npos) << "a held port is not asked\n" << run.output;
    EXPECT_EQ(held_port.receive_line(200ms), "");
    EXPECT_EQ(run.code, 1) << "COM6 cannot be used";
    // Exit code 3 when the probed ports show no instrument.
    EXPECT_EQ(silent_only.code, 3) << silent_only.output;
}

TEST_F(PortsTool, AnswersHelpVersionAndBadUsage) {
    const struct {
        std::vector<std::string> args;
        int code;
        const char* says;
    } cases[] = {
        {{"--help"}, 0, "exit codes:"},
        {{"--version"}, 0, "vt310-ports 2.1"},
        {{"--bogus"}, 2, "unknown option --bogus"},
        {{"COMx"}, 2, "not a port: COMx"},
        {{"COM999"}, 1, "COM999 names no device"},
    };
    // Usage errors exit with 2, and a port with no device behind it exits with 1.
    for (const auto& c : cases) {
        const ToolRun run = run_tool(c.args, scratch);
        EXPECT_EQ(run.code, c.code) << c.args[0] << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
}
}  // namespace
