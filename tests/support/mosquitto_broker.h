#pragma once
// A real mosquitto broker for one test: its own config in a private folder, a free port on
// loopback that it keeps across restarts, no persistence (a restart forgets every retained
// message, as a broker without a store does), and optionally users with passwords.

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

class MosquittoBroker {
public:
    using Users = std::vector<std::pair<std::string, std::string>>;  // name, password

    // `folder` must exist; `users` empty lets anyone in.
    MosquittoBroker(std::string folder, Users users = {});
    // Takes connections over TLS only, with a certificate for 127.0.0.1 and localhost that a
    // CA made for the purpose signed; false with the reason in error(). Before start().
    bool use_tls();
    // The CA's certificate, for the broker's clients; empty without TLS.
    const std::string& ca_file() const { return ca_file_; }
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    // Starts the broker and waits until it takes connections; false with the reason in error().
    bool start();
    void stop();
    // A broker that hangs: it keeps its connections but reads and answers nothing.
    void pause();
    void resume();
    int port() const { return port_; }
    const std::string& error() const { return error_; }

private:
    bool write_config();

    std::string folder_;
    Users users_;
    int port_ = 0;
    pid_t pid_ = -1;
    std::string error_;
    std::string ca_file_;
};
