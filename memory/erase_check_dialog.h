#pragma once
// "Kasowanie danych": what the erase waits for, with "Anuluj". First the instrument's whole
// memory read page by page (after a back-fill running now) and compared with the archive;
// then, once the records the archive lacked were handed to it, the archive's file read back
// until it holds them all. The archive is read on a thread of its own, never on this one.
// Opened by the main window; nothing here erases.

#include <QElapsedTimer>
#include <QTimer>
#include <memory>
#include <optional>
#include <set>

#include "memory/backfill_driver.h"
#include "memory/erase_check.h"
#include "platform/qt/template_dialog.h"
#include "res/dialog_templates.h"
#include "state/app_state.h"

class QProgressBar;

class EraseCheckDialog final : public TemplateDialog {
    Q_OBJECT
public:
    EraseCheckDialog(BackfillDriver& backfill, QWidget* owner);
    ~EraseCheckDialog() override;

    // The memory walked and compared with the archive: `missing` holds only the records the
    // archive lacks (`read` false when the memory or the archive could not be read); nothing
    // on "Anuluj".
    std::optional<MemoryAudit> check_memory();
    // The archive's file read back until it holds a row of `serial` at every one of
    // `minutes`: true once it does, false when it did not within the limit; nothing on "Anuluj".
    std::optional<bool> wait_until_archived(std::uint32_t serial, std::set<std::int64_t> minutes);

    QProgressBar* progress() const;

    // How long the records handed to the archive may take to show in its file.
    static constexpr qint64 SAVE_CHECK_LIMIT_MS = 15000;

protected:
    void command(int id) override;
    void close_requested() override;
    std::int64_t message(const WindowMessage& message) override;
    // Escape gives up as "Anuluj" does.
    void reject() override { close_requested(); }

private:
    enum class Stage { IDLE, MEMORY, COMPARING, SAVING };
    void show_memory_progress();
    void audited(const MemoryAudit& audit);
    void compared();
    void look_up();
    void show_line(const std::string& line);

    BackfillDriver& backfill_;
    std::function<void(const MemoryAudit&)> previous_audit_done_;
    Stage stage_ = Stage::IDLE;
    QTimer follow_timer_;
    QElapsedTimer save_clock_;
    std::unique_ptr<ArchiveLookup> lookup_;
    MemoryAudit audit_;
    std::set<std::int64_t> minutes_;
    std::optional<MemoryAudit> checked_;
    std::optional<bool> saved_;
};
