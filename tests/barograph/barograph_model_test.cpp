// What the barograph shows, without a window: the sentence in place of the curve, the minute
// being measured over the archive's rows, when the archive is read and when the rest of the
// picture stays drawn, the instrument chosen, the tendency, the sea-level pressure and the
// panel's texts. The archive's queries are answered here, on the test's own thread, as the
// window's worker answers them.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "barograph/barograph_archive.h"
#include "barograph/barograph_model.h"
#include "barograph/station_height.h"
#include "platform/registry.h"
#include "settings/registry_settings.h"
#include "tests/barograph/archive_table.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/temp_folder.h"

namespace {
constexpr std::int64_t NOW = 29'000'000;  // the minute being measured
constexpr std::uint32_t SERIAL = 12345678;

class BarographModelTest : public ::testing::Test {
protected:
    void SetUp() override { store_ = std::make_unique<ScopedVariable>("VT310_REGISTRY", folder_.file("hive").c_str()); }
    std::unique_ptr<BarographModel> make() {
        return std::make_unique<BarographModel>([this](const ArchiveQuery& query) { asked_ = query; }, [this] { return seconds_; });
    }
    // The model as a window opens it: the archive asked for and its answer taken.
    void open() {
        model_ = make();
        model_->refresh();
        serve();
    }
    // Answers the query asked last, as the worker does: a newer query replaces one not begun.
    void serve() {
        while (asked_) {
            const ArchiveQuery query = *asked_;
            asked_.reset();
            model_->answered(answer_query(source_, query));
        }
    }
    void make_settings() {
        RegistryKey key;
        ASSERT_EQ(registry_create_key(SETTINGS_KEY, key), REGISTRY_OK);
    }

    TempFolder folder_;
    std::unique_ptr<ScopedVariable> store_;
    ScopedLocale locale_{"pl_PL.UTF-8"};
    TableRows archive_;
    ArchiveRows* source_ = &archive_;  // null: no archive yet
    std::optional<ArchiveQuery> asked_;
    std::int64_t seconds_ = NOW * 60 + 30;
    std::unique_ptr<BarographModel> model_;
};
}  // namespace

TEST_F(BarographModelTest, NoArchiveYetIsASentenceNotAnEmptyGrid) {
    source_ = nullptr;
    model_ = make();
    model_->refresh();
    EXPECT_EQ(model_->picture().sentence, "Trwa odczyt archiwum pomiarów…");
    serve();
    EXPECT_NE(model_->picture().sentence.find("Archiwum pomiarów jeszcze nie istnieje"), std::string::npos);
    EXPECT_NE(model_->state_text().find("Brak przyrządu"), std::string::npos);
    EXPECT_EQ(model_->pressure_text(), "–");
    EXPECT_EQ(model_->window_title(), "Barograf");

    // The first readings of an instrument: its live minute is drawn while the archive is still missing.
    EXPECT_TRUE(model_->add_reading(SERIAL, 10132, NOW * 60 + 31));
    EXPECT_EQ(model_->instrument(), SERIAL);
    EXPECT_EQ(model_->window_title(), "Barograf – przyrząd nr 12345678");
    EXPECT_TRUE(model_->picture().sentence.empty());
    ASSERT_EQ(model_->picture().rows.size(), 1u);
    EXPECT_EQ(model_->pressure_text(), "1013,2 hPa");
    EXPECT_NE(model_->tendency_text().find("Brak danych"), std::string::npos);
}

// A file that is no database is not an empty archive: the model says it cannot be read and
// why, in place of the curve, and not that there are no readings yet.
TEST_F(BarographModelTest, ADamagedArchiveIsSaidToBeUnreadable) {
    const std::string path = folder_.file("archive.sqlite");
    std::string junk;
    for (int i = 0; i < 400; ++i) junk += "not a database at all ";
    write_bytes(path, junk);
    const std::unique_ptr<ArchiveRows> damaged = open_existing_archive(path);
    source_ = damaged.get();
    open();
    const std::string sentence = model_->picture().sentence;
    EXPECT_NE(sentence.find("Archiwum nie daje się odczytać: "), std::string::npos) << sentence;
    EXPECT_EQ(sentence.find("nie ma jeszcze"), std::string::npos) << sentence;
    // With an instrument heard live, its minute is drawn and the state line keeps the reason.
    model_->add_reading(SERIAL, 10132, NOW * 60 + 5);
    serve();
    EXPECT_TRUE(model_->picture().sentence.empty());
    EXPECT_NE(model_->state_text().find("nie daje się odczytać"), std::string::npos) << model_->state_text();
}

