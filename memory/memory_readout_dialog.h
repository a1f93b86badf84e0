#pragma once
// "Zawartość pamięci rejestrującej": reads the instrument's whole logging memory through the
// communication thread, one page per answer, and shows it as a table of record number, date,
// time and pressure, from which the user saves or copies rows. Opened from the main menu.

#include <optional>

#include "memory/memory_readout.h"
#include "platform/qt/template_dialog.h"
#include "res/dialog_templates.h"
#include "state/app_state.h"

class MemoryListModel;
class QProgressBar;
class QTreeView;

class MemoryReadoutDialog final : public TemplateDialog {
    Q_OBJECT
public:
    MemoryReadoutDialog(AppState& state, QWidget* owner);

    QTreeView* list() const;
    QProgressBar* progress() const;
    const MemoryReadout& readout() const { return readout_; }

protected:
    void command(int id) override;
    void close_requested() override;
    std::int64_t message(const WindowMessage& message) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Escape closes the window as its close box does.
    void reject() override { close_requested(); }

private:
    void build_list();
    void place_controls();
    void follow(const ReadoutStep& step);
    void archive_table();
    void show_progress();
    void show_table();
    void invert_selection();
    void export_selection(bool to_file);

    AppState& state_;
    MemoryReadout readout_;
    // The instrument being read: its records go to the archive only if it is still the one
    // identified when the table is built.
    std::optional<std::uint32_t> serial_;
    MemoryListModel* model_ = nullptr;
    bool closed_ = false;
};

// Runs the dialog modally; always 0.
int run_memory_readout_dialog(AppState& state, QWidget* owner);
