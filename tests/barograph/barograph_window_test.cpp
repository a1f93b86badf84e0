// The barograph window offscreen: the spans and the keys, a gap and the rows from the
// instrument's memory in the picture, the chooser and the panel of the instrument chosen,
// the archive read off the window's thread, the height field, and the picture and the data
// saved. What it shows is worked out by its model (barograph_model_test.cpp).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "barograph/barograph_archive.h"
#include "barograph/barograph_csv.h"
#include "barograph/barograph_painter.h"
#include "barograph/barograph_window.h"
#include "barograph/span_statistics.h"
#include "barograph/station_height.h"
#include "platform/locale_format.h"
#include "platform/registry.h"
#include "res/dialog_templates.h"
#include "settings/registry_settings.h"
#include "tests/barograph/archive_table.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/scripted_choices.h"
#include "tests/support/scripted_message_boxes.h"
#include "tests/support/temp_folder.h"

namespace {
constexpr std::int64_t NOW = 29'000'000;  // the minute being measured
constexpr std::uint32_t SERIAL = 12345678;


class BarographWindowTest : public ::testing::Test {
protected:
    void SetUp() override { store_ = std::make_unique<ScopedVariable>("VT310_REGISTRY", folder_.file("hive").c_str()); }
    std::unique_ptr<BarographWindow> open(bool with_archive = true) {
        auto window = std::make_unique<BarographWindow>(
            [this, with_archive]() -> std::unique_ptr<ArchiveRows> {
                if (!with_archive) return nullptr;
                return std::make_unique<BorrowedRows>(archive_);
            },
            nullptr, [this] { return seconds_; });
        window->resize(1000, 560);
        window->wait_for_archive();
        return window;
    }
    // Pixels of a colour close to `color` in the columns [left, right) of the image.
    static int pixels_like(const QImage& image, QColor color, int left, int right) {
        int count = 0;
        for (int x = std::max(0, left); x < std::min(image.width(), right); ++x)
            for (int y = 0; y < image.height(); ++y) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) + std::abs(c.blue() - color.blue()) < 120)
                    ++count;
            }
        return count;
    }

    TempFolder folder_;
    std::unique_ptr<ScopedVariable> store_;
    ScopedLocale locale_{"pl_PL.UTF-8"};
    TableRows archive_;
    std::int64_t seconds_ = NOW * 60 + 30;
};
}  // namespace

TEST_F(BarographWindowTest, SpansAndKeys) {
    archive_.table[SERIAL] = steady_minutes(NOW - 20 * 1440, NOW, 10130);
    auto window = open();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    struct Press {
        Qt::Key key;
        std::int64_t start, end;
    };
    for (const Press& p : {Press{Qt::Key_1, NOW + 1 - 180, NOW + 1}, Press{Qt::Key_Left, NOW + 1 - 45 - 180, NOW + 1 - 45},
                           Press{Qt::Key_Right, NOW + 1 - 180, NOW + 1}, Press{Qt::Key_4, NOW + 1 - 28 * 1440, NOW + 1},
                           Press{Qt::Key_Minus, NOW + 1 - 365 * 1440, NOW + 1}, Press{Qt::Key_Minus, NOW + 1 - 365 * 1440, NOW + 1},
                           Press{Qt::Key_Plus, NOW + 1 - 28 * 1440, NOW + 1}, Press{Qt::Key_Plus, NOW + 1 - 7 * 1440, NOW + 1},
                           Press{Qt::Key_Home, NOW - 20 * 1440, NOW - 13 * 1440},
                           Press{Qt::Key_End, NOW + 1 - 7 * 1440, NOW + 1}, Press{Qt::Key_2, NOW + 1 - 1440, NOW + 1}}) {
        QTest::keyClick(window->chart(), p.key);
        EXPECT_EQ(window->picture().start, p.start) << p.key;
        EXPECT_EQ(window->picture().end, p.end) << p.key;
    }
    // The keys act from anywhere in the window, but the height field keeps its own.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->height_field()->setFocus();
    QTest::keyClick(window->height_field(), Qt::Key_3);
    EXPECT_EQ(window->height_field()->text(), "3");
    EXPECT_EQ(window->view().span, 1);
    for (QComboBox* box : window->findChildren<QComboBox*>())
        if (box->isVisible()) box->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_4);
    EXPECT_EQ(window->view().span, 3);
    QTest::keyClick(window->chart(), Qt::Key_2);

    // F1 opens the barograph's topic of the help file beside the programs.
    RecordedHelp help;
    QTest::keyClick(window->chart(), Qt::Key_F1);
    ASSERT_EQ(help.requests().size(), 1u);
    EXPECT_EQ(help.requests().back().kind, HelpRequest::TOPIC);
    EXPECT_EQ(help.requests().back().topic, HELP_TOPIC_BAROGRAPH);
    EXPECT_TRUE(help.requests().back().file.ends_with("/vt310.HLP")) << help.requests().back().file;

    // A notch of the wheel away goes back an eighth of the span.
    window->scroll_by(-180);
    EXPECT_EQ(window->picture().end, NOW + 1 - 180);
    EXPECT_NE(window->state_text().find("Widok cofnięty"), std::string::npos);
}

