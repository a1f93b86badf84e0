#pragma once
// A desktop notification: a short message the desktop shows outside the program's windows,
// in the form of the freedesktop notification service (an application's name, icon, summary
// and body, an urgency, the desktop entry it comes from, an expiry). The interface knows
// nothing of what is told; the program installs a notifier over the session's service.

#include <cstdint>
#include <functional>
#include <string>

enum class NotificationUrgency : std::uint8_t { LOW = 0, NORMAL = 1, CRITICAL = 2 };

struct Notification {
    std::string app_name;
    std::string icon;  // a themed icon's name or an absolute path; empty: none
    std::string summary;
    std::string body;
    NotificationUrgency urgency = NotificationUrgency::NORMAL;
    std::string desktop_entry;  // the desktop file's name without ".desktop"; empty: none
    // Milliseconds; -1 leaves it to the server. A critical one never expires by itself,
    // whatever is asked here: someone must see it.
    std::int32_t expire_ms = -1;
};

// The expiry sent for a notification: 0 (never) for a critical one, else what it asks.
std::int32_t notification_expiry(const Notification& notification);

class Notifier {
public:
    virtual ~Notifier() = default;
    // Hands the notification over and returns at once; what the desktop does with it (shown,
    // clicked, expired, refused) is not waited for, and nothing depends on it.
    virtual void notify(const Notification& notification) = 0;
};

// Called once, the first time a notification cannot be delivered (no session bus, no service
// owning the name, an error answer), with why in a line for a person.
using NotifierUnavailable = std::function<void(const std::string& why)>;
