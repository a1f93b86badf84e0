#pragma once
// The live reading for a barograph that runs beside the program polling the instrument: the
// publishing service is looked for every few seconds while there is none, and its updates
// are read as they come, on the window's thread.

#include <QSocketNotifier>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "barograph/published_reading.h"
#include "ipc/dde_client.h"

class BarographWindow;

class LiveFollower {
public:
    // Follows the instrument `serial`, or the first the service offers, in the service folder.
    LiveFollower(BarographWindow& window, std::string folder, std::optional<std::uint32_t> serial);
    ~LiveFollower();
    bool following() const { return client_.connected(); }

private:
    void search();
    void read();

    BarographWindow& window_;
    std::string folder_;
    std::optional<std::uint32_t> wanted_;
    std::uint32_t serial_ = 0;
    DdeClient client_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer timer_;
};
