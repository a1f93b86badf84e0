// The program vt310-sim, run as a person or the program's run command would.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <regex>

#include "tests/sim/sim_client.h"

// The test's own environment, copied into each child except for any VT310_PORTS entry.
extern char** environ;

namespace {

using namespace sim_test;

// Prefers a non-empty VT310_SIM; otherwise the program two folders above the test binary, and as a
// last resort the bare name, which posix_spawn (unlike posix_spawnp) does not look up on PATH.
std::string program_path() {
    if (const char* path = std::getenv("VT310_SIM"); path && *path) return path;
    // Run by hand: the program sits at the top of the build tree, one above tests/.
    char self[4096];
    // readlink writes no terminating zero, so the string below is built from the returned length
    // n.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "vt310-sim";
    // Two steps up from the executable: a test binary at build/tests/sim_test gives
    // build/vt310-sim.
    return std::filesystem::path(std::string(self, static_cast<std::size_t>(n))).parent_path().parent_path() / "vt310-sim";
}

// Runs the program as a child with stdout and stderr on pipes; finish collects both and reaps the
// child, and the destructor kills and reaps any child not yet reaped.
class Program {
public:
    // The child's VT310_PORTS comes only from ports: with ports empty it gets none, even when the
    // test process has one.
    Program(const std::vector<std::string>& arguments, const std::string& ports = {}) {
        int out[2], err[2];
        // If a pipe cannot be made there is no child: pid_ stays -1 and finish returns -1.
        if (::pipe(out) != 0 || ::pipe(err) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child the write ends become stdout and stderr, and the read ends are closed there
        // so only the parent holds them.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        std::vector<std::string> args = {program_path()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // The char pointers point into args and env, which live until the constructor returns,
        // past the posix_spawn call.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (!std::string_view(*e).starts_with("VT310_PORTS=")) env.emplace_back(*e);
        if (!ports.empty()) env.push_back("VT310_PORTS=" + ports);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        // On failure pid_ is reset to -1, so wait_exit and the destructor treat the object as
        // having no child.
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        // The parent's write ends are closed just above, so these read ends reach end of file once
        // the child closes its copies; otherwise drain and first_line could only end by timing
        // out.
        out_ = out[0];
        err_ = err[0];
    }
    // SIGKILL then waitpid, so a test that fails before finish leaves neither a running program
    // nor a zombie.
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait_exit();
        }
        if (out_ >= 0) ::close(out_);
        if (err_ >= 0) ::close(err_);
    }

    // Reads stdout up to its first line feed (the ready line).
    std::string first_line() {
        std::string line;
        const auto deadline = SteadyClock::now() + 20s;
        char c;
        // One byte per read, so nothing after the line feed is taken off the pipe; the whole wait
        // is bounded by 20 s and each poll by 1 s.
        while (line.find('\n') == std::string::npos && SteadyClock::now() < deadline) {
            pollfd p{out_, POLLIN, 0};
            // A hang-up with no byte to read means the child closed stdout, so the loop ends early
            // with what it has; a poll timeout just tries again until the deadline.
            if (::poll(&p, 1, 1000) == 1 && ::read(out_, &c, 1) == 1) line += c;
            else if (p.revents & POLLHUP) break;
        }
        return line;
    }

    // Everything left on both pipes once the program has ended; then its exit status.
    int finish(std::string* out = nullptr, std::string* err = nullptr) {
        // stdout is read to end of file before stderr, then the child is reaped; either pointer
        // may be null to discard that stream.
        drain(out_, out);
        drain(err_, err);
        return wait_exit();
    }

    pid_t pid() const { return pid_; }

private:
    // Reads until end of file or a read error, or until 20 s pass with nothing to read.
    static void drain(int fd, std::string* into) {
        char buffer[4096];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20000) != 1) return;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) return;
            if (into) into->append(buffer, static_cast<std::size_t>(n));
        }
    }
    // An exit code as a shell shows it: a normal exit gives its status, death by a signal 128 plus
    // the signal number (SIGKILL gives 137); -1 when there is no child or waitpid fails. Clearing
    // pid_ keeps a child from being waited for twice.
    int wait_exit() {
        int status = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
};

