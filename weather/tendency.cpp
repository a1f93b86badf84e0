#include "weather/tendency.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

enum class Shape { FALLING, STEADY, RISING };

Shape shape_of(double change) {
    if (change > TENDENCY_STEADY_TENTHS) return Shape::RISING;
    if (change < -TENDENCY_STEADY_TENTHS) return Shape::FALLING;
    return Shape::STEADY;
}

// The mean of the rows' means over the ten minutes ending at `end` (inclusive); none when
// no row lies there. Rows of an instrument's memory recorded every few minutes still count:
// one record in the window is enough.
std::optional<double> window_mean(const std::vector<MinuteRow>& rows, std::int64_t end) {
    const std::int64_t first = end - TENDENCY_MEAN_MINUTES + 1;
    auto it = std::lower_bound(rows.begin(), rows.end(), first,
                               [](const MinuteRow& row, std::int64_t minute) { return row.minute < minute; });
    double sum = 0;
    int count = 0;
    for (; it != rows.end() && it->minute <= end; ++it) {
        sum += it->mean;
        ++count;
    }
    if (count == 0) return std::nullopt;
    return sum / count;
}

// "More quickly" and "more slowly" compare the two halves of the same sign: one at least
// twice the other. Between those the pressure moved at about one pace.
enum class Pace { SLOWER, SAME, FASTER };
Pace pace_of(double first_half, double second_half) {
    const double a = std::fabs(first_half), b = std::fabs(second_half);
    if (b * 2 < a) return Pace::SLOWER;
    if (b > a * 2) return Pace::FASTER;
    return Pace::SAME;
}

}  // namespace

int tendency_code(double first_half, double second_half, std::int32_t whole) {
    const Shape first = shape_of(first_half), second = shape_of(second_half);
    if (whole == 0) {
        if (first == Shape::RISING && second == Shape::FALLING) return 0;
        if (first == Shape::FALLING && second == Shape::RISING) return 5;
        return 4;
    }
    if (whole > 0) {
        if (second == Shape::FALLING) return 0;  // rising, then falling, ending higher
        if (first == Shape::RISING && second == Shape::STEADY) return 1;
        if (first != Shape::RISING && second == Shape::RISING) return 3;
        if (first == Shape::RISING && second == Shape::RISING) {
            switch (pace_of(first_half, second_half)) {
            case Pace::SLOWER: return 1;
            case Pace::FASTER: return 3;
            case Pace::SAME: return 2;
            }
        }
        return 2;  // both halves steady, yet higher: a slow even rise
    }
    if (second == Shape::RISING) return 5;  // falling, then rising, ending lower
    if (first == Shape::FALLING && second == Shape::STEADY) return 6;
    if (first != Shape::FALLING && second == Shape::FALLING) return 8;
    if (first == Shape::FALLING && second == Shape::FALLING) {
        switch (pace_of(first_half, second_half)) {
        case Pace::SLOWER: return 6;
        case Pace::FASTER: return 8;
        case Pace::SAME: return 7;
        }
    }
    return 7;
}

std::optional<Tendency> three_hour_tendency(const std::vector<MinuteRow>& rows, std::int64_t now) {
    const auto start = window_mean(rows, now - TENDENCY_MINUTES);
    const auto middle = window_mean(rows, now - TENDENCY_MINUTES / 2);
    const auto end = window_mean(rows, now);
    if (!start || !middle || !end) return std::nullopt;
    const auto whole = static_cast<std::int32_t>(std::lround(*end - *start));
    return Tendency{std::abs(whole), tendency_code(*middle - *start, *end - *middle, whole)};
}

std::string_view tendency_description(int code) {
    switch (code) {
    case 0: return "wzrost, potem spadek; ciśnienie takie samo lub wyższe";
    case 1: return "wzrost, potem bez zmian lub wolniejszy wzrost; ciśnienie wyższe";
    case 2: return "wzrost równy lub nierówny; ciśnienie wyższe";
    case 3: return "spadek lub bez zmian, potem wzrost, albo wzrost coraz szybszy; ciśnienie wyższe";
    case 4: return "bez zmian; ciśnienie takie samo";
    case 5: return "spadek, potem wzrost; ciśnienie takie samo lub niższe";
    case 6: return "spadek, potem bez zmian lub wolniejszy spadek; ciśnienie niższe";
    case 7: return "spadek równy lub nierówny; ciśnienie niższe";
    case 8: return "bez zmian lub wzrost, potem spadek, albo spadek coraz szybszy; ciśnienie niższe";
    }
    return "";
}

