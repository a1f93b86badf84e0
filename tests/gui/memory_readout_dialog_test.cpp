// "Zawartość pamięci rejestrującej" against the simulator: through the real communication
// thread for the conversation's turns and failures, and with the jobs stepped by hand where a
// whole memory is read, so that it takes a second instead of half a minute.
#include "memory/memory_readout_dialog.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "app/program.h"
#include "archive/archive_reader.h"
#include "archive/archive_writer.h"
#include "link/communication_thread.h"
#include "link/cycle_observers.h"
#include "logging/log_settings.h"
#include "logging/log_writer.h"
#include "memory/memory_export.h"
#include "memory/memory_list_model.h"
#include "platform/civil_time.h"
#include "platform/codepage.h"
#include "platform/qt/qt_window_system.h"
#include "state/messages.h"
#include "state/requests.h"
#include "tests/gui/gui_wait.h"
#include "tests/gui/stepped_link.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/scripted_choices.h"
#include "tests/support/scripted_message_boxes.h"
#include "tests/support/temp_folder.h"
#include "tools/vt310-sim/simulator.h"

namespace {
using namespace std::chrono_literals;
namespace chrono = std::chrono;

// A record as the simulator holds it, decoded here apart from the program's own decoding.
struct Stored {
    // Each field is one record's value as the bit layout in stored_record gives it, with no range
    // check. check_ok is true when the record's own check byte agrees with its other five bytes.
    unsigned pressure, minute, hour, day, month;
    bool check_ok;
};
// Each record is three 16-bit words, so `position` indexes words from position * 3. Nothing checks
// that position is below words.size() / 3. For example, a time word whose high byte is 0x8A gives
// hour 10, and its top bit adds 16 to the day. A date word whose high byte is 0x53 then gives day
// 16 + 5 = 21 and month 3.
Stored stored_record(const std::vector<std::uint16_t>& words, int position) {
    const std::uint16_t* w = &words[static_cast<std::size_t>(position) * 3];
    const unsigned time_high = w[1] >> 8, date_high = w[2] >> 8;
    // The sum covers five bytes: both bytes of the pressure word, the minute byte and the two high
    // bytes. It leaves out the date word's low byte, which is the check byte itself. The check
    // holds when that byte equals the low byte of the sum's complement.
    const unsigned sum = (w[0] & 0xFFu) + (w[0] >> 8) + (w[1] & 0xFFu) + time_high + date_high;
    return {w[0],          w[1] & 0xFFu, time_high & 0x7Fu, (time_high >> 7) * 16 + (date_high >> 4), date_high & 0x0Fu,
            (w[2] & 0xFFu) == (~sum & 0xFFu)};
}

// Takes a local SystemTime as if it were UTC and drops its seconds. Results are only compared or
// subtracted with each other, so the zone cancels out. The year is part of each value, so a step
// across a year's turn still comes out as one interval.
chrono::sys_seconds moment(const SystemTime& t) {
    return chrono::sys_days{chrono::year{t.year} / chrono::month{t.month} / chrono::day{t.day}} + chrono::hours(t.hour) +
           chrono::minutes(t.minute);
}

// Reads in binary mode so that the "\r\n" line ends and the Windows-1250 bytes of an export reach
// the comparison unchanged. A file that cannot be opened gives an empty string.
std::string file_contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test chooses between two ways to drive the dialog. start_thread runs the real communication
// thread, and start_stepped runs a SteppedLink stepped by the test. Both talk to the simulator on
// COM1 of a private ports folder. The template dialog `main` stands in for the main window that
// messages are addressed to.
class MemoryReadoutDialogTest : public ::testing::Test {
protected:
    // The members are built before this body runs, so the ports folder exists when VT310_PORTS is
    // pointed at it. The simulator starts only later, in start_thread or start_stepped.
    MemoryReadoutDialogTest() {
        setenv("VT310_PORTS", ports.path().c_str(), 1);
        set_defaults(state);
        state.port_number = 1;
        state.main_window = main.handle();
        state.log_event = std::make_unique<ManualResetEvent>(false);
    }
    // Stops the workers in the destructor body, while the state, the simulator and the dialogs
    // they post to are all still alive. Members are destroyed only after this body returns.
    ~MemoryReadoutDialogTest() override { stop_workers(qt_windows, communication); }

    // `records` records `interval` apart, the newest at most one interval old, then the memory
    // holds still. Not in a minute's last seconds, so that no minute turns while it is filled.
    void fill(int records, chrono::minutes interval, std::uint16_t mode) {
        while (local_time_now().second >= 58) std::this_thread::sleep_for(100ms);
        // For example, 33 records a day apart give a span of 792 hours. The clock is set back by
        // that span and then run forward through it while recording is on, so the simulator writes
        // the records and its clock ends near the real time.
        const auto span = interval * records;
        sim.set_recording(static_cast<std::uint16_t>(interval.count()), mode);
        sim.set_clock_offset(-chrono::duration_cast<chrono::seconds>(span));
        sim.advance_time(chrono::duration_cast<chrono::seconds>(span));
        // The same interval with mode 0 after the span leaves the memory still for the rest of the
        // test.
        sim.set_recording(static_cast<std::uint16_t>(interval.count()), 0);
    }
    // Starts the real thread with the log writer as its cycle observer. Readouts then take as many
    // polling cycles as they need.
    void start_thread() {
        ASSERT_TRUE(sim.start(ports.file("COM1")));
        communication.start(state, start_log_writer);
    }
    // The SteppedLink opens port 1. Tests then move it forward with run_until instead of waiting
    // on a thread.
    void start_stepped() {
        ASSERT_TRUE(sim.start(ports.file("COM1")));
        ASSERT_TRUE(link.open(1));
    }

