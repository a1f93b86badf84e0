#pragma once
// What the bridge tells from the archive: each instrument's alarms and three-hour tendency,
// read-only, on a thread of its own, so that an archive on a disk that does not answer
// delays them and holds nothing else of the bridge (the reading, the broker, its end). The
// archive is read from the logger's file: the alarms it keeps reach the broker even while the
// instrument's publishing service is gone (a pulled cable: data stopped).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "weather/instrument_weather.h"

class ArchiveWatch {
public:
    // The archive at `path`; its reader is opened on the worker, as the file may not exist yet.
    explicit ArchiveWatch(std::string path);
    // Waits a second for a read in progress, then leaves it to its disk.
    ~ArchiveWatch();
    ArchiveWatch(const ArchiveWatch&) = delete;
    ArchiveWatch& operator=(const ArchiveWatch&) = delete;

    // Readable when an answer is there to take.
    int descriptor() const;
    // Asks for the weather of `serials` and, with `recent`, of the archive's recent
    // instruments; a question not yet taken up is replaced.
    void ask(std::vector<std::uint32_t> serials, bool recent);
    // The newest answer, if one came; none when the archive file does not exist.
    std::optional<std::vector<InstrumentWeather>> take();

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};
