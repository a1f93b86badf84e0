/*
 * Runs a mosquitto broker as a child process of the test. The first start picks a free loopback
 * port and writes the config once, adding the TLS files when use_tls succeeded before it and a
 * password file filled by mosquitto_passwd. Each start then spawns the broker and polls the port
 * until a connection succeeds. pause and resume stop and continue the process, and stop continues
 * it, terminates it and reaps it. Each failure leaves its reason in error_.
 */
#include "tests/support/mosquitto_broker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/support/child_process.h"

namespace {
// The tests' build knows where the broker is; Debian keeps it in /usr/sbin, outside a normal
// user's PATH.
#ifndef MOSQUITTO_BROKER
#define MOSQUITTO_BROKER "/usr/sbin/mosquitto"
#endif
#ifndef MOSQUITTO_PASSWD
#define MOSQUITTO_PASSWD "/usr/bin/mosquitto_passwd"
#endif

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Binding port 0 lets the kernel choose a free port, which getsockname reads back; the result is 0
// when either call fails.
int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// A successful connect means the broker is listening on the port.
bool accepts_connections(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    const bool accepted = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return accepted;
}

#ifndef OPENSSL_TOOL
#define OPENSSL_TOOL "/usr/bin/openssl"
#endif

// Runs a tool to its end, quietly (openssl talks of what it makes); its exit code.
int run(std::vector<std::string> args) {
    // Returns -1 when the spawn or the wait fails, or when a signal ended the tool.
    const pid_t pid = spawn_process(std::move(args), "/dev/null");
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

MosquittoBroker::MosquittoBroker(std::string folder, Users users) : folder_(std::move(folder)), users_(std::move(users)) {}

MosquittoBroker::~MosquittoBroker() { stop(); }

bool MosquittoBroker::use_tls() {
    const std::string ca = folder_ + "/ca", server = folder_ + "/server";
    std::ofstream(folder_ + "/server.ext") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
    // A self-signed CA is made first, then the server's key and request, then the CA signs the
    // request with the extension; && stops at the first step that fails.
    const bool made =
        run({OPENSSL_TOOL, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca + ".key", "-out", ca + ".pem",
             "-days", "2", "-subj", "/CN=VT-310 test CA"}) == 0 &&
        run({OPENSSL_TOOL, "req", "-newkey", "rsa:2048", "-nodes", "-keyout", server + ".key", "-out", server + ".csr",
             "-subj", "/CN=localhost"}) == 0 &&
        run({OPENSSL_TOOL, "x509", "-req", "-in", server + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
             "-CAcreateserial", "-out", server + ".pem", "-days", "2", "-extfile", server + ".ext"}) == 0;
    if (!made) {
        error_ = "openssl could not make the certificates (scripts/install-deps.sh --tests installs it)";
        return false;
    }
    // Set only after all three steps succeed; write_config adds the TLS lines only when it is set.
    ca_file_ = ca + ".pem";
    return true;
}

bool MosquittoBroker::write_config() {
    std::ofstream config(folder_ + "/mosquitto.conf");
    config << "listener " << port_ << " 127.0.0.1\n"
           << "persistence false\n"
           // Started by root, the broker would become the user "mosquitto", who cannot read
           // the test's private folder; started by anyone else it ignores this.
           << "user " << (getpwuid(getuid()) ? getpwuid(getuid())->pw_name : "root") << "\n"
           << "log_dest file " << folder_ << "/mosquitto.log\n"
           << "allow_anonymous " << (users_.empty() ? "true" : "false") << "\n";
    // The config is written only on the first start, so use_tls must succeed before then to take
    // effect.
    if (!ca_file_.empty())
        config << "cafile " << ca_file_ << "\ncertfile " << folder_ << "/server.pem\nkeyfile " << folder_
               << "/server.key\n";
    if (!users_.empty()) {
        const std::string passwords = folder_ + "/passwords";
        // Creates the empty file that each mosquitto_passwd -b call then adds one user to.
        std::ofstream(passwords).close();
        for (const auto& [user, password] : users_)
            if (run({MOSQUITTO_PASSWD, "-b", passwords, user, password}) != 0) {
                error_ = "mosquitto_passwd failed";
                return false;
            }
        config << "password_file " << passwords << "\n";
    }
    // The flush reports whether every line reached the file.
    return static_cast<bool>(config.flush());
}

bool MosquittoBroker::start() {
    if (pid_ > 0) return true;
    // A zero port marks the first start; later starts reuse the same port and config, so clients
    // reconnect to the same address.
    if (port_ == 0) {
        port_ = free_port();
        if (!write_config()) return false;
    }
    pid_ = spawn_process({MOSQUITTO_BROKER, "-c", folder_ + "/mosquitto.conf"});
    if (pid_ < 0) {
        error_ = "cannot start " MOSQUITTO_BROKER " (scripts/install-deps.sh --tests installs it)";
        return false;
    }
    // Polls the port: the broker says nothing else when it is ready.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
        if (accepts_connections(port_)) return true;
        // A broker that exits before it listens is reaped here and reported with its log.
        if (int status; waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "the broker ended at once; see " + folder_ + "/mosquitto.log";
            return false;
        }
    }
    error_ = "the broker does not take connections on port " + std::to_string(port_);
    return false;
}

void MosquittoBroker::stop() {
    if (pid_ <= 0) return;
    // SIGCONT comes first so that a paused broker can act on SIGTERM; waitpid then blocks until it
    // has exited.
    kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

void MosquittoBroker::pause() {
    if (pid_ > 0) kill(pid_, SIGSTOP);
}

void MosquittoBroker::resume() {
    if (pid_ > 0) kill(pid_, SIGCONT);
}