TendencyBand tendency_band(std::int32_t change_tenths) {
    const std::int32_t amount = change_tenths < 0 ? -change_tenths : change_tenths;
    const bool rising = change_tenths > 0;
    if (amount < 1) return TendencyBand::STEADY;
    if (amount <= 15) return rising ? TendencyBand::SLOWLY_RISING : TendencyBand::SLOWLY_FALLING;
    if (amount <= 35) return rising ? TendencyBand::RISING : TendencyBand::FALLING;
    if (amount <= 60) return rising ? TendencyBand::QUICKLY_RISING : TendencyBand::QUICKLY_FALLING;
    return rising ? TendencyBand::VERY_RAPIDLY_RISING : TendencyBand::VERY_RAPIDLY_FALLING;
}

std::string_view tendency_band_name(TendencyBand band) {
    switch (band) {
    case TendencyBand::VERY_RAPIDLY_FALLING: return "very_rapidly_falling";
    case TendencyBand::QUICKLY_FALLING: return "quickly_falling";
    case TendencyBand::FALLING: return "falling";
    case TendencyBand::SLOWLY_FALLING: return "slowly_falling";
    case TendencyBand::STEADY: return "steady";
    case TendencyBand::SLOWLY_RISING: return "slowly_rising";
    case TendencyBand::RISING: return "rising";
    case TendencyBand::QUICKLY_RISING: return "quickly_rising";
    case TendencyBand::VERY_RAPIDLY_RISING: return "very_rapidly_rising";
    }
    return "steady";
}

std::string_view tendency_words(TendencyBand band) {
    switch (band) {
    case TendencyBand::VERY_RAPIDLY_FALLING: return "bardzo szybko spada";
    case TendencyBand::QUICKLY_FALLING: return "szybko spada";
    case TendencyBand::FALLING: return "spada";
    case TendencyBand::SLOWLY_FALLING: return "powoli spada";
    case TendencyBand::STEADY: return "bez zmian";
    case TendencyBand::SLOWLY_RISING: return "powoli rośnie";
    case TendencyBand::RISING: return "rośnie";
    case TendencyBand::QUICKLY_RISING: return "szybko rośnie";
    case TendencyBand::VERY_RAPIDLY_RISING: return "bardzo szybko rośnie";
    }
    return "";
}

std::string_view tendency_words(std::int32_t change_tenths) { return tendency_words(tendency_band(change_tenths)); }

namespace {

// The end of the ten-minute window nearest `target` that holds rows, no further than the margin
// from it and never after `latest`. The exact window when it holds rows; else the ten minutes
// ending at the newest row before it, or those beginning at the oldest row after it (cut at
// `latest`), whichever ends nearer `target` (the earlier on a tie): a window next to a gap is
// then as full as the rows allow, not one row at its edge.
std::optional<std::int64_t> nearest_window(const std::vector<MinuteRow>& rows, std::int64_t target, std::int64_t latest) {
    if (window_mean(rows, target)) return target;
    const auto after = std::upper_bound(rows.begin(), rows.end(), target,
                                        [](std::int64_t minute, const MinuteRow& row) { return minute < row.minute; });
    std::optional<std::int64_t> best;
    std::int64_t distance = TENDENCY_MARGIN_MINUTES + 1;
    if (after != rows.begin()) {
        const std::int64_t end = std::prev(after)->minute;  // before the exact window: it holds none
        if (target - end < distance) best = end, distance = target - end;
    }
    if (after != rows.end() && after->minute <= latest) {
        const std::int64_t end = std::min(after->minute + TENDENCY_MEAN_MINUTES - 1, latest);
        if (end - target < distance) best = end;
    }
    return best;
}

}  // namespace

std::optional<TendencySpan> nearest_three_hour_tendency(const std::vector<MinuteRow>& rows, std::int64_t now,
                                                        std::string* why) {
    // The end belongs at now, never later: the newest rows serve while they are within the
    // margin of now. The start belongs three hours before now.
    const auto to = nearest_window(rows, now, now);
    const auto from = nearest_window(rows, now - TENDENCY_MINUTES, now);
    if (!to || !from || *from >= *to) {
        if (why) {
            if (!to && !from) *why = "brak pomiarów sprzed 3 h i z ostatnich 30 min";
            else if (!to) *why = "brak pomiarów z ostatnich 30 min";
            else *why = "brak pomiarów sprzed 3 h";
        }
        return std::nullopt;
    }
    // The middle belongs halfway along the span actually used, so that the two halves the
    // characteristic compares are of one length.
    const std::int64_t halfway = *from + (*to - *from) / 2;
    const auto middle = nearest_window(rows, halfway, *to - 1);
    if (!middle || *middle <= *from || *middle >= *to) {
        if (why) *why = "brak pomiarów sprzed 1,5 h";
        return std::nullopt;
    }
    const double start = *window_mean(rows, *from), centre = *window_mean(rows, *middle), end = *window_mean(rows, *to);
    const auto whole = static_cast<std::int32_t>(std::lround(end - start));
    if (why) why->clear();
    return TendencySpan{Tendency{std::abs(whole), tendency_code(centre - start, end - centre, whole)}, whole, *from,
                        *to};
}
