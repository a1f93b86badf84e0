// The export's lines in both formats, and the whole export to the clipboard or to a file with
// the save dialog and message boxes scripted.
#include "memory/memory_export.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/support/scoped_locale.h"
#include "tests/support/scripted_choices.h"
#include "tests/support/scripted_message_boxes.h"
#include "tests/support/temp_folder.h"

namespace {
// The owner handed to every export call; the box and dialog checks compare against it, so only its
// identity matters.
constexpr WindowHandle READOUT_WINDOW = 31;
// The hint expected when nothing is selected, compared byte for byte, with its line breaks written
// as \n\r.
const char* const NOTHING_SELECTED =
    "Żadna pozycja nie została zaznaczona...\n\rPodpowiedź: Aby zaznaczyć wszystkie pozycje,\n\rkliknij na nagłówku "
    "dowolnej kolumny.";
const char* const FILE_UNAVAILABLE = "Wybrany plik jest niedostępny.";

// Builds a valid row stamped 12 May 2019 at 14:minute, with the third time field left at zero. The
// pressure is in tenths, so 10132 is exported as 1013,2 or 1013.2.
MemoryRow may_12_2019(int minute, std::uint32_t pressure) {
    MemoryRow row;
    row.time = SystemTime{2019, 5, 0, 12, 14, static_cast<std::uint16_t>(minute), 0, 0};
    row.pressure = pressure;
    row.valid = true;
    return row;
}

// Reads in binary so that each \r\n is compared as written. A file that cannot be opened yields an
// empty string, so a missing file fails the comparison rather than the test run.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Binary, so the \r\n in the text reaches the file unchanged.
void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Under sv_SE the short date already has hyphens and the decimal separator is a comma. This lets
// one row show both what TEXT keeps and what DELIMITED rewrites.
TEST(MemoryExportLine, FollowsTheFormat) {
    // A locale that writes its short date year-month-day with hyphens and a decimal comma.
    ScopedLocale swedish("sv_SE.UTF-8");
    const std::vector<MemoryRow> rows{may_12_2019(30, 10132)};
    // The number 0001 is row index 0 plus one, padded to four digits. TEXT joins number, date and
    // time with tab, space and tab, and keeps the locale's 1013,2.
    EXPECT_EQ(memory_export_text(rows, {0}, ExportFormat::TEXT), "0001\t2019-05-12 14:30\t1013,2\r\n");
    // DELIMITED uses commas between fields. The date's hyphens become points, and the decimal
    // comma becomes a point so it cannot be read as a separator.
    EXPECT_EQ(memory_export_text(rows, {0}, ExportFormat::DELIMITED), "0001,2019.05.12 14:30,1013.2\r\n");

    ScopedLocale english("en_US.UTF-8");
    // The en_US short date uses slashes and a 12-hour time with U+202F before PM. Only hyphens are
    // rewritten, so the slashes and that space pass through.
    EXPECT_EQ(memory_export_text(rows, {0}, ExportFormat::DELIMITED), "0001,5/12/19 2:30\u202FPM,1013.2\r\n")
        << "slashes stay";

    // Only the date's hyphens become points; every comma does.
    std::string line;
    // Raw fields show the rule on its own. The time field's "14-30" keeps its hyphen, and the
    // minus in "-0,5" survives, while every comma in every field becomes a point.
    append_export_line(line, {"0,1", "2019-05-12", "14-30", "-0,5"}, ExportFormat::DELIMITED);
    EXPECT_EQ(line, "0.1,2019.05.12 14-30,-0.5\r\n");
    line.clear();
    // TEXT changes no field; only the separators differ.
    append_export_line(line, {"0,1", "2019-05-12", "14-30", "-0,5"}, ExportFormat::TEXT);
    EXPECT_EQ(line, "0,1\t2019-05-12 14-30\t-0,5\r\n");
}

// Rows 0 and 2 are exported as 0001 and 0003. The number comes from the row's index, not its place
// in the output, and no header line precedes them.
TEST(MemoryExportLine, OnlySelectedRowsInAscendingOrderWithoutAHeader) {
    ScopedLocale polish("pl_PL.UTF-8");
    const std::vector<MemoryRow> rows{may_12_2019(30, 10132), may_12_2019(31, 10133), may_12_2019(32, 10134)};
    // The Polish short date is day.month.year, and its decimal comma stays in TEXT.
    EXPECT_EQ(memory_export_text(rows, {0, 2}, ExportFormat::TEXT),
              "0001\t12.05.2019 14:30\t1013,2\r\n0003\t12.05.2019 14:32\t1013,4\r\n");
    // Only index 0 maps to TEXT; any other value, negative ones included, gives DELIMITED.
    EXPECT_EQ(export_format_for(0), ExportFormat::TEXT);
    EXPECT_EQ(export_format_for(1), ExportFormat::DELIMITED);
    EXPECT_EQ(export_format_for(-7), ExportFormat::DELIMITED);
}

// Each test gets the Polish locale, a fresh temporary folder and scripted message boxes. Its two
// rows are 0001 at 1013,2 and 0002 at 999,9.
class MemoryExport : public ::testing::Test {
protected:
    // Always exports rows 0 and 1 to a file. The clipboard writer refuses and counts its calls, so
    // any fallback to the clipboard would show in clipboard_calls_.
    ExportOutcome save(ExportFormat format) {
        return export_memory_rows(READOUT_WINDOW, rows_, {0, 1}, format, true, refuse_clipboard());
    }
    ClipboardWriter refuse_clipboard() {
        return [this](const std::string&) {
            ++clipboard_calls_;
            return false;
        };
    }
    // A saved file must equal exactly what memory_export_text gives for the same rows and format:
    // nothing is added before or after it.
    std::string expected_text(ExportFormat format) const { return memory_export_text(rows_, {0, 1}, format); }
    // Asserts that exactly one box was shown and checks its text, flags, caption and owner.
    void expect_one_box(const char* text, unsigned flags) {
        const auto shown = boxes_.shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, text);
        EXPECT_EQ(shown[0].flags, flags);
        EXPECT_EQ(shown[0].caption, "Vorazare VT-310");
        EXPECT_EQ(shown[0].owner, READOUT_WINDOW);
    }

