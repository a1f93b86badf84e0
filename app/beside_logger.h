#pragma once
// The desktop program beside the logger service that holds its port: the logger's readings
// followed through its publishing service, and the moment the port is free again (the logger
// has ended and the port opens). It runs on the window's thread, as the barograph's follower
// does: the service's socket is read when it has something, the search and the port's test
// come from a timer, and nothing here waits on a disk.

#include <QSocketNotifier>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "link/ports.h"
#include "state/published_reader.h"

class BesideLogger {
public:
    struct Events {
        // The service was found: its instrument's readings follow.
        std::function<void(std::uint32_t serial)> followed;
        std::function<void(const PublishedReading& reading)> reading;
        // The service ended: the logger lost its instrument, or it is ending.
        std::function<void()> lost;
        // The logger no longer runs and the port opens; told once for each logger followed.
        std::function<void()> port_free;
    };

    // Watches `logger`, which holds COM`port`, through the service in `folder`, once started:
    // the events may come at once, when whoever keeps it has it.
    BesideLogger(std::int32_t port, PortHolder logger, std::string folder, Events events);
    ~BesideLogger();
    void start();

    std::int32_t port() const { return port_; }
    // The logger that holds the port, or held it last.
    const PortHolder& logger() const { return logger_; }
    bool following() const { return reader_.following(); }

private:
    void watch();
    void read();
    bool logger_runs() const;

    std::int32_t port_;
    PortHolder logger_;
    Events events_;
    PublishedReader reader_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer timer_;
    bool told_free_ = false;
};
