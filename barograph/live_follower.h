#pragma once
// The live reading for a barograph that runs beside the program polling the instrument: the
// publishing service is looked for every few seconds while there is none, and its readings
// are read as they come, on the window's thread.

#include <QSocketNotifier>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "state/published_reader.h"

class BarographWindow;

class LiveFollower {
public:
    // Follows the instrument `serial`, or the first the service offers, in the service folder.
    LiveFollower(BarographWindow& window, std::string folder, std::optional<std::uint32_t> serial);
    ~LiveFollower();
    bool following() const { return reader_.following(); }

private:
    void search();
    void read();

    BarographWindow& window_;
    PublishedReader reader_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer timer_;
};
