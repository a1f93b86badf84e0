// Figures of the memory readout window, on the offscreen platform:
//   readout  a full memory of 4096 records read through the window and the communication
//            thread from the simulator paced at 9600 baud, against the line's own limit (every
//            byte that crossed it, 10 bits each, plus the poll cycles' 250 ms pauses); every row
//            is checked against what the simulator holds;
//   table    time from the readout's last answer to the table of 4096 rows painted;
//   export   all 4096 rows saved to a file (texts, Windows-1250, one write, flushed);
//   memory   peak resident memory added by an open window showing 4096 rows.
//   bench_memory_dialog [readout|table|export|memory]...   (all four without arguments)
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_figures.h"
#include "app/program.h"
#include "link/communication_thread.h"
#include "logging/log_writer.h"
#include "memory/memory_readout_dialog.h"
#include "platform/qt/qt_window_system.h"
#include "state/messages.h"
#include "state/program_start.h"
#include "state/reading_presentation.h"
#include "state/requests.h"
#include "platform/locale_format.h"
#include "platform/modal_choices.h"
#include "tools/vt310-sim/simulator.h"

namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A memory of 4096 records a minute apart that has wrapped, its oldest record at 1000.
void fill_wrapped(sim::Simulator& instrument) {
    const std::chrono::seconds span = std::chrono::minutes(MEMORY_RECORDS + 1000);
    instrument.set_recording(1, 3);
    instrument.set_clock_offset(-span);
    instrument.advance_time(span);
    instrument.set_recording(1, 0);  // the memory holds still while it is read
}

// Whether every row is the simulator's record at its place, decoded here on its own.
bool rows_match(const std::vector<MemoryRow>& rows, const std::vector<std::uint16_t>& words, int oldest) {
    if (rows.size() != static_cast<std::size_t>(MEMORY_RECORDS)) return false;
    for (int i = 0; i < MEMORY_RECORDS; ++i) {
        const std::uint16_t* w = &words[static_cast<std::size_t>((oldest + i) % MEMORY_RECORDS) * 3];
        const unsigned time_high = w[1] >> 8, date_high = w[2] >> 8;
        const MemoryRow& row = rows[static_cast<std::size_t>(i)];
        if (row.pressure != w[0] || row.time.minute != (w[1] & 0xFFu) || row.time.hour != (time_high & 0x7Fu) ||
            row.time.day != (time_high >> 7) * 16 + (date_high >> 4) || row.time.month != (date_high & 0x0Fu) || !row.valid)
            return false;
    }
    return true;
}