    QString status(const MemoryReadoutDialog& dialog) const { return dialog.item_as<QLabel>(ITEM_DIALOG_STATUS)->text(); }
    // SHOWING_TABLE is the stage a readout reaches both when it completes and when it is cut
    // short. Tests use it as the readout's end either way.
    static bool table_shown(const MemoryReadoutDialog& dialog) {
        return dialog.readout().stage == ReadoutStage::SHOWING_TABLE;
    }
    // Keeps the order in which the simulator heard the commands. A full readout therefore shows as
    // "mem 0" through "mem 127".
    std::vector<std::string> memory_commands() const {
        std::vector<std::string> pages;
        for (const std::string& command : sim.received())
            if (command.starts_with("mem")) pages.push_back(command);
        return pages;
    }
    static QString cell(const MemoryReadoutDialog& dialog, int row, int column) {
        QAbstractItemModel* model = dialog.list()->model();
        return model->data(model->index(row, column)).toString();
    }
    // Compares rows by the cache key of their first column's icon. Equal keys mean the same mark,
    // so the tests need no knowledge of the images.
    static qint64 mark(const MemoryReadoutDialog& dialog, int row) {
        QAbstractItemModel* model = dialog.list()->model();
        return model->data(model->index(row, 0), Qt::DecorationRole).value<QIcon>().cacheKey();
    }
    // The export's lines as built here from the list's own cell texts.
    static std::string lines_from_the_list(const MemoryReadoutDialog& dialog, bool delimited) {
        std::string text;
        for (int row = 0; row < dialog.list()->model()->rowCount(); ++row) {
            // The array holds MEMORY_COLUMNS cells, but only the first four are written to the
            // line.
            std::string cells[MEMORY_COLUMNS];
            for (int column = 0; column < MEMORY_COLUMNS; ++column) {
                cells[column] = cell(dialog, row, column).toStdString();
                // A comma would clash with the separator, so a decimal comma becomes a point:
                // "1013,2" is written as "1013.2". Only the date column also has its dashes turned
                // into points.
                if (delimited) {
                    std::replace(cells[column].begin(), cells[column].end(), ',', '.');
                    if (column == COLUMN_DATE) std::replace(cells[column].begin(), cells[column].end(), '-', '.');
                }
            }
            const char* separator = delimited ? "," : "\t";
            text += cells[0] + separator + cells[1] + " " + cells[2] + separator + cells[3] + "\r\n";
        }
        return text;
    }
    // The rows are the simulator's records in the order written from `oldest`, `step` apart in
    // full dates (their years included), and only the record at `spoiled` fails its check.
    static void expect_the_memory(const std::vector<MemoryRow>& rows, const std::vector<std::uint16_t>& memory, int count,
                                  int oldest, chrono::minutes step, int spoiled) {
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            // Positions wrap at MEMORY_RECORDS, which the full-memory tests show to be 4096. For
            // example, with oldest 4003, row 93 is position 0.
            const int position = (oldest + i) % MEMORY_RECORDS;
            const Stored expected = stored_record(memory, position);
            ASSERT_EQ(rows[i].pressure, expected.pressure);
            ASSERT_EQ(rows[i].time.minute, expected.minute);
            ASSERT_EQ(rows[i].time.hour, expected.hour);
            ASSERT_EQ(rows[i].time.day, expected.day);
            ASSERT_EQ(rows[i].time.month, expected.month);
            ASSERT_EQ(rows[i].valid, expected.check_ok);
            // Both agreements are needed. The program's validity must match the independent
            // decoding, and only the corrupted position may be invalid.
            ASSERT_EQ(rows[i].valid, position != spoiled);
            if (i > 0) {
                // Consecutive rows must be exactly one step apart in full dates. A year given
                // wrongly to part of the rows would make one difference a year off.
                ASSERT_EQ(moment(rows[i].time) - moment(rows[i - 1].time), step);
            }
        }
    }
    static void click(MemoryReadoutDialog& dialog, int id) { qobject_cast<QPushButton*>(dialog.item(id))->click(); }
    // Clicks 5 pixels into the section, halfway down the header, so the click lands on that
    // column's header and not on a border between sections.
    static void click_header(MemoryReadoutDialog& dialog, int column) {
        QHeaderView* header = dialog.list()->header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    }
    static int selected_rows(const MemoryReadoutDialog& dialog) {
        return static_cast<int>(dialog.list()->selectionModel()->selectedRows().size());
    }
    // The communication thread writes the request fields under state.lock, so they are read under
    // the same lock.
    std::uint32_t request_code() {
        std::lock_guard lock(state.lock);
        return state.request_code;
    }
    WindowHandle request_window() {
        std::lock_guard lock(state.lock);
        return state.request_window;
    }

    // The Polish locale is active for the fixture's whole life. Cell texts such as "0,0" depend on
    // it.
    ScopedLocale locale{"pl_PL.UTF-8"};
    TempFolder ports;
    QtWindowSystem qt_windows;
    // Built after qt_windows, whose window system it needs. state.main_window is pointed at its
    // handle.
    TemplateDialog main{main_window_template(), nullptr};
    ScriptedMessageBoxes boxes;
    RecordedHelp help;
    AppState state;
    sim::Simulator sim;
    SteppedLink link{state};
    CommunicationThread communication;
};

