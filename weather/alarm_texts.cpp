/*
 * Turns an alarm episode into the Polish texts of a notification. alarm_summary gives a headline
 * with the kind and its figure, prefixed once the episode has ended. alarm_body gives the
 * instrument, the level and the span in the computer's local time.
 */
#include "weather/alarm_texts.h"

#include <cstdio>
#include <cstdlib>

#include "platform/local_time.h"

namespace {

// Tenths of hPa as "6,4" with the separator given; unsigned: the words carry the sign.
std::string hpa(std::int32_t tenths, const std::string& separator) {
    // The value is widened before llabs so that even the lowest int32 has a magnitude; -64 gives
    // "6,4".
    const std::int64_t amount = std::llabs(static_cast<long long>(tenths));
    return std::to_string(amount / 10) + separator + std::to_string(amount % 10);
}

// A UTC minute in the computer's local time, as Polish dates are written.
std::string local_time_text(std::int64_t minute) {
    // The minute becomes seconds for local_time_at; the text reads day.month.year hour:minute.
    const SystemTime t = local_time_at(minute * 60);
    char text[32];
    std::snprintf(text, sizeof text, "%02u.%02u.%04u %02u:%02u", static_cast<unsigned>(t.day),
                  static_cast<unsigned>(t.month), static_cast<unsigned>(t.year), static_cast<unsigned>(t.hour),
                  static_cast<unsigned>(t.minute));
    return text;
}

}  // namespace

std::string alarm_summary(const AlarmEpisode& episode, const std::string& decimal_separator) {
    std::string text;
    switch (episode.kind) {
    case AlarmKind::STORM:
        text = "Burza: spadek ciśnienia o " + hpa(episode.figure, decimal_separator) + " hPa w 3 h";
        break;
    case AlarmKind::RAPID_RISE:
        text = "Szybki wzrost ciśnienia o " + hpa(episode.figure, decimal_separator) + " hPa w 3 h";
        break;
    case AlarmKind::DATA_STOPPED:
        // The data stopped figure is in minutes, not tenths, so it is written whole.
        text = "Brak pomiarów od " + std::to_string(episode.figure) + " min";
        break;
    case AlarmKind::HIGH: text = "Wysokie ciśnienie: " + hpa(episode.figure, decimal_separator) + " hPa"; break;
    case AlarmKind::LOW: text = "Niskie ciśnienie: " + hpa(episode.figure, decimal_separator) + " hPa"; break;
    }
    if (episode.end) text = "Koniec alarmu: " + text;
    return text;
}

std::string alarm_body(const AlarmEpisode& episode, const std::string&) {
    // Serial 0 names no instrument, so the prefix is left out.
    std::string text = episode.serial ? "Przyrząd nr " + std::to_string(episode.serial) + ". " : std::string();
    text += episode.level == AlarmLevel::CRITICAL ? "Alarm krytyczny" : "Ostrzeżenie";
    text += ", od " + local_time_text(episode.onset);
    if (episode.end) text += " do " + local_time_text(*episode.end);
    return text + ".";
}
