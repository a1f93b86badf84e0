/*
 * Formats dates, times and number conventions in the locale the environment names, using ICU
 * alone. locale_name reads LC_ALL, the category's variable and LANG in that order and turns the
 * first one set into an ICU id. Each date function fetches a per-thread formatter cached by locale
 * and kind. It builds an instant from the SystemTime fields on a strict GMT calendar and formats
 * it in GMT, so the fields come out unchanged. The decimal separator and leading-zero facts are
 * asked of ICU once per locale and thread, through remembered.
 */
#include "platform/locale_format.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace {

// An unset variable and an empty one both give an empty string, and locale_name treats them alike.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

enum FormatKind { DATE_SHORT, DATE_LONG, TIME_MEDIUM, TIME_SHORT, WEEKDAY_DATE, MONTH_YEAR };

// ICU's formatters are costly to make and the same few serve every poll cycle, so each
// thread keeps those it made, by locale. They are not shared: one formatter must not be
// used by two threads at once.
icu::DateFormat* date_format(const std::string& locale_id, FormatKind kind) {
    // Keyed by locale id and kind. operator[] inserts an empty slot on first use. A creation that
    // fails leaves the slot empty, so the next call tries again.
    thread_local std::map<std::pair<std::string, int>, std::unique_ptr<icu::DateFormat>> made;
    std::unique_ptr<icu::DateFormat>& format = made[{locale_id, kind}];
    if (!format) {
        const icu::Locale locale(locale_id.c_str());
        switch (kind) {
        case DATE_SHORT: format.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale)); break;
        case DATE_LONG: format.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kLong, locale)); break;
        case TIME_MEDIUM: format.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, locale)); break;
        case TIME_SHORT: format.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale)); break;
        case WEEKDAY_DATE:
        case MONTH_YEAR: {
            // The locale's own order and marks for the fields: a short weekday, the day and the
            // month; or the month and the year.
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
            if (U_FAILURE(status)) break;
            const icu::UnicodeString pattern =
                generator->getBestPattern(icu::UnicodeString(kind == WEEKDAY_DATE ? "EEEdMM" : "MMyyyy"), status);
            if (U_FAILURE(status)) break;
            auto made_format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
            if (U_SUCCESS(status)) format = std::move(made_format);
            break;
        }
        }
        // The fields are already local time: pin both sides to GMT so nothing shifts them.
        if (format) format->setTimeZone(*icu::TimeZone::getGMT());
    }
    return format.get();
}

