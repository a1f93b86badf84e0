#pragma once
// The three-hour pressure tendency as a meteorological observer reports it: the amount of
// the change of station pressure over the last three hours and its characteristic, one of
// the nine codes of the international code table for it (0..8). How the characteristic is
// read from the archive's minutes is our own rule, written down in docs/barograph.md.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "archive/archive_rows.h"

// The three levels the rule compares: 10-minute means ending at t - 3 h, t - 1.5 h and t.
constexpr std::int64_t TENDENCY_MINUTES = 180;
constexpr std::int64_t TENDENCY_MEAN_MINUTES = 10;
// A half-change within this many tenths of hPa counts as steady.
constexpr double TENDENCY_STEADY_TENTHS = 1.0;

struct Tendency {
    std::int32_t amount = 0;  // tenths of hPa, unsigned: the sign is in the code
    int code = 4;             // 0..8
    friend bool operator==(const Tendency&, const Tendency&) = default;
};

// The tendency at the minute `now` (UTC minutes since the epoch) from rows oldest first,
// those of [now - 3 h - 9 min, now] at least; none when one of the three 10-minute windows
// holds no row, as the archive then does not hold the three hours.
std::optional<Tendency> three_hour_tendency(const std::vector<MinuteRow>& rows, std::int64_t now);

// The characteristic from the two half-changes and the whole change, all in tenths of hPa
// (the whole change already rounded to whole tenths).
int tendency_code(double first_half, double second_half, std::int32_t whole);

// The code's meaning in Polish, in a few words a person reads beside the curve.
std::string_view tendency_description(int code);
