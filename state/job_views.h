#pragma once
// What the communication thread has read for a window to show (in a job, or of the
// instrument it connected to), handed over as values: the window's own room makes the texts
// and the window calls, on the communication thread as the job runs. The link holds no user
// interface text, and a program without windows runs the same jobs with nothing installed
// here.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window.h"

// The recording parameters as the instrument gave them.
struct RecordingParametersRead {
    std::uint16_t interval = 0;        // minutes
    std::uint16_t state = 0;           // the state word: recording, wrapped, data error
    std::uint16_t write_position = 0;  // where the next record goes
};

// One point of the history list as the instrument gave it.
struct HistoryPointRead {
    int position = 0;          // its place in AppState::history
    int minutes = 0;           // how far back
    std::uint32_t value = 0;   // tenths of hPa; 0: the instrument has none for that minute
};

class JobViews {
public:
    virtual ~JobViews() = default;
    // The instrument on the port answered with its identification text (UTF-8) and serial
    // number; shown before MSG_INSTRUMENT_IDENTIFIED is posted.
    virtual void instrument_identified(WindowHandle /*main_window*/, const std::string& /*identification*/,
                                       std::uint32_t /*serial_number*/) {}
    // The recording parameters job read the instrument's settings for `window`.
    virtual void recording_parameters_read(WindowHandle /*window*/, const RecordingParametersRead& /*read*/) {}
    // The memory information for `window` was refused: the instrument's clock could not be
    // read, or it is 15 minutes or more from the computer's. Shown before the answer is posted.
    virtual void clocks_apart(WindowHandle /*window*/) {}
    // The history refresh read `points` for the list of `main_window`: all of the
    // `history_count` points, or those before the first that failed.
    virtual void history_read(WindowHandle /*main_window*/, const std::vector<HistoryPointRead>& /*points*/,
                              std::size_t /*history_count*/) {}
};

// The installed views; views that show nothing until some are installed.
JobViews& job_views();
// Installs views (or nullptr for none) and returns the previous ones. Installed before the
// communication thread starts and removed only after it is joined.
JobViews* install_job_views(JobViews* views);
