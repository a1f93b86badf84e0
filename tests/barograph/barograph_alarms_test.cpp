// What the barograph tells of a barometer's purpose: the tendency in the forecasters' words,
// with the span it used or the reason it has none, and the alarms the archive keeps, in force
// on the panel and as bands on the curve.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <memory>
#include <optional>

#include "barograph/barograph_model.h"
#include "barograph/barograph_painter.h"
#include "tests/barograph/archive_table.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/scoped_zone.h"
#include "tests/support/temp_folder.h"
#include "weather/alarm_texts.h"

namespace {
constexpr std::int64_t NOW = 29'000'000;
constexpr std::uint32_t SERIAL = 12345678;

TEST(BarographTendencyText, SaysTheWordsTheSpanWhenNotExactAndWhyWhenNone) {
    ScopedZone zone("UTC");
    const std::int64_t from_exact = NOW - TENDENCY_MINUTES;
    const struct {
        const char* name;
        std::optional<TendencySpan> span;
        std::string why;
        std::vector<std::string> said;
        std::vector<std::string> unsaid;
    } cases[] = {
        {"a fall over the exact three hours", TendencySpan{{18, 7}, -18, from_exact, NOW}, "",
         {"−1,8 hPa, charakterystyka 7", "Ciśnienie spada."}, {"Z okresu", "Brak danych"}},
        {"steady", TendencySpan{{0, 4}, 0, from_exact, NOW}, "", {"0,0 hPa", "Ciśnienie bez zmian."}, {"Z okresu"}},
        {"a very rapid rise", TendencySpan{{72, 2}, 72, from_exact, NOW}, "", {"+7,2 hPa", "bardzo szybko rośnie"}, {}},
        // A gap at three hours ago: the window 20 minutes later stood in.
        {"a span shorter than three hours", TendencySpan{{40, 7}, -40, from_exact + 20, NOW}, "",
         {"szybko spada", "Z okresu 2 h 40 min", "brak pomiarów z dokładnie trzech ostatnich godzin"}, {}},
        {"no span", std::nullopt, "brak pomiarów sprzed 3 h (najbliższe są sprzed 2 h)",
         {"Brak danych: brak pomiarów sprzed 3 h (najbliższe są sprzed 2 h)"}, {"hPa,"}},
        {"no span and no reason given", std::nullopt, "", {"Brak danych: "}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = tendency_panel_text(c.span, c.why, NOW, ",");
        EXPECT_FALSE(text.empty());
        for (const std::string& part : c.said) EXPECT_NE(text.find(part), std::string::npos) << text;
        for (const std::string& part : c.unsaid) EXPECT_EQ(text.find(part), std::string::npos) << text;
    }
}

class BarographAlarmsTest : public ::testing::Test {
protected:
    void open() {
        model_ = std::make_unique<BarographModel>([this](const ArchiveQuery& query) { asked_ = query; },
                                                  [] { return NOW * 60 + 30; });
        model_->refresh();
        while (asked_) {
            const ArchiveQuery query = *asked_;
            asked_.reset();
            model_->answered(answer_query(&archive_, query));
        }
    }

    TempFolder folder_;
    ScopedVariable store_{"VT310_REGISTRY", folder_.file("hive").c_str()};
    ScopedLocale locale_{"pl_PL.UTF-8"};
    TableRows archive_;
    std::optional<ArchiveQuery> asked_;
    std::unique_ptr<BarographModel> model_;
};

TEST_F(BarographAlarmsTest, ThePanelListsTheAlarmsInForceAndTheCurveMarksEveryEpisodeOfTheSpan) {
    archive_.table[SERIAL] = steady_minutes(NOW - 1440, NOW, 10130);
    const AlarmEpisode long_ago{SERIAL, AlarmKind::LOW, AlarmLevel::WARNING, NOW - 5000, NOW - 4000, 9800};
    const AlarmEpisode ended{SERIAL, AlarmKind::RAPID_RISE, AlarmLevel::WARNING, NOW - 900, NOW - 600, 61};
    const AlarmEpisode storm{SERIAL, AlarmKind::STORM, AlarmLevel::CRITICAL, NOW - 200, std::nullopt, -64};
    archive_.episode_table[SERIAL] = {long_ago, ended, storm};
    open();
    ASSERT_EQ(model_->instrument(), SERIAL);
    EXPECT_EQ(model_->alarms_text(), alarm_summary(storm, ","));
    EXPECT_EQ(model_->picture().episodes, (std::vector<AlarmEpisode>{ended, storm}));

    archive_.episode_table[SERIAL] = {long_ago, ended};
    model_->refresh();
    while (asked_) {
        const ArchiveQuery query = *asked_;
        asked_.reset();
        model_->answered(answer_query(&archive_, query));
    }
    EXPECT_EQ(model_->alarms_text(), "Brak alarmów.");
}

// The band is drawn behind the curve over the episode's minutes alone: the picture with it
// differs from the one without only right of the episode's onset.
TEST_F(BarographAlarmsTest, AnEpisodeIsABandOverItsMinutes) {
    archive_.table[SERIAL] = steady_minutes(NOW - 1440, NOW, 10130);
    open();
    BarographPicture plain = model_->picture();
    plain.live_minute.reset();
    BarographPicture marked = plain;
    marked.episodes = {{SERIAL, AlarmKind::STORM, AlarmLevel::CRITICAL, NOW - 360, std::nullopt, -64}};
    const auto draw = [](const BarographPicture& picture) {
        QImage image(900, 500, QImage::Format_RGB32);
        QPainter painter(&image);
        paint_barograph(painter, image.rect(), picture);
        return image;
    };
    const QImage without = draw(plain), with = draw(marked);
    // The span is the last 24 hours: the onset lies at three quarters of the plot's width.
    int left_changed = 0, right_changed = 0;
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 900; ++x)
            if (without.pixel(x, y) != with.pixel(x, y)) ++(x < 600 ? left_changed : right_changed);
    EXPECT_EQ(left_changed, 0);
    EXPECT_GT(right_changed, 200 * 50);
}

}  // namespace