TEST_F(BarographWindowTest, GapsAndMemoryRowsInThePicture) {
    // Three hours: live, a half-hour gap, then records of the memory every 5 minutes.
    auto& rows = archive_.table[SERIAL];
    rows = steady_minutes(NOW - 179, NOW - 120, 10130);
    const auto memory = steady_minutes(NOW - 90, NOW + 1, 10140, RowSource::MEMORY, 5);
    rows.insert(rows.end(), memory.begin(), memory.end());
    auto window = open();
    window->press(ViewKey::SPAN_3H);
    const QImage image = window->render(QSize(1000, 500));
    // The plot runs from after the pressure labels (about 60 px) to near the right edge; the
    // spans checked keep five minutes (some 25 px) away from every edge they test.
    const auto x_of = [&](std::int64_t minute) {
        return 60 + static_cast<int>((minute - (NOW + 1 - 180)) * (image.width() - 75) / 180);
    };
    const QColor live_line(0x1f, 0x4e, 0x9c), memory_line(0xc0, 0x5a, 0x00);
    EXPECT_GT(pixels_like(image, live_line, x_of(NOW - 170), x_of(NOW - 125)), 20);
    EXPECT_EQ(pixels_like(image, live_line, x_of(NOW - 115), x_of(NOW - 95)), 0) << "a line across the gap";
    EXPECT_EQ(pixels_like(image, memory_line, x_of(NOW - 115), x_of(NOW - 95)), 0) << "a line across the gap";
    EXPECT_GT(pixels_like(image, memory_line, x_of(NOW - 80), x_of(NOW - 10)), 20) << "memory rows in their own colour";
    EXPECT_EQ(pixels_like(image, live_line, x_of(NOW - 80), x_of(NOW - 10)), 0);
}

// The chooser lists the archive's instruments and shows the one chosen (with one, its number
// stands alone); choosing another brings its title and its memory lines.
TEST_F(BarographWindowTest, TheChooserAndThePanelOfTheInstrumentChosen) {
    archive_.table[SERIAL] = steady_minutes(NOW - 100, NOW - 50, 10130);
    auto single = open();
    single->show();
    EXPECT_FALSE(single->instrument_choice()->isVisible());
    EXPECT_EQ(single->windowTitle(), "Barograf – przyrząd nr 12345678");
    single.reset();

    archive_.table[7] = steady_minutes(NOW - 30, NOW, 9990);
    auto window = open();
    window->show();
    EXPECT_TRUE(window->instrument_choice()->isVisible());
    ASSERT_EQ(window->instrument_choice()->count(), 2);
    EXPECT_EQ(window->instrument_choice()->currentText(), "7");
    window->set_memory_lines("Pamięć przyrządu: 600 z 4096 zapisów (15%)", SERIAL);
    EXPECT_EQ(window->memory_lines(), "");
    emit window->instrument_choice()->activated(1);
    window->wait_for_archive();
    EXPECT_EQ(window->instrument(), SERIAL);
    EXPECT_EQ(window->instrument_choice()->currentText(), "12345678");
    EXPECT_EQ(window->windowTitle(), "Barograf – przyrząd nr 12345678");
    EXPECT_EQ(window->memory_lines(), "Pamięć przyrządu: 600 z 4096 zapisów (15%)");
    EXPECT_EQ(window->picture().rows.size(), 50u);
}