// A read is said to be waited for once it is slow, and no longer once it came.
TEST_F(BarographModelTest, ASlowReadIsSaidWhileItLasts) {
    archive_.table[SERIAL] = steady_minutes(NOW - 100, NOW, 10130);
    open();
    model_->refresh();
    ASSERT_TRUE(asked_);
    EXPECT_FALSE(model_->waited_long(asked_->id - 1)) << "an answered query is not waited for";
    EXPECT_EQ(model_->state_text().find("Trwa odczyt"), std::string::npos);
    EXPECT_TRUE(model_->waited_long(asked_->id));
    EXPECT_EQ(model_->state_text().rfind("Trwa odczyt archiwum pomiarów…", 0), 0u) << model_->state_text();
    serve();
    EXPECT_FALSE(model_->reading());
    EXPECT_EQ(model_->state_text().find("Trwa odczyt"), std::string::npos);
}

TEST_F(BarographModelTest, TheLiveMinuteGrowsAtTheRightEdgeOverTheArchive) {
    // Three hours and more of a pressure falling 0.1 hPa every ten minutes.
    for (std::int64_t m = NOW - 24 * 60; m < NOW; ++m)
        archive_.table[SERIAL].push_back({m, static_cast<std::int32_t>(10200 - (m - (NOW - 1440)) / 10), 10100, 10300, 6, RowSource::LIVE});
    open();
    EXPECT_EQ(model_->instrument(), SERIAL);  // the only one, chosen by itself
    EXPECT_EQ(model_->instrument_label(), "Przyrząd nr 12345678");
    EXPECT_EQ(model_->picture().end, NOW + 1);
    EXPECT_EQ(model_->picture().start, NOW + 1 - 1440);
    EXPECT_EQ(model_->picture().rows.size(), 1440u - 1);
    ASSERT_TRUE(model_->tendency());
    EXPECT_EQ(model_->tendency()->code, 7);
    EXPECT_EQ(model_->tendency()->amount, 18);
    EXPECT_NE(model_->tendency_text().find("−1,8 hPa, charakterystyka 7"), std::string::npos);

    // Once the instrument is heard, its cycles' readings ask nothing of the archive while the
    // minute lasts.
    model_->add_reading(SERIAL, 10060, NOW * 60 + 5);
    serve();  // heard live: the archive is read again once
    model_->add_reading(SERIAL, 10070, NOW * 60 + 25);
    EXPECT_FALSE(asked_);
    const MinuteRow newest = model_->picture().rows.back();
    EXPECT_EQ(newest, (MinuteRow{NOW, 10065, 10060, 10070, 2, RowSource::LIVE}));
    EXPECT_EQ(model_->picture().live_minute, NOW);
    EXPECT_EQ(model_->pressure_text(), "1007,0 hPa");

    // A minute later the view has moved with the time; the archive has written the minute.
    seconds_ += 60;
    archive_.table[SERIAL].push_back({NOW, 10066, 10060, 10071, 3, RowSource::LIVE});
    model_->add_reading(SERIAL, 10080, (NOW + 1) * 60 + 1);
    serve();
    EXPECT_EQ(model_->picture().end, NOW + 2);
    const auto& rows = model_->picture().rows;
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[rows.size() - 2].mean, 10066);
    EXPECT_EQ(rows.back().minute, NOW + 1);

    // The unit changes every number shown.
    model_->set_unit(PressureUnit::MMHG);
    EXPECT_EQ(model_->pressure_text(), "756,1 mmHg");
}

// The archive stops ten minutes before now (its writer is stuck, or another program's file is
// shown) while the live reading comes in: the minutes heard live close the tendency's last
// ten minutes, and the current value is the live reading.
TEST_F(BarographModelTest, TheLiveMinutesTakePartInTheTendency) {
    for (std::int64_t m = NOW - 240; m < NOW - 10; ++m)
        archive_.table[SERIAL].push_back({m, static_cast<std::int32_t>(10200 - (m - (NOW - 240)) / 10), 10100, 10300, 6, RowSource::LIVE});
    seconds_ = (NOW - 9) * 60;
    open();
    for (std::int64_t m = NOW - 9; m <= NOW; ++m) {
        seconds_ = m * 60 + 20;
        model_->add_reading(SERIAL, 10170, seconds_);
        seconds_ = m * 60 + 40;
        model_->add_reading(SERIAL, 10170, seconds_);
    }
    model_->refresh();
    EXPECT_EQ(model_->pressure_text(), "1017,0 hPa");
    ASSERT_TRUE(model_->tendency()) << model_->tendency_text();
    EXPECT_EQ(model_->tendency()->amount, 25);  // 1019,5 three hours ago, 1017,0 now
}

