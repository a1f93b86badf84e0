// The main window fills the archive from the instrument's memory after an outage: the
// simulator records every minute, the archive holds what a run before the outage polled, and
// the program started again must leave the archive with every record of the memory, none
// twice, the part the memory lost named; through a damaged record, a clock off, a readout
// window opened mid-way and a pulled cable.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QMenuBar>
#include <QTimer>
#include <QProgressBar>
#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

#include "archive/archive_database.h"
#include "archive/archive_place.h"
#include "archive/archive_reader.h"
#include "memory/erase_check.h"
#include "memory/memory_table.h"
#include "state/job_words.h"
#include "state/menus.h"
#include "state/requests.h"
#include "tests/gui/gui_wait.h"
#include "tests/gui/main_window_fixture.h"
#include "tests/gui/modal_script.h"
#include "tests/support/full_disk.h"

namespace {
using namespace std::chrono_literals;
constexpr std::uint32_t SERIAL = 12345678;
constexpr std::int32_t SEEDED = 9000;  // the pressure of the rows archived before the outage

// The UTC minute of each record in the simulator's memory (its clock `offset_s` ahead of the
// computer's local time), with its pressure.
std::map<std::int64_t, std::int32_t> records_of(const sim::Simulator& instrument, std::int64_t offset_s) {
    const auto words = instrument.memory_words();
    const std::uint16_t state = instrument.state_word();
    const int write = instrument.write_position();
    const bool wrapped = (state & 0x4000) != 0;
    const int count = wrapped ? 4096 : write;
    const int first = wrapped ? write : 0;
    std::map<std::int64_t, std::int32_t> records;
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    for (int i = 0; i < count; ++i) {
        const std::size_t p = static_cast<std::size_t>((first + i) % 4096) * 3;
        std::uint8_t bytes[6];
        for (int w = 0; w < 3; ++w) {
            bytes[2 * w] = static_cast<std::uint8_t>(words[p + static_cast<std::size_t>(w)] & 0xFF);
            bytes[2 * w + 1] = static_cast<std::uint8_t>(words[p + static_cast<std::size_t>(w)] >> 8);
        }
        const MemoryRow row = decode_record(bytes);
        if (!row.valid) continue;
        std::tm tm{};
        tm.tm_year = today.tm_year;  // the tests run far from New Year's outages
        tm.tm_mon = row.time.month - 1;
        tm.tm_mday = row.time.day;
        tm.tm_hour = row.time.hour;
        tm.tm_min = row.time.minute;
        tm.tm_isdst = -1;
        const std::int64_t utc = static_cast<std::int64_t>(std::mktime(&tm)) - offset_s;
        records[utc / 60] = static_cast<std::int32_t>(row.pressure);
    }
    return records;
}

class BackfillWindowTest : public MainWindowFixture {
protected:
    BackfillWindowTest() { setenv("XDG_DATA_HOME", data.path().c_str(), 1); }