    // Declared first, so the locale is in place before the other members are built.
    ScopedLocale locale_{"pl_PL.UTF-8"};
    TempFolder folder_;
    ScriptedMessageBoxes boxes_;
    std::vector<MemoryRow> rows_{may_12_2019(30, 10132), may_12_2019(31, 9999)};
    int clipboard_calls_ = 0;
};

// With an empty selection, both destinations give the same outcome, and only the hint box is
// shown: one box per call, two in all. The save dialog and the clipboard are never reached.
TEST_F(MemoryExport, NothingSelectedOnlyGivesTheHint) {
    ScriptedSaveFile files;
    for (const bool to_file : {true, false})
        EXPECT_EQ(export_memory_rows(READOUT_WINDOW, rows_, {}, ExportFormat::TEXT, to_file, refuse_clipboard()),
                  ExportOutcome::NOTHING_SELECTED);
    const auto shown = boxes_.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, NOTHING_SELECTED);
    EXPECT_EQ(shown[0].flags, MB_OK | MB_ICONINFORMATION);
    EXPECT_TRUE(files.asked().empty());
    EXPECT_EQ(clipboard_calls_, 0);
}

TEST_F(MemoryExport, CopyPutsTheTextOnTheClipboardOrWarns) {
    std::string clipboard;
    // Accepts the text and keeps it, standing in for a clipboard that works.
    const auto take = [&](const std::string& text) {
        clipboard = text;
        return true;
    };
    EXPECT_EQ(export_memory_rows(READOUT_WINDOW, rows_, {0, 1}, ExportFormat::DELIMITED, false, take),
              ExportOutcome::COPIED);
    // 9999 tenths gives 999.9 with a point in the delimited form.
    EXPECT_EQ(clipboard, "0001,12.05.2019 14:30,1013.2\r\n0002,12.05.2019 14:31,999.9\r\n");
    EXPECT_TRUE(boxes_.shown().empty());

    // A refused clipboard gives its own outcome and a single warning box.
    EXPECT_EQ(export_memory_rows(READOUT_WINDOW, rows_, {0}, ExportFormat::TEXT, false, refuse_clipboard()),
              ExportOutcome::CLIPBOARD_UNAVAILABLE);
    expect_one_box("Schowek jest niedostępny.", MB_OK | MB_ICONWARNING);
}

