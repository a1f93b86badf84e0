#pragma once
// What vt310d tells the service manager that started it, through the notification socket
// named by NOTIFY_SOCKET: ready, what it does, that it is alive, that it is stopping. Without
// that socket (a run from a shell) every call does nothing.
//
// A notification never waits: a manager that does not read its socket (a full queue) loses
// that notification, and the event loop that sends it goes on serving the publishing service
// and the closing signals.

#include <chrono>
#include <string>

class ServiceManager {
public:
    ServiceManager();
    ~ServiceManager();
    ServiceManager(const ServiceManager&) = delete;
    ServiceManager& operator=(const ServiceManager&) = delete;

    // How often the manager wants to hear that the service is alive (WatchdogSec=, handed
    // down as WATCHDOG_USEC); zero when it does not watch.
    std::chrono::microseconds watchdog_interval() const { return watchdog_interval_; }

    // Once the settings are read and the port is open or being retried.
    void ready(const std::string& status);
    // The one line `systemctl status` shows; sent only when it changed.
    void status(const std::string& status);
    void alive();
    void stopping();

private:
    // False when the notification could not leave at once (or there is no manager).
    bool send(const std::string& message);

    std::chrono::microseconds watchdog_interval_{0};
    std::string status_;
    bool ready_said_ = true;  // until ready(): nothing to say again
    int socket_ = -1;
    std::string address_;  // NOTIFY_SOCKET: a path, or an abstract name after '@'
};