// A disk that does not answer holds up the barograph's reads, never its window: the window is
// made and answers while the reads wait, says what it waits for, and chooses the instrument
// measured last once they come; every read runs off the window's thread.
TEST_F(BarographWindowTest, TheArchiveIsReadOffTheWindowsThread) {
    archive_.table[SERIAL] = steady_minutes(NOW - 100, NOW - 50, 10130);
    archive_.table[7] = steady_minutes(NOW - 30, NOW, 9990);
    struct Gate {
        std::mutex lock;
        std::condition_variable opened;
        bool open = false;
        std::set<std::thread::id> readers;
        void pass() {
            std::unique_lock hold(lock);
            readers.insert(std::this_thread::get_id());
            // Bounded, so that reads made on the window's thread end the test rather than hang it.
            opened.wait_for(hold, std::chrono::seconds(2), [this] { return open; });
        }
    };
    class GatedRows final : public ArchiveRows {
    public:
        GatedRows(ArchiveRows& rows, Gate& gate) : rows_(rows), gate_(gate) {}
        std::vector<std::uint32_t> instruments() override {
            gate_.pass();
            return rows_.instruments();
        }
        std::vector<MinuteRow> rows(std::uint32_t s, std::int64_t f, std::int64_t e) override {
            gate_.pass();
            return rows_.rows(s, f, e);
        }
        std::string problem() const override { return {}; }

    private:
        ArchiveRows& rows_;
        Gate& gate_;
    };
    Gate gate;
    BarographWindow window([&]() -> std::unique_ptr<ArchiveRows> { return std::make_unique<GatedRows>(archive_, gate); },
                           nullptr, [this] { return seconds_; });
    window.show();
    QTest::qWait(100);
    EXPECT_TRUE(window.reading());
    EXPECT_EQ(window.picture().sentence, "Trwa odczyt archiwum pomiarów…");
    window.press(ViewKey::SPAN_3H);  // the window answers meanwhile
    EXPECT_EQ(window.view().span, 0);
    {
        std::lock_guard hold(gate.lock);
        gate.open = true;
    }
    gate.opened.notify_all();
    window.wait_for_archive();
    EXPECT_EQ(window.instrument(), 7u);
    EXPECT_EQ(window.picture().rows.size(), 30u);
    std::lock_guard hold(gate.lock);
    EXPECT_FALSE(gate.readers.empty());
    EXPECT_EQ(gate.readers.count(std::this_thread::get_id()), 0u) << "read on the window's thread";
}