    // The simulator records every minute and holds `records` of them, ending now.
    void record(int records, std::chrono::seconds clock_offset = 0s) {
        sim.set_recording(1, 3);
        const std::chrono::seconds span(records * 60);
        sim.set_clock_offset(clock_offset - span);
        sim.advance_time(span);
    }
    // The archive as a run before the outage left it: every minute up to `gap` minutes ago.
    void archive_before_outage(std::int64_t gap, std::int64_t minutes) {
        std::string problem, moved;
        auto db = ArchiveDatabase::open(archive_path(), problem, moved);
        ASSERT_TRUE(db) << problem;
        const std::int64_t now_minute = std::time(nullptr) / 60;
        std::vector<ArchivedRow> rows;
        for (std::int64_t m = now_minute - gap - minutes; m < now_minute - gap; ++m)
            rows.push_back({SERIAL, {m, SEEDED, SEEDED, SEEDED, 1, RowSource::LIVE}});
        ASSERT_EQ(db->write(rows), ArchiveWrite::WRITTEN);
    }
    std::map<std::int64_t, MinuteRow> archived() {
        std::map<std::int64_t, MinuteRow> rows;
        auto reader = open_archive_reader(archive_path());
        for (const MinuteRow& r : reader->rows(SERIAL, 0, INT64_MAX / 2)) rows[r.minute] = r;
        return rows;
    }
    std::string line() const { return window->backfill().line(); }
    std::size_t sent(std::string_view command) const {
        const auto received = sim.received();
        return static_cast<std::size_t>(std::count(received.begin(), received.end(), command));
    }
    std::size_t sent_starting(std::string_view prefix) const {
        const auto received = sim.received();
        return static_cast<std::size_t>(
            std::count_if(received.begin(), received.end(), [&](const std::string& c) { return c.starts_with(prefix); }));
    }
    bool ended() const { return line().rfind("Archiwum uzupełnione", 0) == 0; }
    // Every record the memory holds is in the archive: the outage's from memory with the
    // record's pressure, the rest as archived before.
    // `only_the_gap`: no record before the gap came from memory (a readout window's do).
    void expect_every_record_archived(std::int64_t offset_s, std::int64_t gap, bool only_the_gap = true) {
        auto records = records_of(sim, offset_s);
        const std::int64_t now_minute = std::time(nullptr) / 60;
        const std::int64_t gap_start = now_minute - gap;
        // Records of the minutes being polled now are the live rows' once those minutes end.
        std::erase_if(records, [&](const auto& record) { return record.first >= now_minute - 1; });
        std::map<std::int64_t, MinuteRow> rows;
        // The archive's thread writes what it was handed on its own turn.
        ASSERT_TRUE(serve_until([&] {
            rows = archived();
            for (const auto& [minute, pressure] : records)
                if (!rows.count(minute)) return false;
            return true;
        })) << records.size() << " records, " << rows.size() << " rows";
        int filled = 0;
        for (const auto& [minute, pressure] : records) {
            const MinuteRow& row = rows.at(minute);
            if (row.source == RowSource::MEMORY) {
                ++filled;
                EXPECT_EQ(row.mean, pressure) << minute;
                if (only_the_gap) {
                    EXPECT_GE(minute, gap_start - 2) << "filled before the gap";
                }
            }
        }
        EXPECT_GT(filled, 0);
    }

    void outage(int gap) {
        record(600);
        archive_before_outage(gap, 2000);
        ASSERT_TRUE(sim.start(com_link(1)));
        open();
        ASSERT_TRUE(serve_until([&] { return ended(); }, 60s)) << line();
        expect_every_record_archived(0, gap);
        EXPECT_EQ(line().find("Brak pomiarów"), std::string::npos);
        EXPECT_LE(window->backfill().current()->pages_read(), (gap + 31) / 32 + 2);
        // The barograph's panel tells the end and how full the memory is.
        window->menu_action(MENU_BAROGRAPH)->trigger();
        ASSERT_TRUE(window->barograph());
        const std::string lines = window->barograph()->memory_lines();
        EXPECT_EQ(lines.rfind("Archiwum uzupełnione z pamięci przyrządu: ", 0), 0u) << lines;
        EXPECT_NE(lines.find("\nPamięć przyrządu: 600 z 4096 zapisów (15%), od "), std::string::npos) << lines;
        EXPECT_NE(lines.find("Zapisy pamięci z przerwy są w archiwum."), std::string::npos) << lines;
    }