// An empty memory still costs one page request, "mem 0". Before the first cycle everything is gray
// and the status says there is no link.
TEST_F(MemoryReadoutDialogTest, AnEmptyMemoryStillHasPage0ReadAndShowsNoRows) {
    start_thread();
    MemoryReadoutDialog dialog(state, &main);
    dialog.show();
    EXPECT_EQ(status(dialog), "Brak łączności z przyrządem");
    EXPECT_FALSE(dialog.list()->isEnabled());
    EXPECT_FALSE(dialog.item(ITEM_MEMORY_SAVE)->isEnabled());
    EXPECT_FALSE(dialog.item(ITEM_MEMORY_COPY)->isEnabled());
    EXPECT_TRUE(dialog.progress()->isHidden());

    ASSERT_TRUE(serve_until([&] { return table_shown(dialog); }));
    EXPECT_EQ(status(dialog), "Liczba odczytanych rekordów: 0");
    EXPECT_EQ(memory_commands(), std::vector<std::string>{"mem 0"});
    // The progress bar is sized for one page but is never shown for it.
    EXPECT_EQ(dialog.progress()->maximum(), 1);
    EXPECT_TRUE(dialog.progress()->isHidden());
    EXPECT_TRUE(dialog.item(ITEM_DIALOG_STATUS)->isVisible());
    EXPECT_EQ(dialog.list()->model()->rowCount(), 0);
    EXPECT_TRUE(dialog.list()->isEnabled());
    EXPECT_TRUE(dialog.item(ITEM_MEMORY_SAVE)->isEnabled());
    EXPECT_TRUE(dialog.item(ITEM_MEMORY_COPY)->isEnabled());
    EXPECT_EQ(request_code(), 0u);
    EXPECT_EQ(request_window(), NO_WINDOW);

    // Nothing to select, so copying only gives the hint.
    click(dialog, ITEM_MEMORY_COPY);
    // The hint box is owned by the dialog, not by the main window.
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].flags, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(boxes.shown()[0].owner, dialog.handle());
}

TEST_F(MemoryReadoutDialogTest, ThirtyThreeRecordsAreTwoPagesAndASpoiledCheckByteShowsACross) {
    // One record a day for 33 days. At 32 records a page, that needs pages 0 and 1.
    fill(33, 24h, 1);
    sim.corrupt_record_check(5);
    // A snapshot taken after filling and corrupting. Reading does not change the records.
    const std::vector<std::uint16_t> memory = sim.memory_words();
    start_thread();
    MemoryReadoutDialog dialog(state, &main);
    dialog.show();
    ASSERT_TRUE(serve_until([&] { return table_shown(dialog); }));
    EXPECT_EQ(memory_commands(), (std::vector<std::string>{"mem 0", "mem 1"}));
    EXPECT_EQ(dialog.progress()->minimum(), 0);
    EXPECT_EQ(dialog.progress()->maximum(), 2);
    EXPECT_EQ(status(dialog), "Liczba odczytanych rekordów: 33");

    const std::vector<MemoryRow>& rows = dialog.readout().rows;
    ASSERT_EQ(dialog.list()->model()->rowCount(), 33);
    ASSERT_NO_FATAL_FAILURE(expect_the_memory(rows, memory, 33, 0, 24h, 5));
    // The newest record cannot be later than now, which would happen if it were given the wrong
    // year.
    EXPECT_LE(moment(rows.back().time), moment(local_time_now()));

    // Every column is at least as wide as set, in the system font's base units, and shows its
    // cells whole: the mark and the number together are wider than the first column's setting.
    QAbstractItemView* view = dialog.list();
    for (int column = 0; column < MEMORY_COLUMNS; ++column) {
        const int width = dialog.list()->header()->sectionSize(column);
        // Horizontal dialog units are a quarter of the system font's base unit, hence the division
        // by 4.
        EXPECT_GE(width, TemplateDialog::system_base_unit_x() * MemoryListModel::column_width_units(column) / 4);
        EXPECT_GE(width, view->sizeHintForColumn(column)) << column;
    }

    // The spoiled record keeps its place, number and date; only its mark differs.
    EXPECT_NE(mark(dialog, 5), mark(dialog, 4));
    EXPECT_EQ(mark(dialog, 4), mark(dialog, 6));
    // Numbers are 1-based and four digits wide, so row 5 shows "0006".
    EXPECT_EQ(cell(dialog, 5, COLUMN_NUMBER), "0006");
    EXPECT_EQ(cell(dialog, 5, COLUMN_DATE).toStdString(), memory_cell_text(rows[5], 5, COLUMN_DATE));
    EXPECT_NE(cell(dialog, 5, COLUMN_DATE), "?????");
}

// Of 33 records one is spoiled, so 32 rows reach the archive. The second readout of the same
// memory must add none.
TEST_F(MemoryReadoutDialogTest, TheSoundRecordsGoToTheArchiveAsMemoryRowsOnceHoweverOftenRead) {
    fill(33, 24h, 1);
    sim.corrupt_record_check(5);
    TempFolder data;
    const std::string archive = data.file("archive.sqlite");
    ASSERT_TRUE(sim.start(ports.file("COM1")));
    // Both observers run on each cycle: the log writer and an archive writer on a file of the
    // test's own.
    communication.start(state, all_cycle_observers({start_log_writer, [&archive](AppState& s) {
                                                        ArchiveWriterOptions options;
                                                        options.path = archive;
                                                        return start_archive_writer(s, std::move(options));
                                                    }}));
    // The records belong to the instrument identified when the readout begins.
    ASSERT_TRUE(serve_until([&] {
        std::lock_guard lock(state.lock);
        return state.instrument_serial.has_value();
    }));
    // Opens a fresh reader on each call and keeps only rows whose source is the memory readout,
    // leaving out live polling rows.
    const auto archived_memory_rows = [&] {
        std::vector<MinuteRow> rows;
        for (const MinuteRow& row : open_archive_reader(archive)->rows(12345678, INT64_MIN, INT64_MAX))
            if (row.source == RowSource::MEMORY) rows.push_back(row);
        return rows;
    };
    std::vector<MemoryRow> read;
    for (int readout = 0; readout < 2; ++readout) {
        MemoryReadoutDialog dialog(state, &main);
        dialog.show();
        ASSERT_TRUE(serve_until([&] { return table_shown(dialog); }));
        read = dialog.readout().rows;
        // Waiting for 32 rows after each readout makes sure the first readout's rows were written
        // before the second readout begins.
        ASSERT_TRUE(serve_until([&] { return archived_memory_rows().size() >= 32; }));
    }
    const std::vector<MinuteRow> rows = archived_memory_rows();
    ASSERT_EQ(rows.size(), 32u);
    std::size_t next = 0;
    for (std::size_t i = 0; i < read.size(); ++i) {
        if (i == 5) continue;  // its check byte failed
        // The instrument's local time (its clock agrees with the computer's to the second)
        // through the zone's rules of its own day, as UTC minutes.
        const std::int64_t utc = utc_minute_of_s(local_to_utc_candidates(read[i].time).front());
        EXPECT_EQ(rows[next].minute, utc) << i;
        EXPECT_EQ(rows[next].mean, static_cast<std::int32_t>(read[i].pressure)) << i;
        EXPECT_EQ(rows[next].count, 1);
        ++next;
    }
}

