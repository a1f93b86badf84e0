#pragma once
// The notifier over the freedesktop notification service on the session bus, with Qt's own
// D-Bus module: each notification is one asynchronous call of Notify, and the bus is joined on
// a thread of its own, so the window's thread never waits on the bus. Without a bus, without a
// service owning the name, or on an error answer, the unavailable callback hears of it once,
// and later notifications are still sent (a service may start after the program).

#include <memory>
#include <string>

#include "platform/notifications.h"

class DbusNotifier final : public Notifier {
public:
    // `bus_address` empty: the session bus of the user's session; else that bus alone (tests
    // run a private one). Lives on the thread whose event loop hears the answers. The bus is
    // joined at the first notification.
    explicit DbusNotifier(NotifierUnavailable unavailable, const std::string& bus_address = {});
    ~DbusNotifier() override;
    DbusNotifier(const DbusNotifier&) = delete;
    DbusNotifier& operator=(const DbusNotifier&) = delete;

    void notify(const Notification& notification) override;
    // Calls sent whose answer has not come yet, with those waiting for the bus to be joined.
    int calls_in_flight() const;

    struct Bus;

private:
    std::shared_ptr<Bus> bus_;
};
