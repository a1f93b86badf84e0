#pragma once
// A file the barograph saves, its picture or its data: opened without waiting, a regular file
// only, as the log file and the memory export are, and an existing file replaced only when
// the user says so.

#include <string>
#include <string_view>

#include "platform/window.h"

enum class BarographSave { SAVED, KEPT, UNAVAILABLE };

// Makes `bytes` the whole content of the file at `path`. A FIFO, a device, a file another
// program holds locked or one that cannot be written is never waited for: the box "Wybrany
// plik jest niedostępny." says so (UNAVAILABLE). An existing file is asked about first, with
// "Nie" the default button; on any answer but "Tak" it stays as it was (KEPT).
BarographSave save_barograph_file(const std::string& path, std::string_view bytes, WindowHandle owner);