    TempFolder data;
};

TEST_F(BackfillWindowTest, AnOutageOfTenMinutesIsFilledFromMemory) { outage(10); }
TEST_F(BackfillWindowTest, AnOutageOfThreeHoursIsFilledFromMemory) { outage(180); }


// The memory wrapped during the outage: all of it is filled and the minutes it no longer
// holds are named.
TEST_F(BackfillWindowTest, AnOutageLongerThanTheMemoryNamesTheLostPart) {
    record(5000);
    archive_before_outage(6000, 300);
    ASSERT_TRUE(sim.start(com_link(1)));
    open();
    ASSERT_TRUE(serve_until([&] { return ended(); }, 120s)) << line();
    expect_every_record_archived(0, 6000);
    EXPECT_NE(line().find(" Brak pomiarów od "), std::string::npos) << line();
    EXPECT_EQ(window->backfill().current()->pages_read(), 128);
}

// A record with a failed check byte in the middle of the gap is left out and the rest is
// filled; an instrument clock 20 minutes ahead puts each record at the computer's minute.
TEST_F(BackfillWindowTest, ABadRecordAndAClockTwentyMinutesAhead) {
    record(400, 20min);
    sim.corrupt_record_check(300);
    archive_before_outage(200, 500);
    ASSERT_TRUE(sim.start(com_link(1)));
    open();
    ASSERT_TRUE(serve_until([&] { return ended(); }, 60s)) << line();
    expect_every_record_archived(20 * 60, 200);
    EXPECT_EQ(window->backfill().current()->records_skipped(), 1);
}

// The readout window opened mid-way takes the link's requests: back-fill asks for nothing
// while it is open and goes on after it closes.
TEST_F(BackfillWindowTest, AReadoutWindowOpenedMidwayPausesIt) {
    record(1500);
    archive_before_outage(1200, 1000);
    ASSERT_TRUE(sim.start(com_link(1)));
    open();
    ASSERT_TRUE(serve_until([&] { return window->backfill().current() && window->backfill().current()->pages_read() >= 3; }));
    int pages_while_open = -1;
    ModalScript script;
    script.then("Zawartość pamięci rejestrującej", [&](QWidget* dialog) {
        auto* status = qobject_cast<QLabel*>(QtWindowSystem::find_item(dialog, ITEM_DIALOG_STATUS));
        serve_until([&] { return status->text().startsWith("Liczba"); }, 60s);
        pages_while_open = window->backfill().current()->pages_read();
        ModalScript::press(dialog, "Zamknij");
    });
    const int pages_before = window->backfill().current()->pages_read();
    window->menu_action(MENU_READ_MEMORY)->trigger();
    ASSERT_TRUE(serve_until([&] { return script.finished(); }, 60s));
    // At most the page on its way when the window was asked for.
    EXPECT_LE(pages_while_open, pages_before + 1);
    ASSERT_TRUE(serve_until([&] { return ended(); }, 60s)) << line();
    expect_every_record_archived(0, 1200, false);
}

// A cable pulled mid-way leaves what was read archived; plugged in again, the next
// identification fills the rest.
TEST_F(BackfillWindowTest, ACablePulledMidwayLeavesWhatWasReadAndTheNextIdentificationGoesOn) {
    record(1500);
    archive_before_outage(1200, 1000);
    ASSERT_TRUE(sim.start(com_link(1)));
    open();
    ASSERT_TRUE(serve_until([&] { return window->backfill().current() && window->backfill().current()->pages_read() >= 5; }));
    sim.hang_up();
    ASSERT_TRUE(serve_until([&] { return line().rfind("Uzupełnianie archiwum przerwane", 0) == 0; })) << line();
    const std::int64_t oldest_read = *window->backfill().current()->oldest_filled();
    ASSERT_TRUE(serve_until([&] { return archived().count(oldest_read) == 1; }));
    ASSERT_TRUE(sim.plug_in());
    ASSERT_TRUE(serve_until([&] { return ended(); }, 90s)) << line();
    expect_every_record_archived(0, 1200);
}

// The erase: records the archive lacks are counted in the question and saved first when the
// user says so; the erase is sent only once the archive's file is seen to hold them all.
TEST_F(BackfillWindowTest, AnEraseWithUnarchivedRecordsSavesThemFirst) {
    record(300);
    sim.set_recording(1, 0);  // nothing records now, so no back-fill runs
    ASSERT_TRUE(sim.start(com_link(1)));
    open();
    ASSERT_TRUE(serve_until([&] { return window->menu_bar()->actions()[MENU_POSITION_MEMORY]->isEnabled(); }));
    const auto records = records_of(sim, 0);
    boxes.answer_next(IDYES);  // save first
    boxes.answer_next(IDYES);  // erase
    window->menu_action(MENU_ERASE_MEMORY)->trigger();
    ASSERT_TRUE(serve_until([&] {
        const auto shown = boxes.shown();
        return shown.size() == 3 && shown[2].text == "Zawartość pamięci rejestrującej została skasowana.";
    }, 60s));
    const auto shown = boxes.shown();
    // The newest record's minute may end during the run, and its live row then is archived:
    // one or two records fewer are missing.
    const std::string asked = "Zapisów pamięci przyrządu, których nie ma w archiwum: ";
    const std::string tail = ".\nCzy zapisać je w archiwum przed skasowaniem pamięci?";
    ASSERT_TRUE(shown[0].text.starts_with(asked) && shown[0].text.ends_with(tail)) << shown[0].text;
    const std::size_t missing = std::stoul(shown[0].text.substr(asked.size()));
    EXPECT_LE(missing, records.size());
    EXPECT_GE(missing + 2, records.size());
    EXPECT_EQ(shown[0].flags, MB_YESNOCANCEL | MB_ICONWARNING);
    EXPECT_EQ(shown[1].flags, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    const auto rows = archived();
    for (const auto& [minute, pressure] : records) {
        ASSERT_TRUE(rows.count(minute)) << minute;
        EXPECT_EQ(rows.at(minute).mean, pressure);
    }
    EXPECT_EQ(sim.write_position(), 0);
}

// A save that cannot be written leaves the memory as it was, and says so.
TEST_F(BackfillWindowTest, AFailedSaveLeavesTheMemoryAsItWas) {
    record(300);
    sim.set_recording(1, 0);
    const FileSizeLimit full(1);  // the archive's file cannot even be made
    ASSERT_TRUE(sim.start(com_link(1)));
    open();
    ASSERT_TRUE(serve_until([&] { return window->menu_bar()->actions()[MENU_POSITION_MEMORY]->isEnabled(); }));
    // The question or the archive's own complaint may come first: both take a "Tak".
    boxes.answer_next(IDYES);
    boxes.answer_next(IDYES);
    window->menu_action(MENU_ERASE_MEMORY)->trigger();
    const std::string failed = "Nie udało się zapisać zapisów pamięci w archiwum. Pamięć przyrządu nie została skasowana.";
    ASSERT_TRUE(serve_until([&] {
        for (const auto& box : boxes.shown())
            if (box.text == failed) return true;
        return false;
    }, 60s));
    for (const auto& box : boxes.shown()) EXPECT_NE(box.text, erase_question_text(SERIAL));
    EXPECT_EQ(sim.write_position(), 300);
    const auto received = sim.received();
    EXPECT_EQ(std::count_if(received.begin(), received.end(), [](const std::string& c) { return c == "xme 2750"; }), 0);
}

// Everything archived (back-fill filled it): the question of old, "Nie" its default, and
// "Nie" erases nothing. The instrument goes on recording while the test runs, and a record of
// the minute being polled is the live row's only when that minute ends: the audit may rightly
// name it first (one or two records at most), and "Nie" to saving it leads to the same question.
TEST_F(BackfillWindowTest, WithEverythingArchivedTheEraseAsksAsBefore) {
    record(300);
    ASSERT_TRUE(sim.start(com_link(1)));
    open();
    ASSERT_TRUE(serve_until([&] { return ended(); }, 60s)) << line();
    expect_every_record_archived(0, 300);
    boxes.answer_next(IDNO);
    boxes.answer_next(IDNO);
    window->menu_action(MENU_ERASE_MEMORY)->trigger();
    ASSERT_TRUE(serve_until([&] {
        const auto shown = boxes.shown();
        return !shown.empty() && shown.back().text.rfind("Czy na pewno chcesz skasować zawartość pamięci rejestrującej?", 0) == 0;
    }, 60s));
    const auto shown = boxes.shown();
    ASSERT_LE(shown.size(), 2u);
    EXPECT_EQ(shown.back().text, erase_question_text(SERIAL));
    if (shown.size() == 2) {
        EXPECT_TRUE(shown[0].text.rfind("Zapisów pamięci przyrządu, których nie ma w archiwum: 1.", 0) == 0 ||
                    shown[0].text.rfind("Zapisów pamięci przyrządu, których nie ma w archiwum: 2.", 0) == 0)
            << shown[0].text;
    }
    EXPECT_EQ(shown.back().flags, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    EXPECT_GE(sim.write_position(), 300);
    const auto received = sim.received();
    EXPECT_EQ(std::count_if(received.begin(), received.end(), [](const std::string& c) { return c == "xme 2750"; }), 0);
}

// The question names the instrument that was checked, and the erase is bound to it: another
// instrument put on the line while the question is open (in place on a live line, or plugged
// in after the first was pulled) keeps its records, and the user is told.
TEST_F(BackfillWindowTest, AnEraseConfirmedForOneInstrumentLeavesAnotherAsItWas) {
    constexpr std::uint32_t OTHER = 87654321;
    const struct {
        const char* what;
        bool unplugged;
    } cases[] = {{"swapped on a live line", false}, {"pulled, and another plugged in", true}};
    record(300);
    sim.set_recording(1, 0);  // nothing records now, so no back-fill runs
    ASSERT_TRUE(sim.start(com_link(1)));
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim.set_serial_number(SERIAL);
        ASSERT_TRUE(serve_until([&] {
            std::lock_guard lock(state.lock);
            return state.instrument_serial == SERIAL && window->menu_bar()->actions()[MENU_POSITION_MEMORY]->isEnabled();
        }));
        std::vector<std::string> asked;
        const MessageBoxHandler scripted = install_message_box_handler([&](const MessageBoxRequest& box) {
            asked.push_back(box.text);
            if (box.text.rfind("Zapisów pamięci przyrządu", 0) == 0) return IDNO;  // straight to the question
            if (box.text != erase_question_text(SERIAL)) return IDOK;
            // The instrument changes while the question is open.
            if (c.unplugged) sim.hang_up();
            sim.set_serial_number(OTHER);
            if (c.unplugged) {
                EXPECT_TRUE(sim.plug_in());
                EXPECT_TRUE(serve_until([&] {
                    std::lock_guard lock(state.lock);
                    return state.instrument_serial == OTHER;
                }));
            }
            return IDYES;
        });
        window->menu_action(MENU_ERASE_MEMORY)->trigger();
        const std::string refused = erase_refused_text(SERIAL, OTHER);
        EXPECT_TRUE(serve_until([&] { return !asked.empty() && asked.back() == refused; }, 60s));
        install_message_box_handler(scripted);
        ASSERT_GE(asked.size(), 2u);
        EXPECT_EQ(asked[asked.size() - 2], "Czy na pewno chcesz skasować zawartość pamięci rejestrującej?\nPrzyrząd nr 12345678.");
        EXPECT_EQ(sent("xme 2750"), 0u);
        EXPECT_EQ(sim.write_position(), 300);
    }
}

// The check's progress, pages of the memory, shows in a window with "Anuluj"; "Anuluj" ends
// it: no question, no erase, no more pages asked for.
TEST_F(BackfillWindowTest, AnulujDuringTheEraseCheckErasesNothing) {
    record(1000);
    sim.set_recording(1, 0);
    ASSERT_TRUE(sim.start(com_link(1)));
    open();
    ASSERT_TRUE(serve_until([&] { return window->menu_bar()->actions()[MENU_POSITION_MEMORY]->isEnabled(); }));
    QString shown_line;
    int shown_pages = -1, of_pages = -1;
    std::size_t pages_at_cancel = 0;
    ModalScript script;
    script.then("Kasowanie danych", [&](QWidget* dialog) {
        auto* status = qobject_cast<QLabel*>(QtWindowSystem::find_item(dialog, ITEM_DIALOG_STATUS));
        auto* bar = qobject_cast<QProgressBar*>(QtWindowSystem::find_item(dialog, ITEM_ERASE_CHECK_PROGRESS));
        ASSERT_TRUE(status && bar);
        EXPECT_TRUE(serve_until([&] { return bar->value() >= 2; }, 60s));
        shown_line = status->text();
        shown_pages = bar->value();
        of_pages = bar->maximum();
        pages_at_cancel = sent_starting("mem ");
        ModalScript::press(dialog, "Anuluj");
    });
    window->menu_action(MENU_ERASE_MEMORY)->trigger();
    ASSERT_TRUE(script.finished());
    EXPECT_TRUE(shown_line.startsWith("Porównywanie pamięci przyrządu z archiwum: ")) << shown_line.toStdString();
    EXPECT_GE(shown_pages, 2);
    EXPECT_EQ(of_pages, 32);  // 1000 records, 32 to a page
    EXPECT_FALSE(window->backfill().auditing());
    // Some cycles later: at most the page on its way when "Anuluj" was pressed, and no erase.
    const std::size_t polls = sent("prs");
    ASSERT_TRUE(serve_until([&] { return sent("prs") >= polls + 10; }));
    EXPECT_LE(sent_starting("mem "), pages_at_cancel + 1);
    EXPECT_EQ(sent("xme 2750"), 0u);
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(sim.write_position(), 1000);
}

// The archive's disk stops answering during the check: its reads (the comparison, then the
// read-back of the saved records) wait on threads of their own while the window names what it
// waits for and polling goes on.
TEST_F(BackfillWindowTest, TheEraseCheckReadsTheArchiveOffTheWindowThread) {
    struct Held {
        std::mutex mutex;
        std::condition_variable released_cv;
        int reads = 0, released = 0;
        std::vector<std::thread::id> threads;
    };
    auto held = std::make_shared<Held>();
    // Each read waits until the test lets it go, or at most a few seconds (so that a read on
    // the window's thread fails the test rather than hanging it).
    const ArchiveLookupRead before = install_archive_lookup_read(
        [held](std::uint32_t serial, const std::set<std::int64_t>& minutes) {
            {
                std::unique_lock lock(held->mutex);
                const int mine = ++held->reads;
                held->threads.push_back(std::this_thread::get_id());
                held->released_cv.wait_for(lock, 4s, [&] { return held->released >= mine; });
            }
            return minutes_lacking_in_archive(serial, minutes);
        });
    record(300);
    sim.set_recording(1, 0);
    ASSERT_TRUE(sim.start(com_link(1)));
    open();
    ASSERT_TRUE(serve_until([&] { return window->menu_bar()->actions()[MENU_POSITION_MEMORY]->isEnabled(); }));
    const auto records = records_of(sim, 0);
    // While a read is held: the window's line, and the polls the link made meanwhile.
    std::vector<std::pair<std::string, std::size_t>> while_held;
    std::size_t polls_at_hold = 0;
    int watched = 0;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        std::lock_guard lock(held->mutex);
        if (held->reads == held->released) return;
        if (held->reads != watched) {
            watched = held->reads;
            polls_at_hold = sent("prs");
            return;
        }
        if (sent("prs") < polls_at_hold + 4) return;
        auto* dialog = QApplication::activeModalWidget();
        auto* status = dialog ? qobject_cast<QLabel*>(QtWindowSystem::find_item(dialog, ITEM_DIALOG_STATUS)) : nullptr;
        while_held.emplace_back(status ? status->text().toStdString() : "", sent("prs") - polls_at_hold);
        held->released = held->reads;
        held->released_cv.notify_all();
    });
    watch.start();
    boxes.answer_next(IDYES);  // save first
    boxes.answer_next(IDNO);   // no erase
    window->menu_action(MENU_ERASE_MEMORY)->trigger();
    ASSERT_TRUE(serve_until([&] { return boxes.shown().size() == 2; }, 60s));
    watch.stop();
    install_archive_lookup_read(before);
    // Every record, but those of the minutes polled meanwhile, whose live rows the archive holds by now.
    const std::string counted = "Zapisów pamięci przyrządu, których nie ma w archiwum: ";
    ASSERT_EQ(boxes.shown()[0].text.rfind(counted, 0), 0u) << boxes.shown()[0].text;
    const std::size_t missing = std::stoul(boxes.shown()[0].text.substr(counted.size()));
    EXPECT_LE(missing, records.size());
    EXPECT_GE(missing + 2, records.size());
    EXPECT_EQ(boxes.shown()[1].text, erase_question_text(SERIAL));
    std::lock_guard lock(held->mutex);
    ASSERT_GE(held->threads.size(), 2u);
    for (const std::thread::id thread : held->threads) EXPECT_NE(thread, std::this_thread::get_id());
    ASSERT_GE(while_held.size(), 2u);
    EXPECT_EQ(while_held.front().first, ERASE_CHECK_COMPARING_TEXT);
    EXPECT_EQ(while_held.back().first, ERASE_CHECK_SAVING_TEXT);
    for (const auto& [text, polls] : while_held) EXPECT_GE(polls, 4u) << text;
    EXPECT_EQ(sent("xme 2750"), 0u);
}
// A memory page whose check word is always wrong: asked twice, then passed over with its
// minutes named, the rest of the gap filled below it, and the link never dropped for it.
TEST_F(BackfillWindowTest, APageThatNeverReadsIsPassedOverAndTheLinkStays) {
    record(600);
    archive_before_outage(300, 1000);
    sim.inject_fault(sim::Fault::BAD_PAGE_CHECK, "mem 15", 1000);  // records 480-511
    ASSERT_TRUE(sim.start(com_link(1)));
    open();
    ASSERT_TRUE(serve_until([&] { return ended(); }, 30s)) << line();
    EXPECT_NE(line().find(": nie udało się ich odczytać z pamięci przyrządu."), std::string::npos) << line();
    const auto received = sim.received();
    EXPECT_EQ(std::count(received.begin(), received.end(), "mem 15"), 2);
    EXPECT_EQ(std::count(received.begin(), received.end(), "erd 0"), 1) << "identified again";
    // Below the bad page the gap is filled: its oldest records come from memory.
    const auto records = records_of(sim, 0);
    const auto low = records.lower_bound(std::time(nullptr) / 60 - 295);
    ASSERT_NE(low, records.end());
    std::map<std::int64_t, MinuteRow> rows;
    ASSERT_TRUE(serve_until([&] {
        rows = archived();
        return rows.count(low->first) == 1;
    })) << rows.size();
    EXPECT_EQ(rows.at(low->first).source, RowSource::MEMORY);
    EXPECT_EQ(rows.at(low->first).mean, low->second);
    EXPECT_EQ(window->backfill().forecast().find("Zapisy pamięci z przerwy są w archiwum."), std::string::npos);
}

