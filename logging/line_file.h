#pragma once
// A file this program appends whole lines to: the log file and a memory export. Both are
// opened the same way, written the same way and asked about the same way when they exist.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/window.h"

// Outcome of one write; the log status line shows it (show_log_status).
using LogResult = std::uint32_t;
constexpr LogResult LOG_OK = 0;
constexpr LogResult LOG_ERR_NOT_OPEN = 0x80000;
constexpr LogResult LOG_ERR_WRITE = 0x100000;
constexpr LogResult LOG_ERR_FLUSH = 0x200000;

// What a save to a chosen file says when the file cannot be opened or written.
inline constexpr const char* FILE_UNAVAILABLE_TEXT = "Wybrany plik jest niedostępny.";

// Writes all of `bytes` to the descriptor and forces them to the disk. LOG_ERR_NOT_OPEN
// for fd < 0; a failed flush outranks a failed write. A write that stops part-way (a full
// disk, a file size limit) is cut back to where it began, so the file keeps whole lines
// only. `whole`, when given, tells whether all the bytes reached the file.
LogResult write_log_record(int fd, std::string_view bytes, bool* whole = nullptr);

// Opens the file at `path` for appending (every line goes to the file's end, whoever else
// writes to it or cuts it short), creating it when missing. Nothing waits: a FIFO or a
// device is refused, as is a file another program holds locked; the file is locked for this
// program alone. -1 when it cannot be used; `created` tells whether it is new.
int open_log_descriptor(const std::string& path, bool& created);
// Why the last open_log_descriptor on this thread returned -1, for the user: the system's
// reason, "not a regular file" or "locked by another program".
std::string log_open_failure();

// True while `path` still names the file open at `fd` (same device and inode); false once
// it was deleted or renamed, or its folder was.
bool path_names_open_file(const std::string& path, int fd);

enum class FileOpening { OPENED, UNAVAILABLE, CANCELLED };

// Opens the file as open_log_descriptor does and, when it exists, asks `question` in a box
// owned by `owner`: "Tak" empties it, "Nie" appends to it, and with `can_cancel` "Anuluj"
// (or any other answer) leaves it alone. "Nie" is the default button, so a reflexive Enter
// destroys nothing. `fd` is the open descriptor when OPENED, -1 otherwise.
FileOpening open_asking_to_erase(const std::string& path, WindowHandle owner, const char* question, bool can_cancel,
                                 int& fd);