// "540,5" under a Polish locale, a height out of range and an emptied field, each as a user
// sees it: the height taken, refused aloud with the one in force named, or removed.
TEST_F(BarographWindowTest, HeightFieldRefusesAloudAndAnEmptiedFieldRemovesTheHeight) {
    RegistryKey key;
    ASSERT_EQ(registry_create_key(SETTINGS_KEY, key), REGISTRY_OK);
    auto window = open();
    window->add_reading(SERIAL, 9500, NOW * 60);
    const auto enter = [&](const char* text) {
        window->height_field()->setText(QString::fromUtf8(text));
        emit window->height_field()->editingFinished();
    };
    enter("540,5");
    EXPECT_EQ(window->height_field()->text(), "541");
    EXPECT_EQ(load_station_height(SERIAL), 541);
    EXPECT_EQ(window->height_note(), "");
    enter("9999");
    EXPECT_NE(window->height_note().find("Obowiązuje nadal 541 m"), std::string::npos) << window->height_note();
    EXPECT_EQ(window->height_field()->text(), "9999") << "the text stays to be mended";
    EXPECT_EQ(load_station_height(SERIAL), 541);
    // Kept for the instrument: a new window's field shows it.
    {
        auto again = open();
        again->add_reading(SERIAL, 9500, NOW * 60);
        EXPECT_EQ(again->height_field()->text(), "541");
    }
    enter("");
    EXPECT_EQ(window->height_note(), "");
    EXPECT_EQ(load_station_height(SERIAL), std::nullopt);
    EXPECT_NE(window->sea_level_text().find("Po podaniu wysokości"), std::string::npos);
}

TEST_F(BarographWindowTest, PictureAndDataSaved) {
    archive_.table[SERIAL] = steady_minutes(NOW - 300, NOW, 10130);
    auto window = open();
    const std::string png = folder_.file("wykres.png"), csv = folder_.file("dane.csv");
    const std::string days = folder_.file("dni.csv");
    ScriptedSaveFile files({SaveFileChoice{png, 0}, SaveFileChoice{csv, 0}, std::nullopt, SaveFileChoice{days, 0}});
    window->save_picture();
    window->press(ViewKey::SPAN_3H);
    window->save_data();
    window->save_data();  // cancelled: nothing more happens
    window->save_day_table();
    ASSERT_EQ(files.asked().size(), 4u);
    EXPECT_EQ(files.asked()[0].filters[0].pattern, "*.png");
    EXPECT_EQ(files.asked()[1].filters[0].pattern, "*.csv");

    QImage picture(QString::fromStdString(png));
    ASSERT_FALSE(picture.isNull());
    EXPECT_GE(picture.width(), 800);
    // The rows after what they are and what they come to.
    const std::string data = read_bytes(csv);
    EXPECT_EQ(data, window->model().data_csv());
    EXPECT_EQ(data.rfind("# instrument: 12345678\r\n# span: ", 0), 0u) << data.substr(0, 200);
    EXPECT_NE(data.find("# highest: 1013.2 hPa at "), std::string::npos);
    EXPECT_NE(data.find("# change: 0.0 hPa from "), std::string::npos);
    const std::string body = barograph_csv(window->picture().rows);
    EXPECT_EQ(data.substr(data.size() - body.size()), body);
    const std::string table = read_bytes(days);
    EXPECT_NE(table.find(DAY_TABLE_CSV_HEADER), std::string::npos);
    EXPECT_NE(table.find(",1012.8,"), std::string::npos) << table;
    EXPECT_EQ(window->picture().rows.size(), 179u);  // the newest minute has no row yet
}

// A FIFO is never waited on (its reader may never come): refused at once, as the log file and
// the memory export refuse it. An existing file stays as it was unless the user says "Tak".
TEST_F(BarographWindowTest, SavingRefusesAFifoAndAsksBeforeReplacingAFile) {
    archive_.table[SERIAL] = steady_minutes(NOW - 300, NOW, 10130);
    auto window = open();
    const std::string fifo = folder_.file("fifo"), existing = folder_.file("dane.csv");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A reader that reads nothing: without it an open that waits would hang this test for good.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    write_bytes(existing, "keep me\r\n");
    ScriptedSaveFile files({SaveFileChoice{fifo, 0}, SaveFileChoice{fifo, 0}, SaveFileChoice{existing, 0},
                            SaveFileChoice{existing, 0}});
    ScriptedMessageBoxes boxes({IDOK, IDOK, IDNO, IDYES});
    window->save_picture();
    window->save_data();
    char byte;
    EXPECT_LT(::read(reader, &byte, 1), 1) << "nothing went into the FIFO";
    ::close(reader);
    window->save_data();
    EXPECT_EQ(read_bytes(existing), "keep me\r\n") << "replaced without a \"Tak\"";
    window->save_data();
    EXPECT_EQ(read_bytes(existing), window->model().data_csv());

    const auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].text, "Wybrany plik jest niedostępny.");
    EXPECT_EQ(shown[1].text, "Wybrany plik jest niedostępny.");
    EXPECT_EQ(shown[2].text, "Wybrany plik już istnieje. Zastąpić go?");
    EXPECT_EQ(shown[2].flags & MB_DEFBUTTON2, MB_DEFBUTTON2) << "\"Nie\" is the default";
    EXPECT_EQ(shown[2].flags & 0xF, static_cast<unsigned>(MB_YESNO));
}