bool serve_until(const std::function<bool()>& done, std::chrono::seconds limit) {
    QElapsedTimer timer;
    timer.start();
    QTimer tick;  // wakes the wait for events at least every 10 ms
    tick.start(10);
    while (!done()) {
        if (timer.elapsed() > std::chrono::milliseconds(limit).count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}


struct Bench {
    std::string folder;
    QtWindowSystem qt_windows;
    TemplateDialog main{main_window_template(), nullptr};
    AppState state;

    Bench() {
        set_defaults(state);
        state.port_number = 1;
        state.main_window = main.handle();
        state.log_event = std::make_unique<ManualResetEvent>(false);
    }

    // Plays the communication thread at once from `memory`: the info, then each page, until
    // `leave(request)` says that the pending request is for the caller to answer.
    void answer_until(MemoryReadoutDialog& dialog, const std::vector<std::uint16_t>& memory, std::int64_t info,
                      const std::function<bool(std::uint32_t)>& leave) {
        while (dialog.readout().stage != ReadoutStage::SHOWING_TABLE) {
            QCoreApplication::processEvents();
            const std::uint32_t code = pending_request(state).code;
            if (code == 0) continue;
            if (leave(code)) return;
            const JobRequest request = decode_job_request(code);
            if (request.job == JOB_MEMORY_INFO) {
                cancel_request(state);
                windows().post_message(dialog.handle(), {MSG_MEMORY_INFO, 1, info, {}});
            } else {
                answer_page(dialog, memory, request.argument);
            }
        }
    }
    void answer_page(MemoryReadoutDialog& dialog, const std::vector<std::uint16_t>& memory, std::size_t page) {
        cancel_request(state);
        std::copy_n(memory.begin() + static_cast<std::ptrdiff_t>(page * MEMORY_PAGE_WORDS), MEMORY_PAGE_WORDS,
                    state.memory_page.begin());
        const PageAnswer read = encode_page_answer(true);
        windows().post_message(dialog.handle(), {MSG_MEMORY_PAGE, read.wparam, read.lparam, {}});
    }
    static bool final_info(std::uint32_t code) { return code == request_code_for(JOB_MEMORY_INFO, 1); }
    // Until the table is painted; milliseconds since `timer` started.
    static double painted(MemoryReadoutDialog& dialog, const QElapsedTimer& timer) {
        serve_until([&] { return dialog.readout().stage == ReadoutStage::SHOWING_TABLE; }, 10s);
        dialog.list()->viewport()->repaint();
        return static_cast<double>(timer.nsecsElapsed()) / 1e6;
    }

    // A window showing all 4096 rows of a wrapped memory.
    std::unique_ptr<MemoryReadoutDialog> shown_full(const std::vector<std::uint16_t>& memory) {
        auto dialog = std::make_unique<MemoryReadoutDialog>(state, &main);
        dialog->show();
        answer_until(*dialog, memory, encode_memory_info({MEMORY_RECORDS, 1000}), final_info);
        cancel_request(state);
        windows().post_message(dialog->handle(), {MSG_MEMORY_INFO_AFTER_READ, 1, encode_memory_info({MEMORY_RECORDS, 1000}), {}});
        QElapsedTimer timer;
        timer.start();
        painted(*dialog, timer);
        return dialog;
    }
};

std::vector<std::uint16_t> wrapped_memory_words() {
    sim::Simulator instrument;
    fill_wrapped(instrument);
    return instrument.memory_words();
}

void readout(Bench& bench) {
    sim::Simulator instrument(sim::Options{.baud = 9600});
    fill_wrapped(instrument);
    const std::vector<std::uint16_t> memory = instrument.memory_words();
    const int oldest = instrument.write_position();
    instrument.start(bench.folder + "/COM1");
    CommunicationThread communication;
    communication.start(bench.state, start_log_writer);
    // The first cycles pass before the window opens, so that only the readout is timed.
    serve_until([&] { return instrument.received().size() >= 6; }, 30s);
    const auto received_before = instrument.bytes_received();
    const auto sent_before = instrument.bytes_sent();
    QElapsedTimer wall;
    wall.start();
    MemoryReadoutDialog dialog(bench.state, &bench.main);
    dialog.show();
    const bool done = serve_until([&] { return dialog.readout().stage == ReadoutStage::SHOWING_TABLE; }, 600s);
    const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    const double bytes =
        static_cast<double>(instrument.bytes_received() - received_before + instrument.bytes_sent() - sent_before);
    // A job per cycle: the info, 128 pages, the info again; each cycle ends in a 250 ms pause.
    const double limit = bytes * 10.0 / 9600.0 + 130 * 0.250;
    const bool equal = done && rows_match(dialog.readout().rows, memory, oldest);
    std::printf("readout: 4096 records at 9600 baud: wall %.1f s, line limit %.1f s (%.0f bytes + 130 x 250 ms), "
                "ratio %.3f (goal <= 1.03); rows equal to the simulator's memory: %s\n",
                seconds, limit, bytes, seconds / limit, equal ? "yes" : "NO");
    stop_workers(bench.qt_windows, communication);
}

void table(Bench& bench) {
    const std::vector<std::uint16_t> memory = wrapped_memory_words();
    std::vector<double> full_ms, partial_ms;
    for (int round = 0; round < 7; ++round) {
        {
            // A full memory: from the final memory info to the table painted.
            MemoryReadoutDialog dialog(bench.state, &bench.main);
            dialog.show();
            bench.answer_until(dialog, memory, encode_memory_info({MEMORY_RECORDS, 1000}), Bench::final_info);
            cancel_request(bench.state);
            QElapsedTimer timer;
            timer.start();
            windows().post_message(dialog.handle(), {MSG_MEMORY_INFO_AFTER_READ, 1, encode_memory_info({MEMORY_RECORDS, 1000}), {}});
            full_ms.push_back(Bench::painted(dialog, timer));
            dialog.close();
        }
        {
            // 4095 records need no final info: from the last page's answer to the table painted.
            const std::uint32_t last_page = request_code_for(JOB_READ_MEMORY_PAGE, MEMORY_PAGES - 1);
            MemoryReadoutDialog dialog(bench.state, &bench.main);
            dialog.show();
            bench.answer_until(dialog, memory, encode_memory_info({4095, 0}), [&](std::uint32_t code) { return code == last_page; });
            QElapsedTimer timer;
            timer.start();
            bench.answer_page(dialog, memory, MEMORY_PAGES - 1);
            partial_ms.push_back(Bench::painted(dialog, timer));
            dialog.close();
        }
    }
    std::printf("table: 4096 rows, final memory info to the table painted: median %.1f ms of 7 (goal < 50 ms)\n",
                median(full_ms));
    std::printf("table: 4095 rows, last page's answer to the table painted: median %.1f ms of 7 (goal < 50 ms)\n",
                median(partial_ms));
}

void export_file(Bench& bench) {
    const std::vector<std::uint16_t> memory = wrapped_memory_words();
    auto dialog = bench.shown_full(memory);
    QItemSelectionModel* selection = dialog->list()->selectionModel();
    const QAbstractItemModel* model = dialog->list()->model();
    selection->select(QItemSelection(model->index(0, 0), model->index(MEMORY_RECORDS - 1, MEMORY_COLUMNS - 1)),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    std::vector<double> ms;
    for (const LogFormat format : {LogFormat::TEXT, LogFormat::LIST}) {
        bench.state.log_format = format;
        for (int round = 0; round < 7; ++round) {
            const std::string path = bench.folder + "/export-" + std::to_string(static_cast<int>(format)) + "-" + std::to_string(round);
            install_save_file_handler([&](const SaveFileRequest&) { return std::optional<SaveFileChoice>({path, 2}); });
            QElapsedTimer timer;
            timer.start();
            qobject_cast<QPushButton*>(dialog->item(ITEM_MEMORY_SAVE))->click();
            ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            if (fs::file_size(path) < 4096 * 20) std::printf("export: the file is short!\n");
        }
    }
    install_save_file_handler(nullptr);
    std::printf("export: 4096 rows to a file (%s), both formats: median %.1f ms of %zu (goal < 50 ms)\n",
                bench.folder.c_str(), median(ms), ms.size());
}

void memory(Bench& bench) {
    const std::vector<std::uint16_t> words = wrapped_memory_words();
    // What the running program has done before the user opens the window: its main window is
    // on screen and has shown a reading with its date.
    bench.main.show();
    bench.main.repaint();
    format_long_date(local_time_now());
    format_pressure(10132, {.with_unit = true});

    // The first opening pays once for what any later one finds ready (code pages of the list
    // view, ICU's date formats, font caches); an empty memory shows what the rows add.
    const struct {
        const char* which;
        int records;
    } openings[] = {{"first window, 4096 rows", 4096}, {"second window, 4096 rows", 4096}, {"third window, no rows", 0}};
    for (const auto& opening : openings) {
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
        const long before = status_kb("VmRSS:");
        const long anon_before = status_kb("RssAnon:"), file_before = status_kb("RssFile:");
        long anon_open = 0, file_open = 0;
        {
            std::unique_ptr<MemoryReadoutDialog> dialog;
            if (opening.records > 0) {
                dialog = bench.shown_full(words);
            } else {
                dialog = std::make_unique<MemoryReadoutDialog>(bench.state, &bench.main);
                dialog->show();
                bench.answer_until(*dialog, words, 0, [](std::uint32_t) { return false; });
                dialog->list()->viewport()->repaint();
            }
            // Every row painted once, all selected and copied: what a user's session touches.
            QTreeView* list = dialog->list();
            for (int row = 0; row < opening.records; row += 20) {
                list->scrollTo(list->model()->index(row, 0));
                list->viewport()->repaint();
            }
            list->selectAll();
            qobject_cast<QPushButton*>(dialog->item(ITEM_MEMORY_COPY))->click();
            anon_open = status_kb("RssAnon:") - anon_before;
            file_open = status_kb("RssFile:") - file_before;
            dialog->close();
        }
        const long peak = status_kb("VmHWM:");
        std::printf("memory: %s: peak resident %.2f MB above the %.1f MB before it (goal < 2 MB); while open: private "
                    "%+.2f MB, shared library pages %+.2f MB\n",
                    opening.which, static_cast<double>(peak - before) / 1024.0, static_cast<double>(before) / 1024.0,
                    static_cast<double>(anon_open) / 1024.0, static_cast<double>(file_open) / 1024.0);
    }
}
}  // namespace

int main(int argc, char** argv) {
    start_program("bench-memory-dialog");
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    Bench bench;
    bench.folder = fs::temp_directory_path() / ("vt310-bench-memory-" + std::to_string(getpid()));
    fs::create_directories(bench.folder);
    setenv("VT310_PORTS", bench.folder.c_str(), 1);
    std::vector<std::string> wanted(argv + 1, argv + argc);
    if (wanted.empty()) wanted = {"memory", "table", "export", "readout"};
    for (const std::string& figure : wanted) {
        if (figure == "readout") readout(bench);
        else if (figure == "table") table(bench);
        else if (figure == "export") export_file(bench);
        else if (figure == "memory") memory(bench);
        else std::fprintf(stderr, "unknown figure %s\n", figure.c_str());
    }
    fs::remove_all(bench.folder);
    return 0;
}