TEST_F(MemoryReadoutDialogTest, ClocksFifteenMinutesApartReadNothing) {
    // A 900-second offset, 15 minutes, makes the dialog refuse to read until the clocks are
    // synchronised.
    sim.set_clock_offset(900s);
    start_thread();
    MemoryReadoutDialog dialog(state, &main);
    dialog.show();
    ASSERT_TRUE(serve_until([&] { return status(dialog) == "Najpierw musisz zsynchronizować zegary!"; }));
    // A few more cycles: still nothing asked of the memory.
    const std::size_t heard = sim.received().size();
    // Nine more commands heard means several polling cycles have passed since the refusal.
    ASSERT_TRUE(serve_until([&] { return sim.received().size() >= heard + 9; }));
    EXPECT_TRUE(memory_commands().empty());
    EXPECT_EQ(dialog.readout().stage, ReadoutStage::WAITING_FOR_INFO);
    EXPECT_FALSE(dialog.list()->isEnabled());
    EXPECT_FALSE(dialog.item(ITEM_MEMORY_SAVE)->isEnabled());
    EXPECT_TRUE(dialog.progress()->isHidden());
}

TEST_F(MemoryReadoutDialogTest, APageWhoseCheckWordFailsEndsTheReadoutWithUnreadRowsCrossed) {
    // 100 records span pages 0 to 3. The simulator spoils only the check word of its answer to
    // "mem 1".
    fill(100, 24h, 1);
    sim.inject_fault(sim::Fault::BAD_PAGE_CHECK, "mem 1");
    start_thread();
    MemoryReadoutDialog dialog(state, &main);
    dialog.show();
    ASSERT_TRUE(serve_until([&] { return table_shown(dialog); }));
    EXPECT_EQ(memory_commands(), (std::vector<std::string>{"mem 0", "mem 1"}));
    EXPECT_EQ(status(dialog), "Liczba odczytanych rekordów: 32");
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Odczyt pamięci został przerwany.\nLiczba odczytanych rekordów: 32 z 100.");
    // All 100 rows stay in the table. Only the first 32, from page 0, are valid, and the rest show
    // placeholder texts.
    ASSERT_EQ(dialog.list()->model()->rowCount(), 100);
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(dialog.readout().rows[i].valid, i < 32);
        if (i >= 32) {
            // Every unread row carries the same mark as row 99, and that mark differs from a read
            // row's mark.
            EXPECT_EQ(mark(dialog, i), mark(dialog, 99));
            EXPECT_EQ(cell(dialog, i, COLUMN_DATE), "?????");
            EXPECT_EQ(cell(dialog, i, COLUMN_TIME), "00:00");
            EXPECT_EQ(cell(dialog, i, COLUMN_PRESSURE), "0,0");
        }
    }
    EXPECT_NE(mark(dialog, 31), mark(dialog, 32));
    // The unread rows are painted like any others.
    dialog.list()->scrollTo(dialog.list()->model()->index(60, 0));
    // Grabbing the window paints the scrolled-to unread rows. A failing paint would show up here.
    EXPECT_FALSE(dialog.grab().isNull());
}

// How a readout of two pages is cut short after its first page.
enum class Cut { FAILED_PAGE, PULLED_DURING_PAGE, PULLED_BETWEEN_PAGES };

// Each of the three Cut values runs the same test once.
class ReadoutCutShort : public MemoryReadoutDialogTest, public ::testing::WithParamInterface<Cut> {};

