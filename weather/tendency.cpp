#include "weather/tendency.h"

#include <algorithm>
#include <cmath>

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

std::string_view tendency_words(std::int32_t change_tenths) {
    const std::int32_t amount = change_tenths < 0 ? -change_tenths : change_tenths;
    const bool rising = change_tenths > 0;
    if (amount < 1) return "bez zmian";
    if (amount <= 15) return rising ? "powoli rośnie" : "powoli spada";
    if (amount <= 35) return rising ? "rośnie" : "spada";
    if (amount <= 60) return rising ? "szybko rośnie" : "szybko spada";
    return rising ? "bardzo szybko rośnie" : "bardzo szybko spada";
}

// A stand-in until the nearest-window rule is written: the exact windows only.
std::optional<TendencySpan> nearest_three_hour_tendency(const std::vector<MinuteRow>& rows, std::int64_t now,
                                                        std::string* why) {
    const auto start = window_mean(rows, now - TENDENCY_MINUTES);
    const auto end = window_mean(rows, now);
    const auto exact = three_hour_tendency(rows, now);
    if (!exact || !start || !end) {
        if (why) *why = "brak danych z ostatnich 3 h";
        return std::nullopt;
    }
    return TendencySpan{*exact, static_cast<std::int32_t>(std::lround(*end - *start)), now - TENDENCY_MINUTES, now};
}
