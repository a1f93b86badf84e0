// What the programs beside the logger take of the archive for each instrument: the newest episode of each kind,
// the tendency, and which instruments are worth telling of.
#include <gtest/gtest.h>

#include <map>

#include "weather/instrument_weather.h"

namespace {
constexpr std::int64_t NOW = 29'432'165;

class FakeArchive final : public ArchiveRows {
public:
    std::map<std::uint32_t, std::vector<MinuteRow>> minutes;
    std::map<std::uint32_t, std::vector<AlarmEpisode>> kept;

    std::vector<std::uint32_t> instruments() override {
        std::vector<std::uint32_t> serials;
        for (const auto& [serial, rows] : minutes) serials.push_back(serial);
        return serials;
    }
    std::vector<MinuteRow> rows(std::uint32_t serial, std::int64_t first, std::int64_t end) override {
        std::vector<MinuteRow> found;
        for (const MinuteRow& row : minutes[serial])
            if (row.minute >= first && row.minute < end) found.push_back(row);
        return found;
    }
    std::vector<AlarmEpisode> episodes(std::uint32_t serial, std::int64_t first, std::int64_t end) override {
        std::vector<AlarmEpisode> found;
        for (const AlarmEpisode& e : kept[serial])
            if (e.onset < end && (!e.end || *e.end >= first)) found.push_back(e);
        return found;
    }
    std::string problem() const override { return {}; }
};

AlarmEpisode episode(AlarmKind kind, std::int64_t onset, std::optional<std::int64_t> end) {
    AlarmEpisode e;
    e.serial = 1;
    e.kind = kind;
    e.onset = onset;
    e.end = end;
    return e;
}

TEST(ArchiveWatch, TheNewestEpisodeOfEachKindAndTheTendency) {
    FakeArchive archive;
    // A storm that ended, then one in force; a data stopped that ended; no rise.
    archive.kept[1] = {episode(AlarmKind::STORM, NOW - 600, NOW - 400), episode(AlarmKind::DATA_STOPPED, NOW - 300, NOW - 200),
                       episode(AlarmKind::STORM, NOW - 100, std::nullopt)};
    for (std::int64_t m = NOW - 200; m <= NOW; ++m)
        archive.minutes[1].push_back({m, static_cast<std::int32_t>(10200 - (m - (NOW - 200)) / 3), 0, 0, 1, RowSource::LIVE});
    const InstrumentWeather weather = read_weather(archive, 1, NOW);
    const auto& storm = weather.newest[static_cast<std::size_t>(AlarmKind::STORM)];
    ASSERT_TRUE(storm);
    EXPECT_EQ(storm->onset, NOW - 100);
    EXPECT_FALSE(storm->end);
    const auto& stopped = weather.newest[static_cast<std::size_t>(AlarmKind::DATA_STOPPED)];
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(stopped->end);
    EXPECT_FALSE(weather.newest[static_cast<std::size_t>(AlarmKind::RAPID_RISE)]);
    ASSERT_TRUE(weather.tendency) << weather.why;
    EXPECT_LT(weather.tendency->change, -50);

    // Without rows there is no tendency, and it says why.
    const InstrumentWeather empty = read_weather(archive, 2, NOW);
    EXPECT_FALSE(empty.tendency);
    EXPECT_NE(empty.why, "");
}

// Heard within a day, or with an alarm in force however old: an instrument silent for two
// days still shows its data stopped.
TEST(ArchiveWatch, RecentInstrumentsAreThoseHeardLatelyOrInAlarm) {
    FakeArchive archive;
    archive.minutes[1] = {{NOW - 10, 10000, 10000, 10000, 1, RowSource::LIVE}};
    archive.minutes[2] = {{NOW - 3000, 10000, 10000, 10000, 1, RowSource::LIVE}};
    archive.kept[2] = {episode(AlarmKind::DATA_STOPPED, NOW - 2990, std::nullopt)};
    archive.minutes[3] = {{NOW - 3000, 10000, 10000, 10000, 1, RowSource::LIVE}};
    archive.kept[3] = {episode(AlarmKind::DATA_STOPPED, NOW - 2990, NOW - 2000)};
    EXPECT_EQ(recent_instruments(archive, NOW), (std::vector<std::uint32_t>{1, 2}));
}

}  // namespace