// A poll cycle within the minute changes the minute being measured alone: the rest of the
// picture stays drawn (its version holds) and the archive is not read. A reading past the
// axis grows it once, with room; the next minute draws the rest anew.
TEST_F(BarographModelTest, APollCycleWithinTheMinuteLeavesTheRestOfThePictureDrawn) {
    archive_.table[SERIAL] = steady_minutes(NOW - 1440, NOW, 10130);
    open();
    model_->add_reading(SERIAL, 10130, NOW * 60 + 1);
    serve();
    const std::uint64_t version = model_->picture_version();
    for (int i = 0; i < 20; ++i) model_->add_reading(SERIAL, 10129 + i % 3, NOW * 60 + 2 + i);
    EXPECT_EQ(model_->picture_version(), version);
    EXPECT_FALSE(asked_);
    model_->add_reading(SERIAL, 10160, NOW * 60 + 30);
    const std::uint64_t grown = model_->picture_version();
    EXPECT_NE(grown, version);
    model_->add_reading(SERIAL, 10162, NOW * 60 + 31);
    EXPECT_EQ(model_->picture_version(), grown);
    seconds_ += 60;
    model_->add_reading(SERIAL, 10130, (NOW + 1) * 60 + 1);
    serve();
    EXPECT_NE(model_->picture_version(), grown);
}

TEST_F(BarographModelTest, SeveralInstrumentsAndNoLiveOne) {
    archive_.table[SERIAL] = steady_minutes(NOW - 100, NOW - 50, 10130);
    archive_.table[7] = steady_minutes(NOW - 30, NOW, 9990);
    open();
    EXPECT_EQ(model_->instruments(), (std::vector<std::uint32_t>{7, SERIAL}));
    EXPECT_EQ(model_->instrument_label(), "Przyrząd:");
    // The instrument measured last comes first, whatever its number.
    EXPECT_EQ(model_->instrument(), 7u);
    EXPECT_NE(model_->state_text().find("Brak przyrządu"), std::string::npos);
    EXPECT_EQ(model_->picture().rows.size(), 30u);
    EXPECT_EQ(model_->pressure_text(), "999,0 hPa");  // the archive's newest minute is recent
    EXPECT_TRUE(model_->choose_instrument(SERIAL));
    serve();
    EXPECT_EQ(model_->picture().rows.size(), 50u);
    EXPECT_EQ(model_->pressure_text(), "–");  // its newest minute is long gone
    model_->choose_instrument(7);
    serve();

    // An instrument heard live is the one shown; the archive's other stays in the chooser.
    model_->add_reading(SERIAL, 10131, NOW * 60 + 10);
    serve();
    EXPECT_EQ(model_->instrument(), SERIAL);
    EXPECT_EQ(model_->state_text().find("Brak przyrządu"), std::string::npos);
    // A person's choice stays while the same instrument is heard: its readings change nothing shown.
    EXPECT_TRUE(model_->choose_instrument(7));
    serve();
    EXPECT_FALSE(model_->choose_instrument(7));
    EXPECT_FALSE(model_->add_reading(SERIAL, 10131, NOW * 60 + 12));
    EXPECT_EQ(model_->instrument(), 7u);
    EXPECT_NE(model_->state_text().find("Na bieżąco odczytywany jest przyrząd nr 12345678."), std::string::npos);
    model_->choose_instrument(SERIAL);
    serve();

    EXPECT_TRUE(model_->set_live_instrument(std::nullopt));
    EXPECT_FALSE(model_->set_live_instrument(std::nullopt));
    serve();
    EXPECT_NE(model_->state_text().find("Brak przyrządu"), std::string::npos);
    // The archive is still drawn, and the minute heard until the archive holds it.
    EXPECT_EQ(model_->picture().rows.size(), 51u);
    EXPECT_FALSE(model_->picture().live_minute);
}

// The panel's memory lines are of one instrument: under another chosen one they are not shown.
TEST_F(BarographModelTest, MemoryLinesOnlyUnderTheirInstrument) {
    archive_.table[SERIAL] = steady_minutes(NOW - 100, NOW, 10130);
    archive_.table[7] = steady_minutes(NOW - 100, NOW - 50, 9990);
    open();
    model_->add_reading(SERIAL, 10131, NOW * 60 + 10);
    model_->set_memory_lines("Pamięć przyrządu: 600 z 4096 zapisów (15%)", SERIAL);
    EXPECT_EQ(model_->memory_lines(), "Pamięć przyrządu: 600 z 4096 zapisów (15%)");
    model_->choose_instrument(7);
    serve();
    EXPECT_EQ(model_->memory_lines(), "");
    model_->choose_instrument(SERIAL);
    serve();
    EXPECT_EQ(model_->memory_lines(), "Pamięć przyrządu: 600 z 4096 zapisów (15%)");
    model_->set_memory_lines("Pamięć przyrządu: 0 z 4096 zapisów (0%)", 7);
    EXPECT_EQ(model_->memory_lines(), "");
}

