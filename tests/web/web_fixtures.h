#pragma once
// What the web answers' tests share: a present moment, a live reading and rows of a pressure.

#include <cstdint>
#include <vector>

#include "tools/vt310-web/web_answers.h"

namespace web_test {

constexpr std::uint32_t SERIAL = 12345678;
constexpr std::int64_t NOW_S = 1797230347;  // 2026-12-14T06:39:07Z
constexpr std::int64_t NOW_MINUTE = NOW_S / 60;

inline LiveReading live_reading(std::int32_t tenths, LiveReading::State state = LiveReading::State::LIVE) {
    LiveReading live;
    live.state = state;
    live.service = "vt310d";
    live.pace = std::chrono::milliseconds(1000);
    live.sequence = 42;
    PublishedRecord record;
    record.serial = SERIAL;
    record.tenths = tenths;
    record.good = true;
    record.taken = NOW_S - 1;
    live.record = record;
    live.heard = NOW_S - 1;
    return live;
}

inline MinuteRow row(std::int64_t minute, std::int32_t mean, RowSource source = RowSource::LIVE) {
    return {minute, mean, mean - 1, mean + 1, source == RowSource::LIVE ? 60 : 1, source};
}

}  // namespace web_test