TEST_P(ReadoutCutShort, ShowsTheRecordsReadInTheirYearsSaysSoAndStaysUsableWhenTheLinkComesBack) {
    // 64 daily records, the newest of today's midnight.
    fill(64, 24h, 1);
    const std::vector<std::uint16_t> memory = sim.memory_words();
    // Cut::FAILED_PAGE spoils the answer to "mem 1". Cut::PULLED_DURING_PAGE makes the simulator
    // hang up on that command instead.
    if (GetParam() == Cut::FAILED_PAGE) sim.inject_fault(sim::Fault::BAD_PAGE_CHECK, "mem 1");
    if (GetParam() == Cut::PULLED_DURING_PAGE) sim.inject_fault(sim::Fault::HANG_UP, "mem 1");
    start_thread();
    MemoryReadoutDialog dialog(state, &main);
    dialog.show();
    if (GetParam() == Cut::PULLED_BETWEEN_PAGES) {
        // Page 1 is asked for as page 0's answer is taken; the thread carries it out a cycle
        // later, whose first command meets the pulled cable.
        ASSERT_TRUE(serve_until([&] { return dialog.progress()->value() >= 1; }));
        sim.hang_up();
    }
    ASSERT_TRUE(serve_until([&] { return table_shown(dialog); }));
    if (GetParam() == Cut::FAILED_PAGE) {
        EXPECT_EQ(memory_commands(), (std::vector<std::string>{"mem 0", "mem 1"}));
    }
    EXPECT_EQ(status(dialog), "Liczba odczytanych rekordów: 32");
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Odczyt pamięci został przerwany.\nLiczba odczytanych rekordów: 32 z 64.");
    EXPECT_EQ(boxes.shown()[0].flags, MB_OK | MB_ICONWARNING);
    EXPECT_EQ(boxes.shown()[0].owner, dialog.handle());
    EXPECT_TRUE(dialog.progress()->isHidden());
    EXPECT_TRUE(dialog.list()->isEnabled());
    EXPECT_TRUE(dialog.item(ITEM_MEMORY_SAVE)->isEnabled());
    EXPECT_TRUE(dialog.item(ITEM_MEMORY_COPY)->isEnabled());

    // The rows read in full dates, years included: a day apart, the newest of the last days.
    const std::vector<MemoryRow>& rows = dialog.readout().rows;
    ASSERT_EQ(rows.size(), 64u);
    // The first 32 rows come from page 0 and start at position 0, since the memory has not
    // wrapped.
    const std::vector<MemoryRow> read(rows.begin(), rows.begin() + 32);
    ASSERT_NO_FATAL_FAILURE(expect_the_memory(read, memory, 32, 0, 24h, -1));
    const auto newest_read = moment(rows[31].time);
    // Row 31 is 32 days before row 63, and row 63 is at most a day old. The newest row read
    // therefore lies 32 to 33 days back, and the bounds of 31 and 33 days leave a day of margin.
    EXPECT_LE(newest_read, moment(local_time_now()) - chrono::days(31));
    EXPECT_GE(newest_read, moment(local_time_now()) - chrono::days(33));
    for (int i = 32; i < 64; ++i) {
        EXPECT_FALSE(rows[i].valid) << i;
        EXPECT_EQ(cell(dialog, i, COLUMN_DATE), "?????") << i;
    }

    // With nothing selected, a header click selects every row, so the copy below holds all 64
    // lines.
    click_header(dialog, 0);
    click(dialog, ITEM_MEMORY_COPY);
    const std::string copied = lines_from_the_list(dialog, false);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), copied);
    EXPECT_EQ(std::count(copied.begin(), copied.end(), '\n'), 64);

    // The link comes back: the window asks the instrument nothing more and stays as it is.
    if (GetParam() != Cut::FAILED_PAGE) {
        ASSERT_TRUE(sim.plug_in());
    }
    sim.clear_received();
    // Three "tim" commands heard mean at least three polling cycles, none of which may ask for a
    // page.
    ASSERT_TRUE(serve_until([&] {
        const auto heard = sim.received();
        return std::count(heard.begin(), heard.end(), "tim") >= 3;
    }));
    EXPECT_TRUE(memory_commands().empty());
    EXPECT_NE(request_window(), dialog.handle());
    EXPECT_TRUE(table_shown(dialog));
    EXPECT_EQ(boxes.shown().size(), 1u);
    QGuiApplication::clipboard()->clear();
    click(dialog, ITEM_MEMORY_COPY);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), copied);
}

// The third argument turns each Cut into the readable suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(, ReadoutCutShort,
                         ::testing::Values(Cut::FAILED_PAGE, Cut::PULLED_DURING_PAGE, Cut::PULLED_BETWEEN_PAGES),
                         [](const ::testing::TestParamInfo<Cut>& info) {
                             switch (info.param) {
                             case Cut::FAILED_PAGE: return "AFailedPage";
                             case Cut::PULLED_DURING_PAGE: return "ACablePulledDuringAPage";
                             case Cut::PULLED_BETWEEN_PAGES: return "ACablePulledBetweenPages";
                             }
                             return "";
                         });