// The cross-hair: the row under the mouse with its time, mean, minimum, maximum and source,
// none over a gap or off the plot; Shift and the arrows step it a row at a time.
TEST_F(BarographWindowTest, TheCrossHairFollowsTheMouseAndTheKeys) {
    auto& rows = archive_.table[SERIAL];
    rows = steady_minutes(NOW - 179, NOW - 120, 10130);
    const auto memory = steady_minutes(NOW - 90, NOW, 10140, RowSource::MEMORY, 5);
    rows.insert(rows.end(), memory.begin(), memory.end());
    auto window = open();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->press(ViewKey::SPAN_3H);
    window->wait_for_archive();
    BarographChart* chart = window->chart();
    const BarographGeometry geometry = barograph_geometry(QFontMetrics(chart->font()), chart->rect(), window->picture());
    const auto move_to = [&](double x, int y) {
        const QPointF at(x, y);
        QMouseEvent move(QEvent::MouseMove, at, chart->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(chart, &move);
    };
    const int middle = geometry.plot.center().y();
    const auto x_of = [&](std::int64_t minute) { return geometry.x_of(minute) + 0.5 / geometry.minutes_per_pixel; };

    move_to(x_of(NOW - 150), middle);
    ASSERT_TRUE(window->crosshair_row());
    EXPECT_EQ(window->crosshair_row()->minute, NOW - 150);
    const std::string live_text = window->crosshair_text();
    const SystemTime t = local_minute_fields(NOW - 150);
    EXPECT_EQ(live_text, format_short_date(t) + " " + format_time_without_seconds(t) +
                             "\nśrednio 1013,0 hPa\nminimum 1012,8, maksimum 1013,2\npomiar na bieżąco");
    QTest::keyClick(chart, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(window->crosshair_row()->minute, NOW - 151);
    EXPECT_EQ(window->view().span, 0) << "Shift and the arrow move the cross-hair, not the view";

    move_to(x_of(NOW - 45), middle);  // a record of the memory
    ASSERT_TRUE(window->crosshair_row());
    EXPECT_EQ(window->crosshair_row()->minute, NOW - 45);
    EXPECT_NE(window->crosshair_text().find("średnio 1014,0 hPa"), std::string::npos);
    EXPECT_NE(window->crosshair_text().find("zapis z pamięci przyrządu"), std::string::npos);
    const QImage drawn = chart->grab().toImage();
    QTest::keyClick(chart, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(window->crosshair_row()->minute, NOW - 40);
    EXPECT_NE(chart->grab().toImage(), drawn) << "the cross-hair is drawn where it stands";

    move_to(x_of(NOW - 105), middle);  // in the gap
    EXPECT_FALSE(window->crosshair_row());
    EXPECT_EQ(window->crosshair_text(), "");
    move_to(x_of(NOW - 150), middle);
    EXPECT_TRUE(window->crosshair_row());
    move_to(geometry.plot.left() - 5, middle);  // off the plot
    EXPECT_FALSE(window->crosshair_row());
}
