/*
 * Converts between AlarmSettings and the dialog's text fields and checks what was typed.
 * alarm_settings_fields writes each figure, kept in tenths, as hPa with the given separator.
 * read_alarm_settings_fields parses each switched-on figure with parse_tenths and checks it
 * against its range and against the order of related thresholds. It stops at the first refusal and
 * returns that field with a Polish sentence. The separator passed in only shapes the texts;
 * parsing takes either a comma or a dot.
 */
#include "weather/alarm_settings_form.h"

#include <cstdlib>

namespace {
// The limits a figure is taken within: changes over three hours up to what no weather
// reaches, pressures the instrument can read, a stop up to a day.
constexpr std::int32_t CHANGE_MIN = 1;
constexpr std::int32_t CHANGE_MAX = 500;
// In tenths: 300,0 to 1100,0 hPa.
constexpr std::int32_t PRESSURE_MIN = 3000;
constexpr std::int32_t PRESSURE_MAX = 11000;
// Whole minutes; the check below compares them with tenths by multiplying by 10.
constexpr std::int32_t MINUTES_MIN = 1;
constexpr std::int32_t MINUTES_MAX = 1440;

// The magnitude is split into whole and tenth so that the sign is written once: -35 with "," gives
// "-3,5", and 30 gives "3,0".
std::string tenths_text(std::int32_t tenths, const std::string& separator) {
    const char* sign = tenths < 0 ? "-" : "";
    const std::int32_t whole = std::abs(tenths);
    return sign + std::to_string(whole / 10) + separator + std::to_string(whole % 10);
}

// Only spaces and tabs are trimmed; any other white space stays and makes parse_tenths refuse the
// text.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The limits are tenths, so the change limits print as 0,1 to 50,0 and the pressure limits as
// 300,0 to 1100,0.
std::string hpa_refusal(const char* name, std::int32_t low, std::int32_t high, const std::string& separator) {
    return std::string("Niepoprawna wartość: ") + name + ". Wpisz liczbę hektopaskali od " + tenths_text(low, separator) +
           " do " + tenths_text(high, separator) + ", z co najwyżej jedną cyfrą po przecinku.";
}
}  // namespace

// Reads the digits before the separator, then exactly one digit after it: "1013,2" gives 10132 and
// "3" gives 30, while "3,", "3,25" and "-3" are refused.
std::optional<std::int32_t> parse_tenths(std::string_view text) {
    text = trimmed(text);
    std::int64_t whole = 0;
    std::size_t digits = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        whole = whole * 10 + (text[i] - '0');
        // Stopping past 100000 keeps whole*10 well within int32, and any such figure is above
        // every range the form takes.
        if (whole > 100000) return std::nullopt;
    }
    if (digits == 0) return std::nullopt;
    std::int64_t tenth = 0;
    if (i < text.size()) {
        if (text[i] != ',' && text[i] != '.') return std::nullopt;
        ++i;
        // After the separator, exactly one digit must remain, and it must end the text.
        if (i + 1 != text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
        tenth = text[i] - '0';
    }
    return static_cast<std::int32_t>(whole * 10 + tenth);
}

AlarmSettingsFields alarm_settings_fields(const AlarmSettings& settings, const std::string& separator) {
    AlarmSettingsFields fields;
    fields.storm = settings.storm;
    fields.storm_warning = tenths_text(settings.storm_warning_tenths, separator);
    fields.storm_critical = tenths_text(settings.storm_critical_tenths, separator);
    fields.rapid_rise = settings.rapid_rise;
    fields.rise = tenths_text(settings.rise_tenths, separator);
    fields.data_stopped = settings.data_stopped;
    fields.stopped_minutes = std::to_string(settings.stopped_minutes);
    fields.high = settings.high_tenths.has_value();
    if (settings.high_tenths) fields.high_text = tenths_text(*settings.high_tenths, separator);
    fields.low = settings.low_tenths.has_value();
    if (settings.low_tenths) fields.low_text = tenths_text(*settings.low_tenths, separator);
    return fields;
}

