#pragma once
// The three-hour pressure tendency as a meteorological observer reports it: the amount of
// the change of station pressure over the last three hours and its characteristic, one of
// the nine codes of the international code table for it (0..8). How the characteristic is
// read from the archive's minutes is our own rule, written down in docs/barograph.md.

#include <cstdint>
#include <optional>
#include <string>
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

// The tendency over about three hours when the archive does not hold the three hours to the
// minute (a gap, a restart): each of the three ten-minute means is taken from the nearest
// ten-minute window that holds rows, within TENDENCY_MARGIN_MINUTES of where it belongs, and
// the span actually used is told. The end belongs at `now` and is never later (the newest
// rows serve while they end within the margin of now), the start three hours before now, the
// middle halfway between the two windows found. The change is the change over that span, not
// scaled to three hours. Exactly three_hour_tendency's answer when the archive holds the three
// hours.
constexpr std::int64_t TENDENCY_MARGIN_MINUTES = 30;
struct TendencySpan {
    Tendency tendency;
    std::int32_t change = 0;  // tenths of hPa, signed: end minus start
    std::int64_t from = 0;    // the minute ending the first ten-minute window used
    std::int64_t to = 0;      // the minute ending the last one
    friend bool operator==(const TendencySpan&, const TendencySpan&) = default;
};
// None, with the reason in `why` (Polish, for the panel: which end the archive lacks), when no
// window within the margin holds rows.
std::optional<TendencySpan> nearest_three_hour_tendency(const std::vector<MinuteRow>& rows, std::int64_t now,
                                                        std::string* why = nullptr);

// The forecasters' bands of a three-hour change: steady under 0.1 hPa, slowly 0.1 to 1.5,
// plain 1.6 to 3.5, quickly 3.6 to 6.0, very rapidly above 6.0, each rising or falling. The
// words a person reads and the names a program reads both come from the band, so they never
// disagree.
enum class TendencyBand {
    VERY_RAPIDLY_FALLING,
    QUICKLY_FALLING,
    FALLING,
    SLOWLY_FALLING,
    STEADY,
    SLOWLY_RISING,
    RISING,
    QUICKLY_RISING,
    VERY_RAPIDLY_RISING,
};
// The band of a change in tenths of hPa, signed.
TendencyBand tendency_band(std::int32_t change_tenths);
// The band's name for data, in ASCII snake case: "steady", "slowly_rising", "very_rapidly_falling".
std::string_view tendency_band_name(TendencyBand band);
// The band in Polish: "bez zmian", "powoli rośnie", "bardzo szybko spada".
std::string_view tendency_words(TendencyBand band);
// The words of the band of a three-hour change (tenths of hPa, signed).
std::string_view tendency_words(std::int32_t change_tenths);