// "Zamknij", Escape (on the dialog or on a control of it, whence it reaches the dialog) and
// the close box all end a readout the same way, with a page on its way.
TEST_F(MemoryReadoutDialogTest, ClosingWhilePagesAreReadLeavesNoRequestAndALateAnswerGoesNowhere) {
    // 200 daily records need seven pages, so the readout is still running when each way of closing
    // is tried.
    fill(200, 24h, 1);
    start_thread();
    const struct {
        const char* how;
        std::function<void(MemoryReadoutDialog&)> close;
    } ways[] = {
        {"Zamknij", [](MemoryReadoutDialog& d) { click(d, ITEM_MEMORY_CLOSE); }},
        {"Escape", [](MemoryReadoutDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"Escape on a button", [](MemoryReadoutDialog& d) { QTest::keyClick(d.item(ITEM_MEMORY_HELP), Qt::Key_Escape); }},
        {"the close box", [](MemoryReadoutDialog& d) { d.close(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        // One thread serves every way of closing in turn, so page commands pile up. Each way
        // counts from its own start.
        const std::size_t asked_before = memory_commands().size();
        auto dialog = std::make_unique<MemoryReadoutDialog>(state, &main);
        dialog->show();
        // At least two pages are in, so the readout is mid-way and a page request may still be on
        // its way.
        ASSERT_TRUE(serve_until([&] { return dialog->progress()->value() >= 2; }));
        way.close(*dialog);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), 0);
        EXPECT_EQ(request_code(), 0u);
        EXPECT_EQ(request_window(), NO_WINDOW);
        const std::size_t pages_asked = memory_commands().size();
        // Up to three more pages may be asked for between the wait ending and the close taking
        // effect.
        EXPECT_LE(pages_asked - asked_before, 3u);

        // Some cycles later no more pages were asked for.
        const std::size_t heard = sim.received().size();
        ASSERT_TRUE(serve_until([&] { return sim.received().size() >= heard + 12; }));
        EXPECT_EQ(memory_commands().size(), pages_asked);

        // An answer that comes after closing changes nothing, and none reaches a window that is gone.
        const WindowHandle handle = dialog->handle();
        // The hidden dialog still exists, so posting to it succeeds, and the page and info must
        // then change nothing.
        EXPECT_TRUE(windows().post_message(handle, {MSG_MEMORY_PAGE, 0, 0, {}}));
        EXPECT_TRUE(windows().post_message(handle, {MSG_MEMORY_INFO_AFTER_READ, 1, 0, {}}));
        QCoreApplication::processEvents();
        EXPECT_EQ(dialog->readout().stage, ReadoutStage::WAITING_FOR_INFO);
        EXPECT_EQ(dialog->list()->model()->rowCount(), 0);
        dialog.reset();
        // Once the dialog is destroyed, its handle no longer takes messages.
        EXPECT_FALSE(windows().post_message(handle, {MSG_MEMORY_PAGE, 0, 0, {}}));
    }
}

TEST_F(MemoryReadoutDialogTest, AFullWrappedMemoryReadsFromItsOldestRecordAndRecordsWrittenMeanwhileEndIt) {
    // 4096 + 4000 one-minute records wrap the memory, so the write position is 4000 and the oldest
    // record sits there.
    fill(MEMORY_RECORDS + 4000, 1min, 3);
    ASSERT_EQ(sim.write_position(), 4000);
    ASSERT_TRUE(sim.state_word() & sim::MEMORY_WRAPPED);
    sim.corrupt_record_check(10);
    start_stepped();
    MemoryReadoutDialog dialog(state, &main);
    dialog.show();
    // Once page 0 is in, the instrument records three more minutes over its oldest records,
    // whose page is read only later.
    ASSERT_TRUE(link.run_until([&] { return dialog.progress()->value() >= 1; }));
    EXPECT_EQ(dialog.progress()->maximum(), 128);
    // Three new records at positions 4000 to 4002 overwrite the three oldest. That moves the
    // oldest record to 4003, on a page not yet read.
    sim.set_recording(1, 3);
    sim.advance_time(3min);
    sim.set_recording(1, 0);
    ASSERT_EQ(sim.write_position(), 4003);
    ASSERT_TRUE(link.run_until([&] { return table_shown(dialog); }));
    EXPECT_EQ(link.failures(), 0);
    EXPECT_EQ(memory_commands().size(), 128u);
    EXPECT_EQ(status(dialog), "Liczba odczytanych rekordów: 4096");

    // In the order the instrument wrote them, from the oldest it holds now: the three new
    // records at the end, each row a minute after the one before, years included.
    const std::vector<std::uint16_t> memory = sim.memory_words();
    ASSERT_NO_FATAL_FAILURE(expect_the_memory(dialog.readout().rows, memory, 4096, 4003, 1min, 10));
    // Position 10 is row (10 - 4003 + 4096) % 4096 = 103, shown as number "0104".
    EXPECT_EQ(cell(dialog, (10 - 4003 + 4096) % 4096, COLUMN_NUMBER), "0104");
    EXPECT_EQ(cell(dialog, 4095, COLUMN_NUMBER), "4096");
}

// Why the info after the last page of a full memory fails.
enum class FinalInfoFailure { CLOCKS_APART, LINK_LOST };

class FullMemoryFinalInfoFails : public MemoryReadoutDialogTest,
                                 public ::testing::WithParamInterface<FinalInfoFailure> {};

TEST_P(FullMemoryFinalInfoFails, ShowsTheTableAsItStandsInTheMemoryAndSaysWhy) {
    // The wrap leaves the write position at 1000. No records are written afterwards, so the rows
    // start there.
    fill(MEMORY_RECORDS + 1000, 1min, 3);
    ASSERT_EQ(sim.write_position(), 1000);
    sim.corrupt_record_check(10);
    const std::vector<std::uint16_t> memory = sim.memory_words();
    start_stepped();
    bool pulled = false;
    // Returning false lets the stepped link carry out the request itself, and returning true means
    // it is handled here.
    link.intercept([&](std::uint32_t request, WindowHandle) {
        // Only argument 1, the memory info after the last page, is touched. Argument 0 is the info
        // asked before reading.
        if (request != request_code_for(JOB_MEMORY_INFO, 1)) return false;
        if (GetParam() == FinalInfoFailure::CLOCKS_APART) {
            sim.set_clock_offset(900s);
            return false;  // the job asks the instrument's clock, and refuses
        }
        // The cable is pulled before the info's cycle: the communication thread, taking the
        // port over, meets the request in its loss step.
        if (!pulled) {
            // The request may come back while the link is lost, so it is handled only the first
            // time.
            pulled = true;
            // The stepped link gives up the port and the cable is pulled. The real thread then
            // takes over the same state and meets the pending request.
            link.close();
            sim.hang_up();
            communication.start(state, start_log_writer);
        }
        return true;
    });
    MemoryReadoutDialog dialog(state, &main);
    dialog.show();
    ASSERT_TRUE(link.run_until([&] { return table_shown(dialog); }));
    EXPECT_EQ(memory_commands().size(), 128u);
    EXPECT_EQ(status(dialog), GetParam() == FinalInfoFailure::CLOCKS_APART ? "Kolejność niesprawdzona: zegary niezgodne"
                                                                           : "Kolejność niesprawdzona: brak łączności");
    // Unlike a readout cut short, a failed final info shows no box, only the status line.
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(dialog.progress()->isHidden());
    EXPECT_TRUE(dialog.item(ITEM_DIALOG_STATUS)->isVisible());
    EXPECT_TRUE(dialog.item(ITEM_MEMORY_SAVE)->isEnabled());
    EXPECT_TRUE(dialog.item(ITEM_MEMORY_COPY)->isEnabled());
    ASSERT_EQ(dialog.list()->model()->rowCount(), 4096);
    // From the oldest record on, each row a minute after the one before, years included.
    ASSERT_NO_FATAL_FAILURE(expect_the_memory(dialog.readout().rows, memory, 4096, 1000, 1min, 10));
    EXPECT_LE(moment(dialog.readout().rows.back().time), moment(local_time_now()));
    EXPECT_EQ(request_window(), NO_WINDOW);

    if (GetParam() == FinalInfoFailure::LINK_LOST) {
        ASSERT_TRUE(sim.plug_in());
        sim.clear_received();
        ASSERT_TRUE(serve_until([&] {
            const auto heard = sim.received();
            return std::count(heard.begin(), heard.end(), "tim") >= 3;
        }));
        EXPECT_TRUE(memory_commands().empty());
        EXPECT_TRUE(table_shown(dialog));
    }
}

INSTANTIATE_TEST_SUITE_P(, FullMemoryFinalInfoFails,
                         ::testing::Values(FinalInfoFailure::CLOCKS_APART, FinalInfoFailure::LINK_LOST),
                         [](const ::testing::TestParamInfo<FinalInfoFailure>& info) {
                             return info.param == FinalInfoFailure::CLOCKS_APART ? "ClocksApart" : "LinkLost";
                         });

class FullMemoryShown : public MemoryReadoutDialogTest {
protected:
    void SetUp() override {
        // 4096 rows a minute apart, shown through the stepped link. The window is made active so
        // that focus and key tests work.
        fill(MEMORY_RECORDS + 1000, 1min, 3);
        start_stepped();
        dialog = std::make_unique<MemoryReadoutDialog>(state, &main);
        dialog->show();
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        ASSERT_TRUE(link.run_until([&] { return table_shown(*dialog); }));
        ASSERT_EQ(dialog->list()->model()->rowCount(), 4096);
    }
    std::unique_ptr<MemoryReadoutDialog> dialog;
};

TEST_F(FullMemoryShown, AHeaderClickInvertsTheSelectionAndASecondRestoresIt) {
    QItemSelectionModel* selection = dialog->list()->selectionModel();
    for (int row : {1, 3, 4000})
        selection->select(dialog->list()->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(selected_rows(*dialog), 3);
    // Inverting three selected rows leaves 4093. Row 3 drops out and row 2 comes in.
    click_header(*dialog, 2);
    EXPECT_EQ(selected_rows(*dialog), 4093);
    EXPECT_FALSE(selection->isRowSelected(3));
    EXPECT_TRUE(selection->isRowSelected(2));
    click_header(*dialog, 0);
    EXPECT_EQ(selected_rows(*dialog), 3);
    EXPECT_TRUE(selection->isRowSelected(4000));
}

TEST_F(FullMemoryShown, AllRowsExportAsTheListShowsThemInBothFormatsAndLocales) {
    TempFolder files;
    // The header click only selects everything because SetUp left nothing selected.
    click_header(*dialog, 1);  // nothing selected: now all
    ASSERT_EQ(selected_rows(*dialog), 4096);
    int saved = 0;
    for (const char* locale_name : {"pl_PL.UTF-8", "en_US.UTF-8"}) {
        ScopedLocale locale(locale_name);
        for (const LogFormat format : {LogFormat::TEXT, LogFormat::LIST}) {
            const bool list = format == LogFormat::LIST;
            SCOPED_TRACE(std::string(locale_name) + (list ? " comma-separated" : " text"));
            state.log_format = format;
            // Built under the locale just set, because the list's cells follow it: "1013,2" in
            // Polish and "1013.2" in English.
            const std::string expected = lines_from_the_list(*dialog, list);
            EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 4096);

            click(*dialog, ITEM_MEMORY_COPY);
            EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), expected);
            // Copying hands the focus back to the list.
            EXPECT_EQ(QApplication::focusWidget(), dialog->list());

            const std::string path = files.file("export" + std::to_string(++saved));
            ScriptedSaveFile choice({SaveFileChoice{path, 2}});
            click(*dialog, ITEM_MEMORY_SAVE);
            // The file is written in Windows-1250, while the clipboard text is compared as UTF-8.
            EXPECT_EQ(file_contents(path), utf8_to_windows1250(expected));
            EXPECT_EQ(choice.asked().at(0).initial_path, list ? "Memory.csv" : "Memory.txt");
            // The filter of the format, so that a name typed bare gets the format's extension.
            EXPECT_EQ(choice.asked().at(0).selected_filter, list ? LOG_FILTER_CSV : LOG_FILTER_TXT);
        }
    }
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(FullMemoryShown, CtrlCInTheTableCopiesTheSelectedRowsAsKopiujDoes) {
    QItemSelectionModel* selection = dialog->list()->selectionModel();
    // Selected out of order, but the copy holds exactly three lines.
    for (int row : {4000, 1, 3})
        selection->select(dialog->list()->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    dialog->list()->setFocus();
    for (const LogFormat format : {LogFormat::TEXT, LogFormat::LIST}) {
        SCOPED_TRACE(format == LogFormat::LIST ? "list" : "text");
        state.log_format = format;
        click(*dialog, ITEM_MEMORY_COPY);
        const QString copied = QGuiApplication::clipboard()->text();
        ASSERT_EQ(copied.count('\n'), 3);
        // Each Ctrl+C has to replace this text to pass, so it cannot pass on the earlier copy.
        QGuiApplication::clipboard()->setText("the user's own");
        QTest::keyClick(dialog->list(), Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), copied);
    }
    // Nothing selected: the same hint as "Kopiuj" gives, and the clipboard stays.
    selection->clearSelection();
    QTest::keyClick(dialog->list(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].text.starts_with("Żadna pozycja nie została zaznaczona..."));
    // The clipboard still holds the last Ctrl+C copy of three lines.
    EXPECT_EQ(QGuiApplication::clipboard()->text().count('\n'), 3);
}

TEST_F(FullMemoryShown, TheWindowGrowsWithItsTableAndNeverShrinksBelowIt) {
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowMaximizeButtonHint);
    const QSize smallest = dialog->size();
    EXPECT_EQ(dialog->minimumSize(), smallest);
    const QRect list = dialog->list()->geometry();
    const QRect status = dialog->item(ITEM_DIALOG_STATUS)->geometry();
    QRect buttons[4];
    const int ids[4] = {ITEM_MEMORY_SAVE, ITEM_MEMORY_COPY, ITEM_MEMORY_HELP, ITEM_MEMORY_CLOSE};
    for (int i = 0; i < 4; ++i) buttons[i] = dialog->item(ids[i])->geometry();

    // Grows the window by 300 by 240 pixels from its smallest size.
    const QSize larger = smallest + QSize(300, 240);
    dialog->resize(larger);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->size() == larger; }, 5000));
    QApplication::processEvents();
    EXPECT_EQ(dialog->list()->geometry(), list.adjusted(0, 0, 300, 240));
    // The status line moves down by the full 240 and widens by 300, as the list does.
    EXPECT_EQ(dialog->item(ITEM_DIALOG_STATUS)->geometry(), status.adjusted(0, 240, 300, 240));
    // The buttons stay below the list, the first at the left edge and the last at the right.
    EXPECT_EQ(dialog->item(ids[0])->geometry(), buttons[0].translated(0, 240));
    EXPECT_EQ(dialog->item(ids[3])->geometry(), buttons[3].translated(300, 240));
    for (int i = 1; i < 4; ++i) EXPECT_GT(dialog->item(ids[i])->x(), dialog->item(ids[i - 1])->geometry().right());
    EXPECT_GT(dialog->list()->viewport()->height(), list.height());

    // A size below the minimum is clamped back to the smallest size, and every control returns to
    // its first place.
    dialog->resize(smallest - QSize(50, 50));
    QApplication::processEvents();
    EXPECT_EQ(dialog->size(), smallest);
    EXPECT_EQ(dialog->list()->geometry(), list);
    EXPECT_EQ(dialog->item(ids[3])->geometry(), buttons[3]);
}

