#pragma once
// The desktop program's views of what the communication thread read: the memory windows'
// controls and status lines from `memory/`, the main window's identification line and history
// list from `app/`.

#include "state/job_views.h"

class DesktopViews final : public JobViews {
public:
    void instrument_identified(WindowHandle main_window, const std::string& identification,
                               std::uint32_t serial_number) override;
    void recording_parameters_read(WindowHandle window, const RecordingParametersRead& read) override;
    void clocks_apart(WindowHandle window) override;
    void history_read(WindowHandle main_window, const std::vector<HistoryPointRead>& points,
                      std::size_t history_count) override;
};

// Installs the desktop views for the rest of the process, as the program and the window
// tests run; returns them.
JobViews& install_desktop_views();
