#include "barograph/barograph_file.h"

#include <unistd.h>

#include "logging/line_file.h"
#include "state/message_boxes.h"

BarographSave save_barograph_file(const std::string& path, std::string_view bytes, WindowHandle owner) {
    bool created = false;
    const int fd = open_log_descriptor(path, created);
    bool written = false;
    if (fd >= 0) {
        if (!created && program_message_box(owner, "Wybrany plik już istnieje. Zastąpić go?",
                                            MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
            ::close(fd);
            return BarographSave::KEPT;
        }
        // Emptied only now that the lock is ours and the user said "Tak"; the writes append.
        written = (created || ::ftruncate(fd, 0) == 0) && write_log_record(fd, bytes) == LOG_OK;
        // A file made here that took nothing whole is no picture nor data: it goes.
        if (!written && created && path_names_open_file(path, fd)) ::unlink(path.c_str());
        ::close(fd);
    }
    if (written) return BarographSave::SAVED;
    program_message_box(owner, FILE_UNAVAILABLE_TEXT, MB_OK | MB_ICONWARNING);
    return BarographSave::UNAVAILABLE;
}