TEST_F(FullMemoryShown, ACancelledSaveLeavesTheClipboardAsItWas) {
    click_header(*dialog, 0);
    QGuiApplication::clipboard()->setText("the user's own");
    // A nullopt choice stands for a cancelled save dialog. The clipboard must be untouched, so
    // saving does not go through it.
    ScriptedSaveFile cancelled({std::nullopt});
    click(*dialog, ITEM_MEMORY_SAVE);
    EXPECT_EQ(cancelled.asked().size(), 1u);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "the user's own");
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(MemoryReadoutDialogTest, AMemoryInfoBeyondTheMemoryAsksForNoPageBeyondIt) {
    start_stepped();
    std::vector<std::uint32_t> asked;
    // The instrument's answer to the memory info is replaced by impossible ones.
    link.intercept([&](std::uint32_t request, WindowHandle window) {
        asked.push_back(request);
        const JobRequest job = decode_job_request(request);
        if (job.job != JOB_MEMORY_INFO) return false;
        // Clears the pending request, since this answer replaces the instrument's.
        cancel_request(state);
        const std::uint32_t message = job.argument == 0 ? MSG_MEMORY_INFO : MSG_MEMORY_INFO_AFTER_READ;
        // Both fields are 0xFFFF, past any position a 4096-record memory has.
        windows().post_message(window, {message, 1, encode_memory_info({0xFFFF, 0xFFFF}), {}});
        return true;
    });
    MemoryReadoutDialog dialog(state, &main);
    dialog.show();
    ASSERT_TRUE(link.run_until([&] { return table_shown(dialog); }));
    // 130 requests: the first info, 128 pages from 0 to 127, and the info after reading.
    ASSERT_EQ(asked.size(), 130u);
    for (std::size_t page = 0; page < 128; ++page)
        EXPECT_EQ(asked[page + 1], request_code_for(JOB_READ_MEMORY_PAGE, static_cast<std::uint16_t>(page)));
    EXPECT_EQ(dialog.list()->model()->rowCount(), 4096);
    EXPECT_EQ(status(dialog), "Liczba odczytanych rekordów: 4096");
    EXPECT_EQ(dialog.progress()->maximum(), 128);
}

