// The alarms dialog's fields without a window: the settings shown and read back, and every
// figure that cannot be read exactly refused with the field named, never rounded or guessed.
#include "weather/alarm_settings_form.h"

#include <gtest/gtest.h>

namespace {

// parse_tenths turns a decimal text into tenths: comma or point both serve, surrounding spaces are
// ignored, and "1013,2" gives 10132. A sign, a second decimal digit, a lone separator or any stray
// character gives no value. So does 99999999999, whose tenths would not fit in 32 bits.
TEST(AlarmSettingsForm, ReadsTenthsExactlyOrNotAtAll) {
    const struct { const char* text; std::optional<std::int32_t> tenths; } cases[] = {
        {"3", 30},        {"3,5", 35},       {"3.5", 35},      {" 6,0 ", 60},   {"1013,2", 10132}, {"0,1", 1},
        {"", std::nullopt},   {" ", std::nullopt},  {"3,55", std::nullopt}, {"-3", std::nullopt}, {"+3", std::nullopt},
        {"3,", std::nullopt}, {",5", std::nullopt}, {"3,5,1", std::nullopt}, {"3 5", std::nullopt}, {"3a", std::nullopt},
        {"99999999999", std::nullopt},
    };
    // The quoted text goes into each failure message, so a case such as " " can be told apart from
    // "".
    for (const auto& c : cases) EXPECT_EQ(parse_tenths(c.text), c.tenths) << "'" << c.text << "'";
}

TEST(AlarmSettingsForm, TheFieldsGiveBackWhatTheyShow) {
    AlarmSettings settings;
    settings.storm_warning_tenths = 25;
    settings.data_stopped = false;
    settings.stopped_minutes = 15;
    settings.high_tenths = 10350;
    settings.hold_minutes = 45;  // not in the dialog: kept
    // The default critical threshold shows as "6,0" though it was never set here. The high
    // threshold 10350 shows as "1035,0". An unset low threshold gives an unticked box and an empty
    // text.
    const AlarmSettingsFields fields = alarm_settings_fields(settings, ",");
    EXPECT_EQ(fields.storm_warning, "2,5");
    EXPECT_EQ(fields.storm_critical, "6,0");
    EXPECT_EQ(fields.stopped_minutes, "15");
    EXPECT_TRUE(fields.high);
    EXPECT_EQ(fields.high_text, "1035,0");
    EXPECT_FALSE(fields.low);
    EXPECT_EQ(fields.low_text, "");
    // The earlier settings are passed in as the base, so hold_minutes, which the dialog lacks,
    // comes back unchanged. The whole-struct equality checks both this and every field that was
    // shown.
    const AlarmSettingsRead read = read_alarm_settings_fields(fields, settings, ",");
    ASSERT_TRUE(read.settings) << read.refusal;
    EXPECT_EQ(*read.settings, settings);

    // Defaults: high and low off, no threshold.
    const AlarmSettingsRead defaults = read_alarm_settings_fields(alarm_settings_fields({}, "."), {}, ".");
    // Default fields built and read with "." must give back the default settings exactly.
    ASSERT_TRUE(defaults.settings);
    EXPECT_EQ(*defaults.settings, AlarmSettings{});
}

TEST(AlarmSettingsForm, SwitchingOffKeepsTheFiguresOrForgetsTheThreshold) {
    AlarmSettings before;
    before.low_tenths = 9800;
    // The storm, low and high fields start from before; each is then changed so one switch turns
    // each way.
    AlarmSettingsFields fields = alarm_settings_fields(before, ",");
    fields.storm = false;
    fields.storm_warning = "nonsense";  // not read while off
    fields.low = false;
    fields.high = true;
    fields.high_text = "1040";
    // A storm switched off keeps its earlier figures, and its text is never parsed. A low
    // threshold switched off becomes no threshold at all.
    const AlarmSettingsRead read = read_alarm_settings_fields(fields, before, ",");
    ASSERT_TRUE(read.settings) << read.refusal;
    EXPECT_FALSE(read.settings->storm);
    EXPECT_EQ(read.settings->storm_warning_tenths, before.storm_warning_tenths);
    EXPECT_EQ(read.settings->low_tenths, std::nullopt);
    EXPECT_EQ(read.settings->high_tenths, 10400);
}

// Each case starts from the default fields and changes only what its lambda touches. A refusal
// must then name the field and contain the expected fragment of its sentence.
TEST(AlarmSettingsForm, RefusesWhatItCannotTakeNamingTheField) {
    const struct {
        const char* name;
        void (*change)(AlarmSettingsFields&);
        AlarmField field;
        const char* said;
    } cases[] = {
        {"empty warning", [](AlarmSettingsFields& f) { f.storm_warning = ""; }, AlarmField::STORM_WARNING,
         "próg ostrzeżenia o burzy"},
        {"two decimals", [](AlarmSettingsFields& f) { f.storm_critical = "6,25"; }, AlarmField::STORM_CRITICAL,
         "od 0,1 do 50,0"},
        {"zero", [](AlarmSettingsFields& f) { f.storm_warning = "0"; }, AlarmField::STORM_WARNING, "od 0,1"},
        {"critical not above warning", [](AlarmSettingsFields& f) { f.storm_critical = "3,0"; },
         AlarmField::STORM_CRITICAL, "musi być większy niż próg ostrzeżenia"},
        {"a rise of letters", [](AlarmSettingsFields& f) { f.rise = "sześć"; }, AlarmField::RISE, "szybkiego wzrostu"},
        {"minutes with a decimal", [](AlarmSettingsFields& f) { f.stopped_minutes = "10,0"; },
         AlarmField::STOPPED_MINUTES, "liczbę całkowitą minut od 1 do 1440"},
        {"no minutes", [](AlarmSettingsFields& f) { f.stopped_minutes = "0"; }, AlarmField::STOPPED_MINUTES, "minut"},
        {"high switched on without a figure", [](AlarmSettingsFields& f) { f.high = true; }, AlarmField::HIGH,
         "wysokiego ciśnienia"},
        {"low beyond the instrument", [](AlarmSettingsFields& f) { f.low = true, f.low_text = "150"; }, AlarmField::LOW,
         "od 300,0 do 1100,0"},
        {"low above high",
         [](AlarmSettingsFields& f) { f.high = true, f.high_text = "1000", f.low = true, f.low_text = "1000,0"; },
         AlarmField::LOW, "mniejszy niż próg wysokiego"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh default fields each time, so one case's change cannot make another fail.
        AlarmSettingsFields fields = alarm_settings_fields({}, ",");
        c.change(fields);
        const AlarmSettingsRead read = read_alarm_settings_fields(fields, {}, ",");
        // A refused read gives no settings at all, not partly applied ones.
        EXPECT_FALSE(read.settings);
        EXPECT_EQ(read.field, c.field);
        EXPECT_NE(read.refusal.find(c.said), std::string::npos) << read.refusal;
    }
}

}  // namespace
