#include "memory/memory_export.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "logging/log_file.h"
#include "logging/log_settings.h"
#include "platform/codepage.h"
#include "platform/modal_choices.h"
#include "state/message_boxes.h"

namespace {
constexpr const char* NOTHING_SELECTED_TEXT =
    "Żadna pozycja nie została zaznaczona...\n\rPodpowiedź: Aby zaznaczyć wszystkie pozycje,\n\rkliknij na nagłówku "
    "dowolnej kolumny.";
constexpr const char* FILE_UNAVAILABLE_TEXT = "Wybrany plik jest niedostępny.";

// Opens the chosen file for this program alone, as a file opened without sharing is: the log
// file the log writer holds cannot be written over. An existing file is emptied on "Tak" and
// appended to on "Nie", the default button, so that a reflexive Enter destroys nothing.
int open_export_file(const std::string& path, WindowHandle owner) {
    // As the log file is opened: without waiting (a FIFO would hang the window), a regular
    // file only, locked for this program alone, every write at the end.
    bool created = false;
    const int fd = open_log_descriptor(path, created);
    if (fd < 0 || created) return fd;
    const int answer = program_message_box(owner, "Wybrany plik już istnieje. Skasować go?",
                                           MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    if (answer != IDYES || ::ftruncate(fd, 0) == 0) return fd;
    ::close(fd);
    return -1;
}

ExportOutcome save_to_file(WindowHandle owner, ExportFormat format, const std::string& text) {
    // The filter selected at the start is the format's own: a name typed without an extension takes
    // the filter's, and tab-separated text in a ".csv" file is split wrongly by a spreadsheet.
    const SaveFileRequest request{owner,
                                  "Wybierz plik logu",
                                  {{"Lista CSV (*.csv)", "*.csv"},
                                   {"Plik tekstowy (*.txt)", "*.txt"},
                                   {"Wszystkie pliki (*.*)", "*.*"}},
                                  export_default_file_name(format),
                                  format == ExportFormat::DELIMITED ? LOG_FILTER_CSV : LOG_FILTER_TXT};
    const std::optional<SaveFileChoice> choice = choose_save_file(request);
    if (!choice) return ExportOutcome::SAVE_CANCELLED;
    // Whole, as chosen: an export file is not stored in the settings, and a cut name would be
    // another file. A name the system cannot take fails to open.
    const std::string path = with_filter_extension(choice->path, choice->filter_index);
    const int fd = open_export_file(path, owner);
    // A file that takes the text only in part is as unusable as one that does not open.
    const bool written = fd >= 0 && write_log_record(fd, utf8_to_windows1250(text)) == LOG_OK;
    if (fd >= 0) ::close(fd);
    if (written) return ExportOutcome::SAVED;
    program_message_box(owner, FILE_UNAVAILABLE_TEXT, MB_OK | MB_ICONWARNING);
    return ExportOutcome::FILE_UNAVAILABLE;
}
}  // namespace

ExportFormat export_format_for(std::int32_t log_format) { return log_format != 0 ? ExportFormat::DELIMITED : ExportFormat::TEXT; }

const char* export_default_file_name(ExportFormat format) {
    return format == ExportFormat::DELIMITED ? "Memory.csv" : "Memory.txt";
}

void append_export_line(std::string& text, std::array<std::string, MEMORY_COLUMNS> cells, ExportFormat format) {
    const char* separator = "\t";
    if (format == ExportFormat::DELIMITED) {
        separator = ",";
        for (std::string& cell : cells) std::replace(cell.begin(), cell.end(), ',', '.');
        std::replace(cells[COLUMN_DATE].begin(), cells[COLUMN_DATE].end(), '-', '.');
    }
    text += cells[COLUMN_NUMBER];
    text += separator;
    text += cells[COLUMN_DATE];
    text += ' ';
    text += cells[COLUMN_TIME];
    text += separator;
    text += cells[COLUMN_PRESSURE];
    text += "\r\n";
}

std::string memory_export_text(const std::vector<MemoryRow>& rows, const std::vector<std::size_t>& selected,
                               ExportFormat format) {
    std::string text;
    // A line takes some 30 bytes in the usual locales; the string grows for longer ones.
    text.reserve(selected.size() * 40);
    for (std::size_t index : selected) {
        if (index >= rows.size()) continue;
        const MemoryRow& row = rows[index];
        append_export_line(text,
                           {memory_cell_text(row, index, COLUMN_NUMBER), memory_cell_text(row, index, COLUMN_DATE),
                            memory_cell_text(row, index, COLUMN_TIME), memory_cell_text(row, index, COLUMN_PRESSURE)},
                           format);
    }
    return text;
}

ExportOutcome export_memory_rows(WindowHandle owner, const std::vector<MemoryRow>& rows,
                                 const std::vector<std::size_t>& selected, ExportFormat format, bool to_file,
                                 const ClipboardWriter& clipboard) {
    if (selected.empty()) {
        program_message_box(owner, NOTHING_SELECTED_TEXT, MB_OK | MB_ICONINFORMATION);
        return ExportOutcome::NOTHING_SELECTED;
    }
    std::string text;
    try {
        text = memory_export_text(rows, selected, format);
    } catch (const std::bad_alloc&) {
        program_message_box(owner, "Brak pamięci na wykonanie tej operacji.", MB_OK | MB_ICONWARNING);
        return ExportOutcome::NO_MEMORY;
    }
    if (to_file) return save_to_file(owner, format, text);
    if (clipboard && clipboard(text)) return ExportOutcome::COPIED;
    program_message_box(owner, "Schowek jest niedostępny.", MB_OK | MB_ICONWARNING);
    return ExportOutcome::CLIPBOARD_UNAVAILABLE;
}