// The filter chosen in the dialog decides the extension, not the export format. Filter 0 adds
// .csv, filter 1 adds .txt and filter 2 adds none. A typed extension such as d.dat is kept even
// under filter 0.
TEST_F(MemoryExport, TheSaveDialogProposesTheFormatsFileAndTheChosenFilterGivesTheExtension) {
    const struct {
        const char* typed;
        int filter;
        ExportFormat format;
        const char* written;
    } cases[] = {
        {"a", 0, ExportFormat::TEXT, "a.csv"},  // the filter decides, not the format
        {"b", 1, ExportFormat::DELIMITED, "b.txt"},
        {"c", 2, ExportFormat::TEXT, "c"},
        {"d.dat", 0, ExportFormat::TEXT, "d.dat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Built inside the loop, so each case scripts one fresh answer and records only its own
        // dialog.
        ScriptedSaveFile files({SaveFileChoice{folder_.file(c.typed), c.filter}});
        EXPECT_EQ(save(c.format), ExportOutcome::SAVED);
        EXPECT_EQ(contents(folder_.file(c.written)), expected_text(c.format));
        const auto asked = files.asked();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].owner, READOUT_WINDOW);
        EXPECT_EQ(asked[0].title, "Wybierz plik logu");
        // Only the proposed file name follows the format; the three filters stay the same for both
        // formats.
        EXPECT_EQ(asked[0].initial_path, c.format == ExportFormat::TEXT ? "Memory.txt" : "Memory.csv");
        ASSERT_EQ(asked[0].filters.size(), 3u);
        EXPECT_EQ(asked[0].filters[0].name, "Lista CSV (*.csv)");
        EXPECT_EQ(asked[0].filters[0].pattern, "*.csv");
        EXPECT_EQ(asked[0].filters[1].name, "Plik tekstowy (*.txt)");
        EXPECT_EQ(asked[0].filters[1].pattern, "*.txt");
        EXPECT_EQ(asked[0].filters[2].name, "Wszystkie pliki (*.*)");
        EXPECT_EQ(asked[0].filters[2].pattern, "*.*");
    }
    EXPECT_TRUE(boxes_.shown().empty());
}

