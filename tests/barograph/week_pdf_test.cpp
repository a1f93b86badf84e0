// The weekly chart on paper: the PDF the window saves and the one `vt310-barograph --week-pdf`
// writes without a display, read back with poppler's pdfinfo and pdftotext (one page, the
// serial number, the week's highest and lowest, an axis of at least 10 hPa); and the command
// line's exit codes when it cannot write.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "archive/archive_database.h"
#include "barograph/barograph_window.h"
#include "barograph/week_print.h"
#include "tests/barograph/archive_table.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/scripted_choices.h"
#include "tests/support/scoped_zone.h"
#include "tests/support/scripted_message_boxes.h"
#include "tests/support/temp_folder.h"

namespace {
// The instrument number every test here writes its rows under; expect_week_sheet looks for "nr
// 31337" and the window case's message names it, so the texts must change with it.
constexpr std::uint32_t SERIAL = 31337;

// Runs the command through the shell and returns all it printed, read in 4096-byte pieces until
// fread gives 0; if popen fails the text is empty, and the exit status from pclose is not looked
// at, so callers judge the run only by its text.
std::string output_of(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

// What poppler reads of the PDF: its page count and its text, lines as laid out.
struct PdfRead {
    int pages = 0;
    std::string text;
};
PdfRead read_pdf(const std::string& path) {
    PdfRead read;
    // With 2>&1 an error from pdfinfo lands in the text too; if no "Pages:" line matches, pages
    // stays 0 and the one-page checks fail.
    const std::string info = output_of("pdfinfo '" + path + "' 2>&1");
    std::smatch pages;
    if (std::regex_search(info, pages, std::regex("Pages:\\s+(\\d+)"))) read.pages = std::stoi(pages[1]);
    // -layout keeps the chart's columns apart, so each axis label stands as a word on its own,
    // which axis_labels depends on.
    read.text = output_of("pdftotext -layout -enc UTF-8 '" + path + "' - 2>&1");
    return read;
}

// `command -v` exits 0 only when the tool is on PATH, so this is true only when both are found.
bool have_poppler() { return std::system("command -v pdftotext >/dev/null && command -v pdfinfo >/dev/null") == 0; }
// ASSERT, not a skip: without poppler the test fails rather than passing unseen. It returns only
// from the function it is in, so it is used directly in test bodies.
#define REQUIRE_POPPLER() ASSERT_TRUE(have_poppler()) << "pdftotext and pdfinfo (poppler-utils: scripts/install-deps.sh --tests)"

// The whole numbers between 900 and 1100 standing alone: the pressure axis's labels.
std::vector<int> axis_labels(const std::string& text) {
    std::vector<int> labels;
    // Three or four digits with whitespace or the line's start before them and whitespace or its
    // end after. The lookahead leaves the following space unused, so in "1000 1005" both match.
    // "1021,4" fails on the comma, "14:32" on the colon, and "31337" has five digits.
    const std::regex word("(^|\\s)(\\d{3,4})(?=\\s|$)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it) {
        const int value = std::stoi((*it)[2]);
        // Drops numbers outside the range, such as the year in a date or a height of 120.
        if (value >= 900 && value <= 1100) labels.push_back(value);
    }
    return labels;
}

// Seconds since the Unix epoch divided by 60, the minute count the command-line cases build their
// weeks on.
std::int64_t minute_now() { return static_cast<std::int64_t>(std::time(nullptr)) / 60; }

// A week to the minute before `end`, of `tenths` give or take a tenth, with one high and one
// low: live minutes, or the records back-fill takes from the instrument's memory every ten.
std::vector<MinuteRow> week_of(std::int64_t end, std::int32_t tenths, bool extremes, RowSource source = RowSource::LIVE) {
    // Memory rows come every ten minutes, live ones every minute.
    const int every = source == RowSource::MEMORY ? 10 : 1;
    std::vector<MinuteRow> rows = steady_minutes(end - WEEK_MINUTES, end, tenths, source, every);
    // The comma operator sets both fields, so each steady row spans tenths-1 to tenths+1.
    for (MinuteRow& row : rows) row.minimum = tenths - 1, row.maximum = tenths + 1;
    if (extremes) {
        // One fifth and three fifths of the way through the rows, so both extremes fall inside the
        // week whatever the spacing.
        const std::size_t high = rows.size() / 5, low = rows.size() * 3 / 5;
        // Maximum 10214 tenths is 1021.4 hPa and the low row's minimum 10032 is 1003.2 hPa: the
        // two figures expect_week_sheet looks for.
        rows[high] = {rows[high].minute, 10210, 10205, 10214, 12, source};
        rows[low] = {rows[low].minute, 10035, 10032, 10039, 12, source};
    }
    return rows;
}

// Checks shared by the command-line and window cases; they expect a week from week_of with
// extremes, written under the Polish locale's decimal comma.
void expect_week_sheet(const std::string& path) {
    const PdfRead pdf = read_pdf(path);
    EXPECT_EQ(pdf.pages, 1);
    EXPECT_NE(pdf.text.find("nr 31337"), std::string::npos) << pdf.text;
    EXPECT_NE(pdf.text.find("Najwyższe: 1021,4 hPa"), std::string::npos) << pdf.text;
    EXPECT_NE(pdf.text.find("Najniższe: 1003,2 hPa"), std::string::npos) << pdf.text;
    EXPECT_NE(pdf.text.find("Tendencja na koniec tygodnia"), std::string::npos) << pdf.text;
}

// Each row is tagged with `serial`; a second call on the same path adds another instrument's rows
// beside the first.
void write_archive(const std::string& path, const std::vector<MinuteRow>& rows, std::uint32_t serial) {
    std::string problem, moved;
    auto database = ArchiveDatabase::open(path, problem, moved);
    ASSERT_TRUE(database) << problem;
    std::vector<ArchivedRow> archived;
    for (const MinuteRow& row : rows) archived.push_back({serial, row});
    ASSERT_EQ(database->write(archived), ArchiveWrite::WRITTEN) << database->problem();
}

struct Finished {
    int status = -1;
    std::string output;
};
// The static counter numbers the output files across all tests in this process, so each run's text
// is kept apart. status stays -1 and output empty when the child could not be started or waited
// for.
Finished run_barograph(const TempFolder& folder, std::vector<std::string> args) {
    static int runs = 0;
    const std::string output = folder.file("run-" + std::to_string(++runs) + ".txt");
    // The built program goes first as the command itself.
    args.insert(args.begin(), VT310_BAROGRAPH_PATH);
    Finished run;
    const pid_t child = spawn_process(args, output);
    if (child <= 0 || waitpid(child, &run.status, 0) != child) return run;
    std::stringstream text;
    text << std::ifstream(output).rdbuf();
    run.output = text.str();
    return run;
}

// A timer's job: no display, a Polish locale for the texts, a settings store of its own.
class WeekCommandLine : public ::testing::Test {
protected:
    // Declared first because store_ takes its path from folder_; members are built in this order
    // and undone in reverse, so the variables are restored before the folder goes.
    TempFolder folder_;
    // The child inherits this process's environment, so these three make the run prove the command
    // works without a display.
    ScopedVariable display_{"DISPLAY", nullptr};
    ScopedVariable wayland_{"WAYLAND_DISPLAY", nullptr};
    ScopedVariable platform_{"QT_QPA_PLATFORM", nullptr};
    ScopedVariable store_{"VT310_REGISTRY", folder_.file("hive").c_str()};
    ScopedLocale locale_{"pl_PL.UTF-8"};
};
}  // namespace

TEST_F(WeekCommandLine, WritesTheWeekAsOnePageWithoutADisplay) {
    REQUIRE_POPPLER();
    const std::string archive = folder_.file("archive.sqlite");
    // A week back-filled from the instrument's memory.
    write_archive(archive, week_of(minute_now() - 5, 10132, true, RowSource::MEMORY), SERIAL);
    // A second instrument at 1000.0 hPa whose rows end about 1000 minutes ago; if it were chosen,
    // the sheet's extremes would not match.
    write_archive(archive, steady_minutes(minute_now() - 2000, minute_now() - 1000, 10000), SERIAL - 1);
    const std::string pdf = folder_.file("week.pdf");
    // The newest instrument by default: the other's rows end earlier.
    const Finished run = run_barograph(folder_, {"--archive", archive, "--week-pdf", pdf});
    // Exit code 0 from a normal exit; death by a signal fails too, and the run's output is shown.
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status << "\n" << run.output;
    expect_week_sheet(pdf);

    // The picture of a span, from the window's own painter: the year's from its hours too.
    for (const char* span : {"24h", "1y"}) {
        SCOPED_TRACE(span);
        const std::string png = folder_.file(std::string(span) + ".png");
        const Finished picture = run_barograph(folder_, {"--archive", archive, "--png", png, "--span", span, "--serial", "31337"});
        ASSERT_TRUE(WIFEXITED(picture.status) && WEXITSTATUS(picture.status) == 0) << picture.status << "\n" << picture.output;
        std::ifstream file(png, std::ios::binary);
        // Zeroed first, so a missing or short file compares unequal; bytes 1 to 3 of a PNG's
        // eight-byte signature spell "PNG".
        char signature[8] = {};
        file.read(signature, 8);
        EXPECT_EQ(std::string(signature + 1, 3), "PNG");
    }
}

TEST_F(WeekCommandLine, ASteadyWeekIsDrawnOnAnAxisOfTenHectopascalsAtLeast) {
    REQUIRE_POPPLER();
    // 1013.2 ± 0.1 hPa for the seven days to 13 December.
    const std::string archive = folder_.file("archive.sqlite");
    // The end date is read in local time: in UTC the week "to 2026-12-13" ends at 14 December
    // 00:00, exactly where week_of's rows stop.
    ScopedZone zone("UTC0");
    write_archive(archive, week_of(utc_minute(2026, 12, 14, 0, 0), 10132, false), SERIAL);
    const std::string pdf = folder_.file("steady.pdf");
    const Finished run = run_barograph(folder_, {"--archive", archive, "--week-pdf", pdf, "--end", "2026-12-13"});
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status << "\n" << run.output;
    const PdfRead read = read_pdf(pdf);
    EXPECT_EQ(read.pages, 1);
    const std::vector<int> labels = axis_labels(read.text);
    ASSERT_GE(labels.size(), 5u) << read.text;
    // The lowest and highest labels found must lie at least 10 apart.
    EXPECT_GE(*std::max_element(labels.begin(), labels.end()) - *std::min_element(labels.begin(), labels.end()), 10) << read.text;
    EXPECT_LE(labels.size(), 10u) << read.text;
}

TEST_F(WeekCommandLine, WritesNothingAndSaysWhyWithExitCodeOne) {
    const std::string archive = folder_.file("archive.sqlite");
    write_archive(archive, week_of(minute_now(), 10132, false), SERIAL);
    const std::string empty = folder_.file("empty.sqlite");
    // No rows written, so the archive exists but is empty: the "holds no rows" case.
    write_archive(empty, {}, SERIAL);
    const std::string out = folder_.file("out.pdf");
    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {"no archive", {"--archive", folder_.file("none.sqlite"), "--week-pdf", out}, "no archive at"},
        {"an archive without rows", {"--archive", empty, "--week-pdf", out}, "holds no rows"},
        {"no rows of the instrument", {"--archive", archive, "--week-pdf", out, "--serial", "7"}, "no rows of instrument 7"},
        {"no rows in the week", {"--archive", archive, "--week-pdf", out, "--end", "2020-01-31"}, "no rows of instrument 31337"},
        {"no rows in the span", {"--archive", empty, "--png", out, "--span", "3h", "--serial", "31337"}, "nie ma"},
        {"a folder that does not exist", {"--archive", archive, "--week-pdf", folder_.file("no/such/week.pdf")}, "cannot write"},
        {"a folder in place of the file", {"--archive", archive, "--week-pdf", folder_.path().string()}, "cannot write"},
        {"a bad date", {"--archive", archive, "--week-pdf", out, "--end", "2026-02-30"}, "--end needs a date"},
        {"a bad span", {"--archive", archive, "--png", out, "--span", "5h"}, "unknown span 5h"},
        {"no span", {"--archive", archive, "--png", out}, "--png needs --span"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Finished run = run_barograph(folder_, c.args);
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1) << run.status << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        // `out` is shared by all cases, so one stray write would also fail every later case.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // Nothing half-written is left beside the files it could not write.
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}


TEST(WeekPrintWindow, SavesTheChosenWeekAsPdfOrSaysItHasNoRows) {
    REQUIRE_POPPLER();
    // The clock below reads 30 seconds into this minute, and week_of(NOW + 1) makes the rows reach
    // minute NOW itself.
    constexpr std::int64_t NOW = 29'000'000;
    TempFolder folder;
    ScopedVariable store("VT310_REGISTRY", folder.file("hive").c_str());
    ScopedLocale locale("pl_PL.UTF-8");
    TableRows archive;
    archive.table[SERIAL] = week_of(NOW + 1, 10132, true);
    BarographWindow window([&archive] { return std::make_unique<BorrowedRows>(archive); }, nullptr, [] { return NOW * 60 + 30; });
    window.wait_for_archive();
    QPushButton* button = nullptr;
    // Found by its text, ampersand included since it marks the shortcut letter; if the text
    // changes, button stays null and the assert stops the test.
    for (QPushButton* candidate : window.findChildren<QPushButton*>())
        if (candidate->text() == QString::fromUtf8("Dr&ukuj tydzień…")) button = candidate;
    ASSERT_NE(button, nullptr);

    const struct {
        const char* what;
        std::optional<std::int64_t> end;
        bool written;
    } cases[] = {
        {"the last seven days", std::nullopt, true},
        {"a week a month before", NOW - 30 * 1440, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.file(std::string(c.written ? "week" : "empty") + ".pdf");
        std::vector<WeekChoiceRequest> asked;
        // Stands in for the week dialog: records what it was asked and answers with the case's end
        // (none means the last seven days) and PDF.
        install_week_choice_handler([&](const WeekChoiceRequest& request) -> std::optional<WeekChoice> {
            asked.push_back(request);
            return WeekChoice{c.end, WeekChoice::PDF};
        });
        // Answers the save-file dialog with this case's path.
        ScriptedSaveFile save({SaveFileChoice{path, 0}});
        ScriptedMessageBoxes boxes;
        button->click();
        // Printing runs in the background, so this processes events until the printer is idle,
        // giving up after 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(!window.week_print().busy(), 10000);
        // Cleared before the loop goes on, since the handler captures `asked` and `c`, which go
        // out of scope.
        install_week_choice_handler({});
        ASSERT_EQ(asked.size(), 1u);
        // The clock's 30 seconds are dropped: the request's now is the whole minute NOW.
        EXPECT_EQ(asked.front().now, NOW);
        EXPECT_EQ(std::filesystem::exists(path), c.written);
        if (c.written) {
            expect_week_sheet(path);
            EXPECT_TRUE(boxes.shown().empty());
        } else {
            // A week a month back has no rows, so no file is written and exactly one message box
            // is shown.
            ASSERT_EQ(boxes.shown().size(), 1u);
            EXPECT_EQ(boxes.shown().front().text, "W wybranym tygodniu archiwum nie ma pomiarów przyrządu nr 31337.");
        }
    }
}