TEST(Program, HelpIsForAPerson) {
    Program program({"--help"});
    std::string out;
    ASSERT_EQ(program.finish(&out), 0);
    EXPECT_NE(out.find("Usage: vt310-sim"), std::string::npos) << out;
    EXPECT_NE(out.find("--port"), std::string::npos);
    EXPECT_NE(out.find("Example"), std::string::npos);
}

// Each argument list must be refused with exit status 2 and a message on stderr that starts with
// the program's name.
TEST(Program, BadArgumentsAreRefusedWithAReason) {
    const std::vector<std::vector<std::string>> cases = {
        {"--baud", "fast"}, {"--port", "0"},     {"--mode", "2"},         {"--interval", "1441"},
        {"--interval"},     {"--frobnicate"},    {"--status", "12345678x"}, {"--fill", "10"},
        {"--pressure", "99999999999"}, {"--ramp", "-23@"}, {"--ramp", "fast"}, {"--step", "-30"},
        {"--step", "-30@soon"},        {"--weather", "month"}, {"--weather", "week", "--mode", "0", "--fill", "5"},
    };
    for (const auto& arguments : cases) {
        Program program(arguments);
        std::string err;
        // arguments[0] names the failing case in the message.
        EXPECT_EQ(program.finish(nullptr, &err), 2) << arguments[0];
        EXPECT_TRUE(err.starts_with("vt310-sim: ")) << err;
    }
}

TEST(Program, ServesUnderItsComNameUntilTerminated) {
    TempFolder folder;
    const std::string ports = folder.path() + "/ports";
    // With mode 3 and 5000 filled records, the memory of 4096 records has wrapped.
    Program program({"--port", "7", "--status", "1F", "--mode", "3", "--interval", "60", "--fill", "5000"}, ports);
    const std::string ready = program.first_line();
    std::smatch device;
    // The ready line names the pseudo-terminal the program serves; the client opens the COM7 link
    // in the ports folder, not that path.
    ASSERT_TRUE(std::regex_match(ready, device, std::regex("vt310-sim: COM7 -> (/dev/pts/\\d+)\n"))) << ready;

    const std::string link = ports + "/COM7";
    TerminalClient client(link);
    ASSERT_TRUE(client.is_open());
    // The --status given as hex 1F comes back in lower-case hex.
    EXPECT_EQ(client.ask("err"), "err:1f\r\n");
    EXPECT_EQ(client.ask("xme"), "xme:388\r\n") << "5000 records, wrapped at 4096";
    EXPECT_EQ(client.ask("sts"), "sts:4003\r\n");

    ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
    // SIGTERM must end the program with exit status 0, not the 143 of a death by that signal.
    EXPECT_EQ(program.finish(), 0);
    struct stat info {};
    // lstat rather than stat, so a link left dangling would still count as present.
    EXPECT_NE(::lstat(link.c_str(), &info), 0) << "the link goes with the program";
}

TEST(Program, PlaysAStormIntoTheMemoryAndOnFromThere) {
    TempFolder folder;
    const std::string ports = folder.path() + "/ports";
    Program program({"--port", "2", "--mode", "3", "--fill", "180", "--ramp", "-23", "--ramp=0@0", "--step", "-10@-30"},
                    ports);
    ASSERT_TRUE(program.first_line().starts_with("vt310-sim: COM2 -> "));
    TerminalClient client(ports + "/COM2");
    ASSERT_TRUE(client.is_open());
    // 0xb4 is 180, the records the fill wrote.
    EXPECT_EQ(client.ask("xme"), "xme:b4\r\n");
    const auto number = [&](const std::string& command) {
        const std::string answer = client.ask(command);
        return std::stoi(answer.substr(answer.find(':') + 1));
    };
    // 6.9 hPa down over three hours with a 1 hPa drop half an hour ago, to the set pressure.
    EXPECT_NEAR(number("his 180"), 10132 + 69 + 10, 1);
    EXPECT_NEAR(number("his 60"), 10132 + 23 + 10, 1);
    // Twenty minutes back the step is already past: 23 × 20 / 60 ≈ 8 tenths above now, with no
    // step added.
    EXPECT_NEAR(number("his 20"), 10132 + 8, 1);
    EXPECT_NEAR(number("prs"), 10132, 1);
}

}  // namespace
