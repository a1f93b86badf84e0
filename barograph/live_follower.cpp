#include "barograph/live_follower.h"

#include <chrono>
#include <cstring>
#include <ctime>

#include "barograph/barograph_window.h"
#include "ipc/dde.h"
#include "platform/codepage.h"
#include "state/dde_names.h"

namespace {
constexpr auto SEARCH_INTERVAL = std::chrono::seconds(3);
constexpr auto SERVICE_TIMEOUT = std::chrono::seconds(2);
}  // namespace

LiveFollower::LiveFollower(BarographWindow& window, std::string folder, std::optional<std::uint32_t> serial)
    : window_(window), folder_(std::move(folder)), wanted_(serial), client_(SERVICE_TIMEOUT) {
    timer_.setInterval(SEARCH_INTERVAL);
    QObject::connect(&timer_, &QTimer::timeout, [this] { search(); });
    timer_.start();
    search();
}

LiveFollower::~LiveFollower() { notifier_.reset(); }

void LiveFollower::search() {
    if (client_.connected()) return;
    for (const DdeServicePair& pair : dde_wild_connect(folder_, DDE_SERVICE_NAME, "", CF_TEXT, SERVICE_TIMEOUT)) {
        const auto serial = serial_of_published_topic(pair.topic);
        if (!serial || (wanted_ && *serial != *wanted_)) continue;
        if (client_.connect(folder_, pair.service, pair.topic) != DdeClientResult::OK) continue;
        if (client_.advise_start(DDE_ITEM_RECORD, CF_TEXT) != DdeClientResult::OK) {
            client_.disconnect();
            continue;
        }
        serial_ = *serial;
        window_.set_live_instrument(serial_);
        notifier_ = std::make_unique<QSocketNotifier>(client_.descriptor(), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { read(); });
        read();  // the values the links sent at once
        return;
    }
}

void LiveFollower::read() {
    DdeUpdate update;
    DdeClientResult result;
    while ((result = client_.next_update(update, std::chrono::milliseconds(0))) == DdeClientResult::OK) {
        // CF_TEXT comes in Windows-1250 and ends at its NUL.
        const std::string text =
            windows1250_to_utf8(std::string_view(update.data.data(), strnlen(update.data.data(), update.data.size())));
        if (const auto tenths = published_reading(update.item, text))
            window_.add_reading(serial_, *tenths, static_cast<std::int64_t>(std::time(nullptr)));
    }
    if (result == DdeClientResult::TIMED_OUT) return;
    // The program closed, or it lost its instrument: the curve stays and the window says so;
    // the search goes on for the next one.
    notifier_.reset();
    client_.disconnect();
    window_.set_live_instrument(std::nullopt);
}
