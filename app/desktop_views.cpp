/*
 * Implements the job views for the desktop by handing each result the communication thread read to
 * the window code that shows it. install_desktop_views registers one static instance, so the views
 * live for the rest of the process, and returns it.
 */
#include "app/desktop_views.h"

#include "app/history_points.h"
#include "memory/memory_views.h"
#include "state/messages.h"

void DesktopViews::instrument_identified(WindowHandle main_window, const std::string& identification,
                                         std::uint32_t serial_number) {
    // Serial 1234 gives the identification text followed by ", nr 1234".
    windows().set_item_text(main_window, ITEM_IDENTIFICATION, identification + ", nr " + std::to_string(serial_number));
}

void DesktopViews::recording_parameters_read(WindowHandle window, const RecordingParametersRead& read) {
    show_recording_parameters(window, read);
}

void DesktopViews::clocks_apart(WindowHandle window) { show_clocks_apart(window); }

void DesktopViews::history_read(WindowHandle main_window, const std::vector<HistoryPointRead>& points,
                                std::size_t history_count) {
    show_history(main_window, points, history_count);
}

JobViews& install_desktop_views() {
    static DesktopViews views;
    install_job_views(&views);
    return views;
}
