/*
 * Starts a private dbus-daemon with its stdout on a pipe and reads the bus address it prints. When
 * a service is wanted, it connects to that bus under a unique connection name, registers Service_
 * at the notifications path and claims the well-known name. Service_ answers Notify calls as the
 * connection delivers them: either with an error, or by recording the call and replying with its
 * 1-based id. calls() copies the record under the same lock. Failures are left in error_ rather
 * than thrown. The destructor unregisters the object, drops the connection and terminates the
 * daemon.
 */
#include "tests/support/notification_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QVariantMap>
#include <atomic>

extern char** environ;

struct NotificationServer::Service_ final : QDBusVirtualObject {
    explicit Service_(bool failing) : failing(failing) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Any other member is reported as not handled.
        if (message.member() != QLatin1String("Notify")) return false;
        if (failing) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                                     QStringLiteral("the test's service refuses")));
            return true;
        }
        const QList<QVariant> args = message.arguments();
        RecordedNotification call;
        // Notify carries eight arguments: app name, replaced id, icon, summary, body, actions,
        // hints and timeout. With any other count the call is still recorded, with default fields.
        if (args.size() == 8) {
            call.app_name = args[0].toString().toStdString();
            call.icon = args[2].toString().toStdString();
            call.summary = args[3].toString().toStdString();
            call.body = args[4].toString().toStdString();
            for (const QString& action : args[5].toStringList()) call.actions.push_back(action.toStdString());
            // Hints arrive as a D-Bus dictionary argument, so they are converted to a map before
            // lookup.
            const QVariantMap hints = qdbus_cast<QVariantMap>(args[6]);
            if (hints.contains(QStringLiteral("urgency"))) {
                // For example, urgency 2 sent as a byte records 2, but 2 sent as an int32 records
                // 99; without the hint it stays -1.
                const QVariant urgency = hints.value(QStringLiteral("urgency"));
                // The notification protocol wants a byte; anything else is recorded as 99.
                call.urgency = urgency.metaType().id() == QMetaType::UChar ? urgency.toInt() : 99;
            }
            call.desktop_entry = hints.value(QStringLiteral("desktop-entry")).toString().toStdString();
            call.expire_ms = args[7].toInt();
        }
        // The id is the call count after appending: the first call gets 1, the third gets 3.
        std::uint32_t id;
        {
            std::lock_guard guard(lock);
            calls.push_back(call);
            id = static_cast<std::uint32_t>(calls.size());
        }
        // The reply goes out after the lock is released.
        connection.send(message.createReply(QVariant::fromValue(id)));
        return true;
    }

    const bool failing;
    mutable std::mutex lock;
    std::vector<RecordedNotification> calls;
};

namespace {
// The address the daemon prints on its first line, read within a generous bound.
std::string read_address(int fd, std::string& error) {
    std::string line;
    char c;
    for (;;) {
        // One byte per read, so nothing past the newline is consumed. Each byte gets a fresh
        // 10-second poll, so the bound holds per byte, not for the whole line.
        pollfd waiting{fd, POLLIN, 0};
        if (poll(&waiting, 1, 10000) <= 0) {
            error = "dbus-daemon printed no address";
            return {};
        }
        const ssize_t got = read(fd, &c, 1);
        // Zero is end of file: the daemon closed its stdout, usually by exiting.
        if (got <= 0) {
            error = "dbus-daemon ended before printing its address (is the package dbus-daemon installed?)";
            return {};
        }
        if (c == '\n') return line;
        line += c;
    }
}
}  // namespace

NotificationServer::NotificationServer(Service service) {
    int out[2];
    // O_CLOEXEC keeps both ends out of the daemon; the dup2 copy on descriptor 1 does not carry
    // the flag.
    if (pipe2(out, O_CLOEXEC) != 0) {
        error_ = "no pipe";
        return;
    }
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, out[1], 1);
    // Its complaints of the machine's limits are no concern of a test's.
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // posix_spawnp looks the program up on PATH.
    if (posix_spawnp(&daemon_, "dbus-daemon", &files, nullptr, argv.data(), environ) != 0) daemon_ = -1;
    posix_spawn_file_actions_destroy(&files);
    // Closing the parent's write end lets read() see end of file when the daemon dies without
    // printing; otherwise only the poll timeout would end the wait.
    close(out[1]);
    if (daemon_ < 0) {
        close(out[0]);
        error_ = "dbus-daemon could not be started (is the package dbus-daemon installed?)";
        return;
    }
    address_ = read_address(out[0], error_);
    close(out[0]);
    // daemon_ is set here whether or not an address came, so the destructor still stops the
    // daemon.
    if (address_.empty() || service == Service::NONE) return;

    // Qt shares connections by name, so a process-wide counter keeps each server's connection its
    // own: the second server made uses suffix 1.
    static std::atomic<int> made{0};
    connection_name_ = QStringLiteral("vt310-test-notifications-%1").arg(made.fetch_add(1));
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address_), connection_name_);
    // Created even when the checks below fail; the destructor body unregisters it while service_
    // still exists.
    service_ = std::make_unique<Service_>(service == Service::FAILING);
    if (!bus.isConnected()) {
        error_ = "cannot connect to the private bus: " + bus.lastError().message().toStdString();
    } else if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), service_.get())) {
        error_ = "cannot serve /org/freedesktop/Notifications";
    } else if (!bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        error_ = "cannot own org.freedesktop.Notifications: " + bus.lastError().message().toStdString();
    }
}

NotificationServer::~NotificationServer() {
    if (!connection_name_.isEmpty()) {
        // Built from the name, this refers to the connection opened in the constructor.
        QDBusConnection bus(connection_name_);
        bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(connection_name_);
    }
    if (daemon_ > 0) {
        // Waiting reaps the daemon so no zombie is left behind.
        kill(daemon_, SIGTERM);
        waitpid(daemon_, nullptr, 0);
    }
}

std::vector<RecordedNotification> NotificationServer::calls() const {
    // There is no service_ with Service::NONE or when the bus never came up, so nothing was
    // recorded.
    if (!service_) return {};
    std::lock_guard guard(service_->lock);
    return service_->calls;
}
