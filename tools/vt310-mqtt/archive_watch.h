#pragma once
// What the bridge tells from the archive: each instrument's alarms and three-hour tendency,
// read-only, on a thread of its own, so that an archive on a disk that does not answer
// delays them and holds nothing else of the bridge (the reading, the broker, its end). The
// archive is read from the logger's file: the alarms it keeps reach the broker even while the
// instrument's publishing service is gone (a pulled cable: data stopped).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_rows.h"
#include "weather/tendency.h"

struct InstrumentWeather {
    std::uint32_t serial = 0;
    std::optional<TendencySpan> tendency;
    std::string why;  // why there is no tendency
    // The newest episode of each kind (indexed by AlarmKind) within the last day, or one still
    // in force however old.
    std::array<std::optional<AlarmEpisode>, std::size(ALARM_KINDS)> newest;
};

// The instrument's weather at the UTC minute `now` from `archive`.
InstrumentWeather read_weather(ArchiveRows& archive, std::uint32_t serial, std::int64_t now);
// The instruments of `archive` heard within the last day, or with an alarm in force.
std::vector<std::uint32_t> recent_instruments(ArchiveRows& archive, std::int64_t now);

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