// At the real line's speed a page takes about half a cycle: each of the user's commands is
// placed while a back-fill page is on the line, and each is carried out and answered; back-fill
// goes on after them.
class BackfillAtLineSpeedTest : public BackfillWindowTest {
protected:
    BackfillAtLineSpeedTest() {
        slow.set_recording(1, 3);
        // A gap of about 90 pages: longer than the commands take, even when each waits in vain.
        slow.set_clock_offset(-3000min);
        slow.advance_time(3000min);
    }
    ~BackfillAtLineSpeedTest() override { close(); }  // before the instrument goes
    bool received_since(std::size_t mark, const std::string& prefix) const {
        const auto r = slow.received();
        return std::any_of(r.begin() + static_cast<std::ptrdiff_t>(mark), r.end(),
                           [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
    }
    // Waits until the next page is asked for: its answer is on the line for about half a second.
    bool page_on_the_line() const {
        const std::size_t mark = slow.received().size();
        return serve_until([&] { return received_since(mark, "mem "); }, 30s);
    }
    bool box_shown(const std::string& text) const {
        const auto shown = boxes.shown();
        return std::any_of(shown.begin(), shown.end(), [&](const MessageBoxRequest& b) { return b.text == text; });
    }
    sim::Simulator slow{sim::Options{.baud = 9600}};
};

TEST_F(BackfillAtLineSpeedTest, TheUsersCommandsPlacedDuringABackfillAreCarriedOut) {
    archive_before_outage(2900, 100);
    ASSERT_TRUE(slow.start(com_link(1)));
    open();
    ASSERT_TRUE(serve_until([&] { return window->backfill().current() != nullptr; }, 30s)) << line();
    QListWidget* list = window->history_list();
    std::size_t mark = 0;
    struct Case {
        const char* command;
        std::function<void()> place;  // at a page on the line
        std::function<bool()> done;
    };
    const Case cases[] = {
        {"Synchronizacja zegarów",
         [&] {
             ASSERT_TRUE(page_on_the_line());
             window->menu_action(MENU_SYNC_CLOCKS)->trigger();
         },
         [&] { return box_shown("Zegary zostały zsynchronizowane."); }},
        {"Dodaj punkt",
         [&] {
             ModalScript script;
             script.then("Dodaj punkt do historii pomiarów", [&](QWidget* dialog) {
                 QTest::keyClicks(dialog->findChild<QLineEdit*>(), "15");
                 EXPECT_TRUE(page_on_the_line());
                 ModalScript::press(dialog, "O&K");
             });
             window->menu_action(MENU_ADD_HISTORY_POINT)->trigger();
         },
         [&] { return list->count() == 1 && list->item(0)->text().startsWith("015 min. : 1013"); }},
        {"Parametry rejestracji",
         [&] {
             // Both the read and the write are placed while a page is on the line.
             ModalScript script;
             script.then("Parametry rejestracji", [&](QWidget* dialog) {
                 QWidget* ok = QtWindowSystem::find_item(dialog, ITEM_OK_BUTTON);
                 const bool read = serve_until([&] { return ok->isEnabled(); }, 15s);
                 EXPECT_TRUE(read) << "the parameters were never read";
                 if (read && page_on_the_line()) {
                     ModalScript::press(dialog, "O&K");
                     if (serve_until([&] { return !dialog->isVisible(); }, 15s)) return;
                     ADD_FAILURE() << "the write was never answered";
                 }
                 ModalScript::press(dialog, "Anuluj");
             });
             ASSERT_TRUE(page_on_the_line());
             window->menu_action(MENU_RECORDING_PARAMETERS)->trigger();
         },
         [&] { return box_shown("Nowe parametry rejestracji zostały poprawnie zapamiętane."); }},
        {"Inicjalizacja przyrządu",
         [&] {
             ASSERT_TRUE(page_on_the_line());
             window->menu_action(MENU_INITIALISE)->trigger();
         },
         [&] { return received_since(mark, "rst"); }},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(ended()) << "back-fill ended before " << c.command;
        mark = slow.received().size();
        c.place();
        EXPECT_TRUE(serve_until(c.done, 15s)) << c.command;
    }
    const int pages = window->backfill().current()->pages_read();
    EXPECT_TRUE(serve_until([&] { return window->backfill().current()->pages_read() > pages || ended(); }, 30s));
}

}  // namespace

// The barograph's panel follows the memory as the user changes it: recording turned on, the
// memory erased. Each change is surveyed again and shown, not the survey of the identification.
TEST_F(BackfillWindowTest, TheBarographsPanelFollowsTheMemoryAsTheUserChangesIt) {
    record(300);
    sim.set_recording(1, 0);
    ASSERT_TRUE(sim.start(com_link(1)));
    open();
    window->menu_action(MENU_BAROGRAPH)->trigger();
    ASSERT_TRUE(window->barograph());
    const auto lines = [&] { return window->barograph()->memory_lines(); };
    const auto shows = [&](const char* text) { return lines().find(text) != std::string::npos; };
    ASSERT_TRUE(serve_until([&] { return shows("300 z 4096 zapisów (7%), rejestracja wyłączona."); })) << lines();

    // Recording turned on (here by the simulator's hand; the window is left with "Anuluj").
    sim.set_recording(1, 3);
    ModalScript script;
    script.then("Parametry rejestracji", [&](QWidget* dialog) { ModalScript::press(dialog, "Anuluj"); });
    window->menu_action(MENU_RECORDING_PARAMETERS)->trigger();
    ASSERT_TRUE(serve_until([&] { return shows("zacznie zastępować najstarsze zapisy."); }, 60s)) << lines();
    ASSERT_TRUE(serve_until([&] { return !window->backfill().running() && pending_request(state).code == 0; }, 60s));

    // Erased, as the erase's job answers.
    boxes.answer_next(IDOK);
    place_erase_request(state, SERIAL, window->handle());
    ASSERT_TRUE(serve_until([&] { return shows("Pamięć przyrządu: 0 z 4096 zapisów (0%)"); }, 60s)) << lines();
    EXPECT_FALSE(shows("(7%)"));
}