// Checks that paths past byte 259 are neither cut nor rejected, and that names the file system
// refuses give the unavailable box.
TEST_F(MemoryExport, ALongPathIsWrittenWholeAndOneTheSystemRefusesIsReported) {
    // A folder whose path ends at byte 255, so that a file name in it crosses byte 259.
    const std::string folder = folder_.path().string() + "/";
    // The count of d's makes deep exactly 255 bytes. For a 20-byte folder with its slash, 234 d's
    // plus the closing slash give 20 + 234 + 1 = 255.
    const std::string deep = folder + std::string(255 - folder.size() - 1, 'd') + "/";
    ASSERT_EQ(deep.size(), 255u);
    std::filesystem::create_directory(deep);
    // deep + "Memo" is 259 bytes. If a longer path were cut at that byte, this file would be
    // overwritten; the check after the loop proves it is not.
    write_file(deep + "Memo", "another file\r\n");  // the name the path would be cut to
    // Case three exceeds the 255-byte file name limit of common Linux file systems, and case four
    // exceeds the 4096-byte path limit. Both must be reported.
    const struct {
        const char* what;
        std::string typed;
        int filter;
        std::string written;  // empty: refused
    } cases[] = {
        {"a name past byte 259", deep + "Memory.txt", 1, deep + "Memory.txt"},
        {"the filter's extension past byte 259", deep + "Pomiary", 0, deep + "Pomiary.csv"},
        {"a name longer than a folder entry may be", deep + std::string(256, 'n') + ".txt", 1, ""},
        {"a path longer than the system takes", folder + std::string(5000, 'p'), 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedMessageBoxes boxes;
        ScriptedSaveFile files({SaveFileChoice{c.typed, c.filter}});
        if (c.written.empty()) {
            EXPECT_EQ(save(ExportFormat::TEXT), ExportOutcome::FILE_UNAVAILABLE);
            ASSERT_EQ(boxes.shown().size(), 1u);
            EXPECT_EQ(boxes.shown()[0].text, FILE_UNAVAILABLE);
            continue;
        }
        EXPECT_EQ(save(ExportFormat::TEXT), ExportOutcome::SAVED);
        EXPECT_TRUE(boxes.shown().empty()) << "a new file: no question of overwriting";
        EXPECT_EQ(contents(c.written), expected_text(ExportFormat::TEXT));
    }
    EXPECT_EQ(contents(deep + "Memo"), "another file\r\n");
    // Memo, Memory.txt and Pomiary.csv: the refused cases left no entry behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(deep), {}), 3);
}

TEST_F(MemoryExport, TheFileIsWrittenInWindows1250) {
    // Windows-1250 has no code for U+202F. The expected bytes hold a single plain space there, not
    // its three UTF-8 bytes.
    ScopedLocale english("en_US.UTF-8");  // its times hold a narrow no-break space
    ScriptedSaveFile files({SaveFileChoice{folder_.file("m.txt"), 1}});
    EXPECT_EQ(save(ExportFormat::TEXT), ExportOutcome::SAVED);
    EXPECT_EQ(contents(folder_.file("m.txt")), "0001\t5/12/19 2:30 PM\t1013.2\r\n0002\t5/12/19 2:31 PM\t999.9\r\n");
}

// Every answer still saves. Only IDYES empties the file first, while IDNO and IDCANCEL append. The
// question's default button is the second one, so the default keeps the earlier lines.
TEST_F(MemoryExport, AnExistingFileIsEmptiedOnYesAndAppendedToOtherwise) {
    const std::string path = folder_.file("old.txt");
    const struct {
        int answer;
        bool emptied;
    } cases[] = {{IDYES, true}, {IDNO, false}, {IDCANCEL, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Rewritten in each case, because the previous case appended to it or emptied it.
        write_file(path, "earlier lines\r\n");
        ScriptedMessageBoxes boxes({c.answer});
        ScriptedSaveFile files({SaveFileChoice{path, 1}});
        EXPECT_EQ(save(ExportFormat::TEXT), ExportOutcome::SAVED);
        EXPECT_EQ(contents(path), (c.emptied ? "" : "earlier lines\r\n") + expected_text(ExportFormat::TEXT));
        const auto shown = boxes.shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "Wybrany plik już istnieje. Skasować go?");
        EXPECT_EQ(shown[0].flags, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    }
}

// A cancelled dialog ends the export there. It shows no box, makes no clipboard call and creates
// no file in the folder.
TEST_F(MemoryExport, ACancelledSaveDropsTheTextAndLeavesTheClipboardAlone) {
    ScriptedSaveFile files({std::nullopt});
    EXPECT_EQ(save(ExportFormat::TEXT), ExportOutcome::SAVE_CANCELLED);
    EXPECT_EQ(clipboard_calls_, 0);
    EXPECT_TRUE(boxes_.shown().empty());
    EXPECT_TRUE(std::filesystem::is_empty(folder_.path()));
}

TEST_F(MemoryExport, AFileThatCannotBeOpenedOrWrittenIsReported) {
    const std::string locked = folder_.file("held.csv");
    write_file(locked, "held\r\n");
    // An exclusive non-blocking flock on a second descriptor holds the file, and the export is
    // expected to report it rather than write.
    const int holder = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    // Opening a FIFO for writing blocks until a reader opens it. This case expects a report
    // instead of a hang.
    const std::string fifo = folder_.file("reader.csv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Filter 2 adds no extension, so each path is used as given. /dev/full fails every write,
    // which tests a file that opens but cannot be written.
    const struct {
        const char* what;
        std::string path;
        std::deque<int> answers;
    } cases[] = {
        {"a folder that does not exist", folder_.file("none/m.csv"), {}},
        {"a folder", folder_.path().string() + "/", {}},
        {"a file another program holds", locked, {}},
        {"a device", "/dev/full", {}},
        {"a FIFO, which would wait for a reader", fifo, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedMessageBoxes boxes(c.answers);
        ScriptedSaveFile files({SaveFileChoice{c.path, 2}});
        EXPECT_EQ(save(ExportFormat::DELIMITED), ExportOutcome::FILE_UNAVAILABLE);
        const auto shown = boxes.shown();
        ASSERT_FALSE(shown.empty());
        // The last box is checked because an overwrite question may come first for a path that
        // exists.
        EXPECT_EQ(shown.back().text, FILE_UNAVAILABLE);
        EXPECT_EQ(shown.back().flags, MB_OK | MB_ICONWARNING);
    }
    // The held file keeps its contents.
    EXPECT_EQ(contents(locked), "held\r\n");
    ::close(holder);
}

}  // namespace
