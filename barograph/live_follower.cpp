#include "barograph/live_follower.h"

#include <chrono>
#include <ctime>
#include <vector>

#include "barograph/barograph_window.h"
#include "barograph/published_reading.h"

namespace {
constexpr auto SEARCH_INTERVAL = std::chrono::seconds(3);
constexpr auto SERVICE_TIMEOUT = std::chrono::seconds(2);
}  // namespace

LiveFollower::LiveFollower(BarographWindow& window, std::string folder, std::optional<std::uint32_t> serial)
    : window_(window), reader_(std::move(folder), serial, SERVICE_TIMEOUT) {
    timer_.setInterval(SEARCH_INTERVAL);
    QObject::connect(&timer_, &QTimer::timeout, [this] { search(); });
    timer_.start();
    search();
}

LiveFollower::~LiveFollower() { notifier_.reset(); }

void LiveFollower::search() {
    if (reader_.following() || !reader_.search()) return;
    window_.set_live_instrument(reader_.serial());
    notifier_ = std::make_unique<QSocketNotifier>(reader_.descriptor(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { read(); });
    read();  // the reading the links sent at once
}

void LiveFollower::read() {
    std::vector<PublishedReading> readings;
    const bool still = reader_.read(readings);
    for (const PublishedReading& reading : readings) {
        const LiveReading live = live_reading(reading.record, static_cast<std::int64_t>(std::time(nullptr)));
        window_.add_reading(reader_.serial(), live.tenths, live.utc_s);
    }
    if (still) return;
    // The program closed, or it lost its instrument: the curve stays and the window says so;
    // the search goes on for the next one.
    notifier_.reset();
    window_.set_live_instrument(std::nullopt);
}
