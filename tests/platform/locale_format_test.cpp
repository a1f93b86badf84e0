/*
 * Checks the locale formatting functions: how POSIX locale names map to ICU ones, which
 * environment variable decides the locale for numbers and for times, and how dates, times and the
 * decimal separator come out. ScopedEnvironment clears LC_ALL, LC_NUMERIC, LC_TIME and LANG for
 * each test and puts them back afterwards. Each test therefore starts from the default and sets
 * only what it needs. The expectations after a change show that the functions read the environment
 * at every call.
 */
#include "platform/locale_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unicode/timezone.h>

namespace {

// Sets the locale variables for one test and puts the previous ones back.
class ScopedEnvironment {
public:
    ScopedEnvironment() {
        for (const char* name : NAMES) {
            const char* value = std::getenv(name);
            // saved_ holds one entry per name, in NAMES order, so the destructor pairs them by
            // index.
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        for (std::size_t i = 0; i < std::size(NAMES); ++i) {
            if (saved_[i]) setenv(NAMES[i], saved_[i]->c_str(), 1);
            else unsetenv(NAMES[i]);
        }
    }
    void set(const char* name, const char* value) { setenv(name, value, 1); }

private:
    static constexpr const char* NAMES[] = {"LC_ALL", "LC_NUMERIC", "LC_TIME", "LANG"};
    std::vector<std::optional<std::string>> saved_;
};

SystemTime at(int year, int month, int day, int hour, int minute, int second) {
    SystemTime t;
    t.year = static_cast<std::uint16_t>(year);
    t.month = static_cast<std::uint16_t>(month);
    t.day = static_cast<std::uint16_t>(day);
    t.hour = static_cast<std::uint16_t>(hour);
    t.minute = static_cast<std::uint16_t>(minute);
    t.second = static_cast<std::uint16_t>(second);
    return t;
}

// The codeset and the '@' modifier are dropped. C, POSIX, C.UTF-8 and an empty name all map to
// en_US_POSIX.
TEST(IcuLocaleFromPosix, MapsPosixNamesToIcuLocales) {
    const struct {
        const char* posix;
        const char* icu;
    } cases[] = {
        {"pl_PL.UTF-8", "pl_PL"}, {"pl_PL", "pl_PL"},         {"de_DE@euro", "de_DE"},
        {"sr_RS.UTF-8@latin", "sr_RS"}, {"C", "en_US_POSIX"}, {"POSIX", "en_US_POSIX"},
        {"C.UTF-8", "en_US_POSIX"},     {"", "en_US_POSIX"},
    };
    for (const auto& c : cases) EXPECT_EQ(icu_locale_from_posix(c.posix), c.icu) << c.posix;
}

TEST(LocaleName, FollowsThePosixOrderOfVariablesPerCategory) {
    ScopedEnvironment env;
    // With all four variables cleared, the default is en_US_POSIX, the same as for C.
    EXPECT_EQ(locale_name(LOCALE_NUMERIC), "en_US_POSIX");

    env.set("LANG", "de_DE.UTF-8");
    env.set("LC_TIME", "pl_PL.UTF-8");
    // LC_NUMERIC is unset, so numbers fall back to LANG, while LC_TIME wins for times.
    EXPECT_EQ(locale_name(LOCALE_NUMERIC), "de_DE");
    EXPECT_EQ(locale_name(LOCALE_TIME), "pl_PL");

    env.set("LC_ALL", "");  // empty counts as unset
    EXPECT_EQ(locale_name(LOCALE_TIME), "pl_PL");
    env.set("LC_ALL", "C");
    // A non-empty LC_ALL overrides both the category variable and LANG.
    EXPECT_EQ(locale_name(LOCALE_NUMERIC), "en_US_POSIX");
    EXPECT_EQ(locale_name(LOCALE_TIME), "en_US_POSIX");
}

TEST(LocaleFormat, PolishAndPosixLocalesFormatTheirOwnWay) {
    ScopedEnvironment env;
    const SystemTime t = at(2024, 1, 12, 14, 5, 7);

    env.set("LC_ALL", "pl_PL.UTF-8");
    EXPECT_EQ(locale_decimal_separator(), ",");
    EXPECT_EQ(locale_leading_zero(), 1);
    EXPECT_EQ(format_short_date(t), "12.01.2024");
    EXPECT_EQ(format_long_date(t), "12 stycznia 2024");
    EXPECT_EQ(format_time_with_seconds(t), "14:05:07");
    EXPECT_EQ(format_time_without_seconds(t), "14:05");

    // The switch must show at the very next call: nothing may stay cached from pl_PL.
    env.set("LC_ALL", "C");
    EXPECT_EQ(locale_decimal_separator(), ".");
    EXPECT_EQ(format_short_date(t), "1/12/24");
    EXPECT_EQ(format_long_date(t), "January 12, 2024");
    EXPECT_EQ(format_time_with_seconds(t), "2:05:07\u202FPM");
    EXPECT_EQ(format_time_without_seconds(t), "2:05\u202FPM");
}

TEST(LocaleFormat, NumbersAndDatesFollowTheirOwnCategory) {
    ScopedEnvironment env;
    env.set("LC_NUMERIC", "pl_PL.UTF-8");
    env.set("LC_TIME", "C");
    EXPECT_EQ(locale_decimal_separator(), ",");
    // The separator comes from pl_PL and the date picture from C in one process, so each category
    // is resolved on its own.
    EXPECT_EQ(format_short_date(at(2024, 1, 12, 14, 5, 7)), "1/12/24");
}

TEST(LocaleFormat, SeparatorIsOneWholeCharacter) {
    ScopedEnvironment env;
    env.set("LC_ALL", "ar_EG.UTF-8");
    EXPECT_EQ(locale_decimal_separator(), "\u066B");  // two bytes in UTF-8, one character
}

TEST(LocaleFormat, FieldsAreShownAsTheyStandWhateverTheTimeZone) {
    ScopedEnvironment env;
    env.set("LC_ALL", "pl_PL.UTF-8");
    // The previous default zone is kept so it can be put back at the end, as the default is shared
    // by the whole process.
    std::unique_ptr<icu::TimeZone> previous(icu::TimeZone::createDefault());
    // 02:30 on that day does not exist in Warsaw (clocks jump to 03:00): a conversion
    // through the zone would move it, the fields must not.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Europe/Warsaw"));
    const SystemTime gap = at(2024, 3, 31, 2, 30, 0);
    EXPECT_EQ(format_time_with_seconds(gap), "02:30:00");
    EXPECT_EQ(format_short_date(gap), "31.03.2024");
    // This zone is far ahead of UTC, so converting 23:59 on 31 December through it would shift the
    // date; the fields must not move.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Pacific/Kiritimati"));
    EXPECT_EQ(format_long_date(at(2024, 12, 31, 23, 59, 0)), "31 grudnia 2024");
    EXPECT_EQ(format_time_without_seconds(at(2024, 12, 31, 23, 59, 0)), "23:59");
    icu::TimeZone::setDefault(*previous);
}

TEST(LocaleFormat, InvalidFieldsGiveNoText) {
    ScopedEnvironment env;
    env.set("LC_ALL", "pl_PL.UTF-8");
    // Month 0, 29 February of a non-leap year, month 13 and hour 24 are each out of range.
    for (const SystemTime& t : {at(2024, 0, 12, 14, 5, 7), at(2023, 2, 29, 14, 5, 7), at(2024, 13, 1, 0, 0, 0),
                                at(2024, 1, 12, 24, 0, 0)}) {
        EXPECT_EQ(format_short_date(t), "") << t.month << "/" << t.day << " " << t.hour;
        EXPECT_EQ(format_time_with_seconds(t), "");
    }
}

TEST(LocaleFormat, FixedPicturesIgnoreTheLocale) {
    ScopedEnvironment env;
    const SystemTime t = at(987, 3, 4, 5, 6, 7);
    for (const char* locale : {"pl_PL.UTF-8", "C", "ar_EG.UTF-8"}) {
        env.set("LC_ALL", locale);
        // Year 987 is padded to four digits, and the dots and colons do not follow the locale.
        EXPECT_EQ(format_date_yyyy_mm_dd(t), "0987.03.04") << locale;
        EXPECT_EQ(format_time_hh_mm_ss(t), "05:06:07") << locale;
    }
}

}  // namespace
