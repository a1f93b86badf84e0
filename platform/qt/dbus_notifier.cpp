#include "platform/qt/dbus_notifier.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QVariantMap>
#include <atomic>

namespace {
const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");
const QString PATH = QStringLiteral("/org/freedesktop/Notifications");
const QString INTERFACE = QStringLiteral("org.freedesktop.Notifications");
// An answer later than this counts as none: the call is never waited for, only its watcher.
constexpr int CALL_TIMEOUT_MS = 10000;

QString q(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

struct DbusNotifier::Bus {
    std::string address;
    bool joined = false;
    QDBusConnection connection{QString()};
    QString private_name;  // set when this notifier opened a bus of its own
    NotifierUnavailable unavailable;
    std::atomic<bool> told{false};
    int in_flight = 0;  // on the notifier's thread alone

    void join();
    void tell(const std::string& why) {
        if (told.exchange(true) || !unavailable) return;
        unavailable(why);
    }
};

DbusNotifier::DbusNotifier(NotifierUnavailable unavailable, const std::string& bus_address)
    : bus_(std::make_shared<Bus>()) {
    bus_->unavailable = std::move(unavailable);
    bus_->address = bus_address;
}

DbusNotifier::~DbusNotifier() {
    if (!bus_->private_name.isEmpty()) QDBusConnection::disconnectFromBus(bus_->private_name);
}

// The bus is joined at the first notification, so a run without one costs nothing of it.
void DbusNotifier::Bus::join() {
    if (joined) return;
    joined = true;
    if (address.empty()) {
        connection = QDBusConnection::sessionBus();
    } else {
        static std::atomic<int> opened{0};
        private_name = QStringLiteral("vt310-notifier-%1").arg(opened.fetch_add(1));
        connection = QDBusConnection::connectToBus(q(address), private_name);
    }
}

void DbusNotifier::notify(const Notification& notification) {
    bus_->join();
    if (!bus_->connection.isConnected()) {
        const QDBusError error = bus_->connection.lastError();
        bus_->tell("no session bus" + (error.isValid() ? ": " + error.message().toStdString() : std::string()));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(notification.urgency)));
    if (!notification.desktop_entry.empty()) hints.insert(QStringLiteral("desktop-entry"), q(notification.desktop_entry));
    // No actions: some servers ignore them, and nothing here may depend on a click.
    call << q(notification.app_name) << static_cast<uint>(0) << q(notification.icon) << q(notification.summary)
         << q(notification.body) << QStringList() << hints << static_cast<int>(notification_expiry(notification));
    ++bus_->in_flight;
    auto* watcher = new QDBusPendingCallWatcher(bus_->connection.asyncCall(call, CALL_TIMEOUT_MS));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [bus = bus_](QDBusPendingCallWatcher* finished) {
        --bus->in_flight;
        if (finished->isError()) {
            const QDBusError error = finished->error();
            bus->tell(error.name().toStdString() + ": " + error.message().toStdString());
        }
        finished->deleteLater();
    });
}

int DbusNotifier::calls_in_flight() const { return bus_->in_flight; }
