#pragma once
// A private session bus for one test (its own dbus-daemon) and, when asked, a notification
// service on it: it owns org.freedesktop.Notifications and records every Notify call, or
// answers each with an error as a broken service would. Its answers are served by the test's
// own event loop, so a test waits for a call by serving events.

#include <sys/types.h>

#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct RecordedNotification {
    std::string app_name;
    std::string icon;
    std::string summary;
    std::string body;
    int urgency = -1;  // the hint's byte; -1: not sent
    std::string desktop_entry;
    std::int32_t expire_ms = 0;
    std::vector<std::string> actions;
};

class NotificationServer {
public:
    enum class Service { NONE, RECORDING, FAILING };
    explicit NotificationServer(Service service = Service::RECORDING);
    ~NotificationServer();
    NotificationServer(const NotificationServer&) = delete;
    NotificationServer& operator=(const NotificationServer&) = delete;

    // Empty once the bus runs (and the service owns its name, when there is one).
    const std::string& error() const { return error_; }
    // The bus's address, for DBUS_SESSION_BUS_ADDRESS or a notifier of its own.
    const std::string& address() const { return address_; }
    std::vector<RecordedNotification> calls() const;

    struct Service_;

private:
    pid_t daemon_ = -1;
    std::string address_;
    std::string error_;
    QString connection_name_;
    std::unique_ptr<Service_> service_;
};
