#pragma once
// The export of the rows selected in the memory readout window: one text line per row, built
// from the very texts the list shows, to a file the user chooses or to the clipboard. The
// format follows the log format setting: tab-separated text, or the comma-separated list with
// points.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "memory/memory_table.h"
#include "platform/window.h"
#include "state/app_state.h"

// "Memory.txt" or "Memory.csv": what the save dialog proposes.
const char* export_default_file_name(LogFormat format);

// Appends one row line: number, separator, date, space, time, separator, pressure, CR LF. The
// comma-separated format writes "." for every "," of a cell and for every "-" of the date.
void append_export_line(std::string& text, std::array<std::string, MEMORY_COLUMNS> cells, LogFormat format);

// The lines of the rows `selected` (indices into `rows`, ascending), in UTF-8.
std::string memory_export_text(const std::vector<MemoryRow>& rows, const std::vector<std::size_t>& selected,
                               LogFormat format);

enum class ExportOutcome {
    NOTHING_SELECTED,
    NO_MEMORY,
    COPIED,
    CLIPBOARD_UNAVAILABLE,
    SAVED,
    SAVE_CANCELLED,  // the text is dropped: the clipboard keeps what the user had put there
    FILE_UNAVAILABLE,
};

// Puts a text on the clipboard; false when the clipboard cannot take it.
using ClipboardWriter = std::function<bool(const std::string& text)>;

// The whole export as the "Zapisz" (to_file) and "Kopiuj" buttons run it, with its message
// boxes owned by `owner`. A file is chosen in the save dialog; a name without an extension
// takes the chosen filter's; an existing file is emptied or, by default, appended to. The file
// is written in Windows-1250 with one write, then flushed.
ExportOutcome export_memory_rows(WindowHandle owner, const std::vector<MemoryRow>& rows,
                                 const std::vector<std::size_t>& selected, LogFormat format, bool to_file,
                                 const ClipboardWriter& clipboard);