std::string format_with_icu(const SystemTime& time, FormatKind kind) {
    icu::DateFormat* format = date_format(locale_name(LOCALE_TIME), kind);
    if (!format) return {};

    // Making a calendar costs more than formatting with it: each thread keeps one.
    UErrorCode status = U_ZERO_ERROR;
    // Non-lenient, so fields such as 31 February or hour 24 make getTime fail instead of rolling
    // over into the next month or day.
    thread_local icu::GregorianCalendar calendar = [] {
        UErrorCode made = U_ZERO_ERROR;
        icu::GregorianCalendar strict(*icu::TimeZone::getGMT(), icu::Locale::getRoot(), made);
        strict.setLenient(false);
        return strict;
    }();
    // clear() drops every field of the previous call before the new ones are set, so nothing
    // carries over between formats.
    calendar.clear();
    // ICU months count from 0, so month 12 becomes 11. Month 0 becomes -1 and is refused below.
    calendar.set(time.year, static_cast<int32_t>(time.month) - 1, time.day, time.hour, time.minute, time.second);
    calendar.set(UCAL_MILLISECOND, time.milliseconds);
    const UDate instant = calendar.getTime(status);
    // Month 0 marks a SystemTime with no time, and it gives an empty text even if the calendar
    // accepted it.
    if (U_FAILURE(status) || time.month == 0) return {};

    icu::UnicodeString text;
    format->format(instant, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

// Cuts at the first '.' or '@', so "de_DE.UTF-8@euro" keeps "de_DE". With neither mark, the whole
// name is kept.
std::string icu_locale_from_posix(std::string_view posix_name) {
    // language[_territory][.codeset][@modifier]: ICU wants language_territory.
    const std::size_t end = posix_name.find_first_of(".@");
    std::string_view base = posix_name.substr(0, end);
    if (base.empty() || base == "C" || base == "POSIX") return "en_US_POSIX";
    return std::string(base);
}

std::string locale_name(LocaleCategory category) {
    // The category's own variable sits between LC_ALL and LANG. With none set, the empty name maps
    // to en_US_POSIX.
    for (const char* name : {"LC_ALL", category == LOCALE_NUMERIC ? "LC_NUMERIC" : "LC_TIME", "LANG"}) {
        // An empty variable counts as unset, as it does for setlocale().
        std::string value = environment(name);
        if (!value.empty()) return icu_locale_from_posix(value);
    }
    return icu_locale_from_posix({});
}

namespace {
// A failure or an empty symbol falls back to ".". One code point is kept: two UTF-16 units when
// the first is a lead surrogate, else one.
std::string decimal_separator_of(const std::string& locale_id) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::DecimalFormatSymbols symbols(icu::Locale(locale_id.c_str()), status);
    if (U_FAILURE(status)) return ".";
    const icu::UnicodeString& separator = symbols.getConstSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol);
    if (separator.isEmpty()) return ".";
    std::string out;
    separator.tempSubString(0, U16_IS_LEAD(separator.charAt(0)) ? 2 : 1).toUTF8String(out);
    return out;
}

// A locale whose number formatter failed, or is not a DecimalFormat, is taken to write the leading
// zero.
int leading_zero_of(const std::string& locale_id) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(icu::Locale(locale_id.c_str()), status));
    const auto* decimal = dynamic_cast<const icu::DecimalFormat*>(format.get());
    if (U_FAILURE(status) || decimal == nullptr) return 1;
    return decimal->getMinimumIntegerDigits() > 0 ? 1 : 0;
}

// What a locale says, asked of ICU once per locale and thread.
template <typename Value>
Value remembered(const std::string& locale_id, Value (*ask)(const std::string&)) {
    // Each Value type gets its own map, since each instantiation has its own thread_local. The
    // first answer for a locale is stored, and later calls return it.
    thread_local std::map<std::string, Value> known;
    auto it = known.find(locale_id);
    if (it == known.end()) it = known.emplace(locale_id, ask(locale_id)).first;
    return it->second;
}
}  // namespace

// The locale is read again on each call, so a changed environment uses or fills another entry.
// Entries for earlier locales stay in the map.
std::string locale_decimal_separator() {
    return remembered<std::string>(locale_name(LOCALE_NUMERIC), decimal_separator_of);
}

int locale_leading_zero() { return remembered<int>(locale_name(LOCALE_NUMERIC), leading_zero_of); }

std::string format_short_date(const SystemTime& time) { return format_with_icu(time, DATE_SHORT); }
std::string format_weekday_and_date(const SystemTime& time) { return format_with_icu(time, WEEKDAY_DATE); }
std::string format_month_and_year(const SystemTime& time) { return format_with_icu(time, MONTH_YEAR); }
std::string format_long_date(const SystemTime& time) { return format_with_icu(time, DATE_LONG); }
std::string format_time_with_seconds(const SystemTime& time) { return format_with_icu(time, TIME_MEDIUM); }
std::string format_time_without_seconds(const SystemTime& time) { return format_with_icu(time, TIME_SHORT); }

// The fields are printed as they stand, with no check. Year 2024, month 1, day 12 gives
// "2024.01.12", and 32 bytes hold any three 16-bit values.
std::string format_date_yyyy_mm_dd(const SystemTime& time) {
    char text[32];
    std::snprintf(text, sizeof text, "%04u.%02u.%02u", unsigned{time.year}, unsigned{time.month}, unsigned{time.day});
    return text;
}

std::string format_time_hh_mm_ss(const SystemTime& time) {
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", unsigned{time.hour}, unsigned{time.minute}, unsigned{time.second});
    return text;
}