TEST_F(MemoryReadoutDialogTest, HelpEscapeAndTheCloseBox) {
    MemoryReadoutDialog dialog(state, &main);
    dialog.show();
    // The help button asks for the help window at topic 140. Each WhatsThis event on a control
    // asks for that control's pop-up topic.
    click(dialog, ITEM_MEMORY_HELP);
    const struct {
        int control, topic;
    } topics[] = {{ITEM_MEMORY_LIST, 1230}, {ITEM_MEMORY_SAVE, 1240}, {ITEM_MEMORY_COPY, 1250},
                  {ITEM_MEMORY_CLOSE, 1260}, {ITEM_MEMORY_HELP, 1270}};
    for (const auto& t : topics) {
        QHelpEvent asked(QEvent::WhatsThis, QPoint(2, 2), QPoint(2, 2));
        QApplication::sendEvent(dialog.item(t.control), &asked);
    }
    const auto requests = help.requests();
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[0].topic, 140);
    EXPECT_EQ(requests[0].kind, HelpRequest::TOPIC);  // the help window at the topic, not a pop-up
    EXPECT_EQ(requests[0].owner, dialog.handle());
    for (std::size_t i = 0; i < std::size(topics); ++i) {
        EXPECT_EQ(requests[i + 1].topic, topics[i].topic);
        EXPECT_EQ(requests[i + 1].kind, HelpRequest::CONTEXT);
    }

    // No link was started, so the first memory info stays asked for until the dialog closes.
    EXPECT_NE(request_code(), 0u) << "the memory info is still asked for";
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(request_code(), 0u);
    EXPECT_EQ(request_window(), NO_WINDOW);
    // Closing a second time leaves everything as Escape left it.
    dialog.close();  // the close box after Escape changes nothing
    EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
