#pragma once
// "Drukuj tydzień…" of the barograph window: which seven days, then the printer or a PDF
// file. The week's rows are read on a thread of their own, as the window's curve is, so a
// disk that does not answer never stops the window.

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "archive/archive_rows.h"
#include "barograph/archive_worker.h"
#include "barograph/week_chart.h"
#include "platform/window.h"

class QWidget;

struct WeekChoiceRequest {
    WindowHandle owner = NO_WINDOW;
    QWidget* parent = nullptr;
    std::int64_t now = 0;  // the minute being measured
};
struct WeekChoice {
    enum Output { PRINTER, PDF };
    std::optional<std::int64_t> end;  // the seven days' end; none: the last seven days, to now
    Output output = PRINTER;
};
// Which week and where it goes. The dialog asks unless a handler (a test's script) is installed.
using WeekChoiceHandler = std::function<std::optional<WeekChoice>(const WeekChoiceRequest&)>;
WeekChoiceHandler install_week_choice_handler(WeekChoiceHandler handler);

class WeekPrint final : public QObject {
    Q_OBJECT
public:
    using OpenArchive = std::function<std::unique_ptr<ArchiveRows>()>;
    WeekPrint(OpenArchive open, QWidget& owner, WindowHandle handle);
    ~WeekPrint() override;

    // Asks which week of `serial` and where it goes, and once its rows are read prints it or
    // saves it. `now` is the minute being measured.
    void start(std::uint32_t serial, std::optional<int> height_m, WeekQuantity quantity, std::int64_t now);
    // A week asked for and not printed or saved yet.
    bool busy() const { return pending_.has_value(); }

private:
    void answered(ArchiveAnswer answer);

    OpenArchive open_;
    QWidget& owner_;
    WindowHandle handle_;
    std::unique_ptr<ArchiveWorker> worker_;  // made at the first week asked for
    struct Pending {
        std::uint64_t id = 0;
        std::uint32_t serial = 0;
        std::optional<int> height_m;
        WeekQuantity quantity = WeekQuantity::STATION;
        std::int64_t end = 0;
        WeekChoice::Output output = WeekChoice::PRINTER;
        std::string path;  // PDF
    };
    std::optional<Pending> pending_;
    std::uint64_t next_id_ = 1;
};