TEST_F(BarographModelTest, StationHeightGivesTheSeaLevelPressure) {
    make_settings();
    open();
    EXPECT_FALSE(model_->enter_height("540")) << "no instrument to keep it for";
    model_->add_reading(SERIAL, 9500, NOW * 60);
    EXPECT_NE(model_->sea_level_text().find("Po podaniu wysokości"), std::string::npos);
    const auto taken = model_->enter_height("540");
    ASSERT_TRUE(taken);
    EXPECT_TRUE(taken->changed && taken->stored);
    EXPECT_EQ(model_->sea_level_text(), "QNH: 1013,2 hPa");
    model_->enter_height("800");
    EXPECT_NE(model_->sea_level_text().find("WMO"), std::string::npos);

    // Kept for the instrument: a new model has it once the instrument is chosen.
    open();
    model_->add_reading(SERIAL, 9500, NOW * 60);
    EXPECT_EQ(model_->height(), 800);
}

// Before the program has settings, a height holds for this window alone, and it says so.
TEST_F(BarographModelTest, AHeightWithoutSettingsHoldsUntilTheWindowCloses) {
    open();
    model_->add_reading(SERIAL, 9500, NOW * 60);
    const auto answer = model_->enter_height("540");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->changed);
    EXPECT_FALSE(answer->stored);
    EXPECT_NE(answer->unstored.find("do zamknięcia okna"), std::string::npos) << answer->unstored;
    EXPECT_EQ(model_->sea_level_text(), "QNH: 1013,2 hPa");
    EXPECT_EQ(load_station_height(SERIAL), std::nullopt);
}

// QNH chosen: the curve, its axis, the statistics and the saved rows are sea-level pressure,
// once a height is known; the current pressure and the tendency stay station pressure.
TEST_F(BarographModelTest, TheCurveInTheChosenQuantity) {
    archive_.table[SERIAL] = steady_minutes(NOW - 200, NOW, 9500);
    open();
    model_->set_view({0, true, 0});
    const std::uint64_t before = model_->picture_version();
    model_->set_quantity(BarographQuantity::SEA_LEVEL);
    EXPECT_EQ(model_->picture().rows.back().mean, 9500) << "no height: still station pressure";
    EXPECT_NE(model_->quantity_text().find("po podaniu wysokości"), std::string::npos) << model_->quantity_text();

    ASSERT_TRUE(model_->enter_height("540"));
    const BarographPicture& picture = model_->picture();
    EXPECT_GT(model_->picture_version(), before);
    EXPECT_EQ(picture.sea_level_height, 540);
    EXPECT_EQ(picture.rows.back().mean, 10132);
    EXPECT_EQ(picture.rows.back().maximum, 10134);  // 950.2 hPa reduced
    const PressureAxis axis = picture_axis(picture);
    EXPECT_LE(axis.low, 1013.0);
    EXPECT_GE(axis.high, 1013.5);
    EXPECT_EQ(model_->quantity_text(), "Wykres: ciśnienie zredukowane do poziomu morza (QNH) dla 540 m n.p.m.");
    EXPECT_EQ(model_->pressure_text(), "950,0 hPa");
    EXPECT_NE(model_->statistics_text().find("Najwyżej: 1013,4 hPa ("), std::string::npos) << model_->statistics_text();
    EXPECT_NE(model_->data_csv().find("# pressure: reduced to sea level (QNH, standard atmosphere) for a station height of 540 m\r\n"),
              std::string::npos);
    EXPECT_NE(model_->titled_picture().title.find("QNH dla 540 m"), std::string::npos);

    model_->set_quantity(BarographQuantity::STATION);
    EXPECT_EQ(model_->picture().rows.back().mean, 9500);
    EXPECT_EQ(model_->picture().sea_level_height, std::nullopt);
    EXPECT_NE(model_->statistics_text().find("Najwyżej: 950,2 hPa ("), std::string::npos);
    EXPECT_NE(model_->statistics_text().find("Zmiana od początku do końca: 0,0 hPa"), std::string::npos);
    EXPECT_NE(model_->data_csv().find("# pressure: at the station\r\n"), std::string::npos);
}
