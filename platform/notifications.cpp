/*
 * A critical notification gets 0, never expiring. A negative request becomes -1, and others pass
 * unchanged.
 */
#include "platform/notifications.h"

std::int32_t notification_expiry(const Notification& notification) {
    if (notification.urgency == NotificationUrgency::CRITICAL) return 0;
    return notification.expire_ms < 0 ? -1 : notification.expire_ms;
}
