#include "memory/memory_export.h"

#include <unistd.h>

#include <algorithm>
#include <new>

#include "logging/line_file.h"
#include "logging/log_settings.h"
#include "platform/codepage.h"
#include "platform/modal_choices.h"
#include "state/message_boxes.h"

namespace {
constexpr const char* NOTHING_SELECTED_TEXT =
    "Żadna pozycja nie została zaznaczona...\n\rPodpowiedź: Aby zaznaczyć wszystkie pozycje,\n\rkliknij na nagłówku "
    "dowolnej kolumny.";

ExportOutcome save_to_file(WindowHandle owner, LogFormat format, const std::string& text) {
    const std::optional<SaveFileChoice> choice =
        choose_save_file(log_file_save_request(owner, export_default_file_name(format), format));
    if (!choice) return ExportOutcome::SAVE_CANCELLED;
    // Whole, as chosen: an export file is not stored in the settings, and a cut name would be
    // another file. A name the system cannot take fails to open.
    const std::string path = with_filter_extension(choice->path, choice->filter_index);
    // Opened as the log file is: without waiting (a FIFO would hang the window), a regular
    // file only, locked for this program alone (the log file the log writer holds cannot be
    // written over), every write at the end.
    int fd = -1;
    open_asking_to_erase(path, owner, "Wybrany plik już istnieje. Skasować go?", false, fd);
    // A file that takes the text only in part is as unusable as one that does not open.
    const bool written = fd >= 0 && write_log_record(fd, utf8_to_windows1250(text)) == LOG_OK;
    if (fd >= 0) ::close(fd);
    if (written) return ExportOutcome::SAVED;
    program_message_box(owner, FILE_UNAVAILABLE_TEXT, MB_OK | MB_ICONWARNING);
    return ExportOutcome::FILE_UNAVAILABLE;
}
}  // namespace

const char* export_default_file_name(LogFormat format) {
    return format == LogFormat::LIST ? "Memory.csv" : "Memory.txt";
}

void append_export_line(std::string& text, std::array<std::string, MEMORY_COLUMNS> cells, LogFormat format) {
    const char* separator = "\t";
    if (format == LogFormat::LIST) {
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
                               LogFormat format) {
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
                                 const std::vector<std::size_t>& selected, LogFormat format, bool to_file,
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