AlarmSettingsRead read_alarm_settings_fields(const AlarmSettingsFields& fields, const AlarmSettings& before,
                                             const std::string& separator) {
    AlarmSettingsRead read;
    AlarmSettings settings = before;
    // Returns a copy of read whose settings are still empty, so each return refuse(...) hands back
    // a refusal.
    const auto refuse = [&](AlarmField field, std::string why) {
        read.field = field;
        read.refusal = std::move(why);
        return read;
    };
    // Both checks return none for unreadable text as well as for values out of range, so each
    // gives one refusal sentence.
    const auto change = [&](const std::string& text) -> std::optional<std::int32_t> {
        const auto tenths = parse_tenths(text);
        if (!tenths || *tenths < CHANGE_MIN || *tenths > CHANGE_MAX) return std::nullopt;
        return tenths;
    };
    const auto pressure = [&](const std::string& text) -> std::optional<std::int32_t> {
        const auto tenths = parse_tenths(text);
        if (!tenths || *tenths < PRESSURE_MIN || *tenths > PRESSURE_MAX) return std::nullopt;
        return tenths;
    };

    settings.storm = fields.storm;
    if (fields.storm) {
        const auto warning = change(fields.storm_warning);
        if (!warning)
            return refuse(AlarmField::STORM_WARNING,
                          hpa_refusal("próg ostrzeżenia o burzy", CHANGE_MIN, CHANGE_MAX, separator));
        const auto critical = change(fields.storm_critical);
        if (!critical)
            return refuse(AlarmField::STORM_CRITICAL,
                          hpa_refusal("próg alarmu krytycznego o burzy", CHANGE_MIN, CHANGE_MAX, separator));
        // Equal thresholds are refused too: with warning 3,0 and critical 3,0, the critical field
        // takes the focus.
        if (*critical <= *warning)
            return refuse(AlarmField::STORM_CRITICAL,
                          "Próg alarmu krytycznego o burzy musi być większy niż próg ostrzeżenia.");
        settings.storm_warning_tenths = *warning;
        settings.storm_critical_tenths = *critical;
    }
    settings.rapid_rise = fields.rapid_rise;
    if (fields.rapid_rise) {
        const auto rise = change(fields.rise);
        if (!rise) return refuse(AlarmField::RISE, hpa_refusal("próg szybkiego wzrostu", CHANGE_MIN, CHANGE_MAX, separator));
        settings.rise_tenths = *rise;
    }
    settings.data_stopped = fields.data_stopped;
    if (fields.data_stopped) {
        // parse_tenths gives tenths, so "15" reads as 150, passes the range of 10 to 14400, and is
        // stored as 15 minutes.
        const auto tenths = parse_tenths(fields.stopped_minutes);
        // Whole minutes: a tenth given, even ",0", is not what the field takes.
        const bool whole = fields.stopped_minutes.find_first_of(",.") == std::string::npos;
        if (!tenths || !whole || *tenths < MINUTES_MIN * 10 || *tenths > MINUTES_MAX * 10)
            return refuse(AlarmField::STOPPED_MINUTES,
                          "Niepoprawna wartość: czas bez pomiarów. Wpisz liczbę całkowitą minut od " +
                              std::to_string(MINUTES_MIN) + " do " + std::to_string(MINUTES_MAX) + ".");
        settings.stopped_minutes = *tenths / 10;
    }
    // Reset first, so a switch turned off leaves no threshold, unlike the other kinds, which keep
    // their figures.
    settings.high_tenths.reset();
    if (fields.high) {
        const auto high = pressure(fields.high_text);
        if (!high)
            return refuse(AlarmField::HIGH, hpa_refusal("próg wysokiego ciśnienia", PRESSURE_MIN, PRESSURE_MAX, separator));
        settings.high_tenths = *high;
    }
    settings.low_tenths.reset();
    if (fields.low) {
        const auto low = pressure(fields.low_text);
        if (!low)
            return refuse(AlarmField::LOW, hpa_refusal("próg niskiego ciśnienia", PRESSURE_MIN, PRESSURE_MAX, separator));
        // High is read before low, so this compares with the threshold just typed; with high off,
        // there is nothing to compare.
        if (settings.high_tenths && *low >= *settings.high_tenths)
            return refuse(AlarmField::LOW, "Próg niskiego ciśnienia musi być mniejszy niż próg wysokiego.");
        settings.low_tenths = *low;
    }
    read.settings = settings;
    return read;
}
