#include "app/beside_logger.h"

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <vector>

namespace {
// Short: the service comes back within a second of a restarted logger's identification, and
// the question waits on this after the logger ended.
constexpr auto WATCH_INTERVAL = std::chrono::seconds(1);
constexpr auto SERVICE_TIMEOUT = std::chrono::seconds(2);
}  // namespace

BesideLogger::BesideLogger(std::int32_t port, PortHolder logger, std::string folder, Events events)
    : port_(port), logger_(std::move(logger)), events_(std::move(events)),
      reader_(std::move(folder), std::nullopt, SERVICE_TIMEOUT) {
    timer_.setInterval(WATCH_INTERVAL);
    QObject::connect(&timer_, &QTimer::timeout, [this] { watch(); });
}

void BesideLogger::start() {
    timer_.start();
    watch();
}

BesideLogger::~BesideLogger() { notifier_.reset(); }

// A process of another user answers EPERM: it runs all the same.
bool BesideLogger::logger_runs() const { return kill(logger_.pid, 0) == 0 || errno == EPERM; }

void BesideLogger::watch() {
    if (reader_.following()) return;
    if (reader_.search()) {
        // A logger started anew holds the port under another pid.
        if (!logger_runs()) {
            if (const auto holder = port_logger(port_)) logger_ = *holder;
        }
        told_free_ = false;
        notifier_ = std::make_unique<QSocketNotifier>(reader_.descriptor(), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { read(); });
        if (events_.followed) events_.followed(reader_.serial());
        read();  // the reading the links sent at once
        return;
    }
    // The port is opened only once its logger has gone: never under a logger that is starting.
    if (!told_free_ && !logger_runs() && open_port(port_).is_open()) {
        told_free_ = true;
        if (events_.port_free) events_.port_free();
    }
}

void BesideLogger::read() {
    std::vector<PublishedReading> readings;
    const bool still = reader_.read(readings);
    for (const PublishedReading& reading : readings)
        if (events_.reading) events_.reading(reading);
    if (still) return;
    notifier_.reset();
    if (events_.lost) events_.lost();
}
