#include "platform/qt/dbus_notifier.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QVariantMap>
#include <QTimer>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {
const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");
const QString PATH = QStringLiteral("/org/freedesktop/Notifications");
const QString INTERFACE = QStringLiteral("org.freedesktop.Notifications");
// An answer later than this counts as none: the call is never waited for, only its watcher.
constexpr int CALL_TIMEOUT_MS = 10000;

QString q(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

// What the thread joining the bus hands back: the connection, once made or failed. It holds
// nothing of Qt's objects but the connection's handle, so it may outlive the notifier.
struct Joining {
    std::mutex lock;
    std::optional<QDBusConnection> connection;
};

struct DbusNotifier::Bus : std::enable_shared_from_this<DbusNotifier::Bus> {
    // Notifications handed over while the bus is being joined, sent once it is; beyond this
    // many the oldest are dropped (a bus that never answers must not grow the program).
    static constexpr std::size_t WAITING_LIMIT = 16;

    std::string address;
    enum class State { NOT_YET, JOINING, JOINED } state = State::NOT_YET;
    std::shared_ptr<Joining> joining;
    std::unique_ptr<QTimer> joined_check;  // on the notifier's thread, while joining
    std::deque<Notification> waiting;
    QDBusConnection connection{QString()};
    QString private_name;  // set when this notifier opened a bus of its own
    NotifierUnavailable unavailable;
    bool told = false;
    int in_flight = 0;  // on the notifier's thread alone

    void start_joining();
    void check_joined();
    void send(const Notification& notification);
    void tell(const std::string& why) {
        if (told || !unavailable) return;
        told = true;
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

// The bus is joined at the first notification, so a run without one costs nothing of it, and
// on a thread of its own: Qt waits for the connection to be made, and a bus daemon that does
// not answer would hold the window's thread until D-Bus gives up.
void DbusNotifier::Bus::start_joining() {
    if (state != State::NOT_YET) return;
    state = State::JOINING;
    joining = std::make_shared<Joining>();
    if (!address.empty()) {
        static std::atomic<int> opened{0};
        private_name = QStringLiteral("vt310-notifier-%1").arg(opened.fetch_add(1));
    }
    std::thread([joining = joining, address = q(address), name = private_name] {
        const QDBusConnection made =
            address.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection::connectToBus(address, name);
        std::lock_guard guard(joining->lock);
        joining->connection = made;
    }).detach();
    joined_check = std::make_unique<QTimer>();
    joined_check->setInterval(10);
    QObject::connect(joined_check.get(), &QTimer::timeout, [this] { check_joined(); });
    joined_check->start();
}

void DbusNotifier::Bus::check_joined() {
    {
        std::lock_guard guard(joining->lock);
        if (!joining->connection) return;
        connection = *joining->connection;
    }
    state = State::JOINED;
    joined_check->stop();
    std::deque<Notification> held;
    held.swap(waiting);
    for (const Notification& notification : held) send(notification);
}

void DbusNotifier::notify(const Notification& notification) {
    bus_->start_joining();
    if (bus_->state == Bus::State::JOINED) return bus_->send(notification);
    if (bus_->waiting.size() >= Bus::WAITING_LIMIT) bus_->waiting.pop_front();
    bus_->waiting.push_back(notification);
}

void DbusNotifier::Bus::send(const Notification& notification) {
    if (!connection.isConnected()) {
        const QDBusError error = connection.lastError();
        tell("no session bus" + (error.isValid() ? ": " + error.message().toStdString() : std::string()));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(notification.urgency)));
    if (!notification.desktop_entry.empty()) hints.insert(QStringLiteral("desktop-entry"), q(notification.desktop_entry));
    // No actions: some servers ignore them, and nothing here may depend on a click.
    call << q(notification.app_name) << static_cast<uint>(0) << q(notification.icon) << q(notification.summary)
         << q(notification.body) << QStringList() << hints << static_cast<int>(notification_expiry(notification));
    ++in_flight;
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call, CALL_TIMEOUT_MS));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [bus = shared_from_this()](QDBusPendingCallWatcher* finished) {
        --bus->in_flight;
        if (finished->isError()) {
            const QDBusError error = finished->error();
            bus->tell(error.name().toStdString() + ": " + error.message().toStdString());
        }
        finished->deleteLater();
    });
}

int DbusNotifier::calls_in_flight() const { return bus_->in_flight + static_cast<int>(bus_->waiting.size()); }
