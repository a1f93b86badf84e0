/*
 * Shows an instrument's pressure history from an archive as a chart, with a side panel of current
 * values, choosers, span buttons and save and print actions. BarographWindow owns a model that
 * holds all state and does the work: each input, timer tick or archive answer calls one model
 * method, then show_values copies the model's texts into the labels and tells the chart to
 * repaint. Archive queries the model raises go to an ArchiveWorker, and its answers are posted
 * back to the window's thread before reaching the model. BarographChart paints from the model's
 * picture and caches everything except the live minute in a pixmap tied to the picture version.
 */
#include "barograph/barograph_window.h"

#include <QBuffer>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "barograph/barograph_file.h"
#include "barograph/barograph_painter.h"
#include "barograph/week_print.h"
#include "platform/modal_choices.h"
#include "platform/program_path.h"
#include "platform/qt/qt_window_system.h"
#include "res/dialog_templates.h"
#include "state/message_boxes.h"

namespace {
// The length is passed explicitly, so the view need not end in a null character and may hold
// embedded ones.
QString text_of(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
}  // namespace

// ---- the chart widget ----

void BarographChart::picture_changed() {
    // Within a minute only the minute being measured moves: its columns are drawn again, the
    // rest of the widget stays as it is on the screen.
    if (base_version_ == window_.picture_version() && !live_area_.isNull()) update(live_area_);
    else update();
}

// The chart is a child of the window and keeps a reference to it, so the window outlives it. Mouse
// tracking makes mouseMoveEvent fire with no button held, which the cross-hair needs.
BarographChart::BarographChart(BarographWindow& window) : QWidget(&window), window_(window) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setMinimumSize(480, 300);
    setToolTip(text_of("Kółko myszy lub przeciąganie: przesuwanie w czasie; Ctrl i kółko: powiększanie.\n"
                       "Klawisze: ← → przesuwanie, + − zakres, 1–5: 3 h, 24 h, 7 dni, 28 dni, rok,\n"
                       "End: najnowsze pomiary, Home: najstarsze; Shift i ← →: krzyż celowniczy po pomiarach."));
}

void BarographChart::paintEvent(QPaintEvent*) {
    // The picture but the minute being measured changes once a minute or when the view moves;
    // each poll cycle between redraws that minute alone over it.
    const qreal ratio = devicePixelRatioF();
    // The cache is sized in device pixels and then tagged with the ratio, so it stays sharp on
    // high-density screens while the painting code keeps working in logical coordinates.
    const QSize pixels = size() * ratio;
    // The cache is rebuilt only on a resize or a new picture version. The version recorded here is
    // also what picture_changed compares against to pick a partial update.
    if (base_.size() != pixels || base_version_ != window_.picture_version()) {
        base_ = QPixmap(pixels);
        base_.setDevicePixelRatio(ratio);
        QPainter base_painter(&base_);
        base_painter.setFont(font());
        paint_barograph_base(base_painter, rect(), window_.picture());
        base_version_ = window_.picture_version();
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, base_);
    // The live area is kept for picture_changed, which redraws only this rectangle while the
    // version stays the same.
    live_area_ = paint_barograph_live(painter, rect(), window_.picture());
    // The cross-hair and the focus frame are drawn on every paint, over both the cache and the
    // live minute, so they never end up inside the cache.
    if (const auto row = window_.crosshair_row()) paint_crosshair(painter, rect(), window_.picture(), *row, window_.crosshair_text());
    if (hasFocus()) {
        painter.setPen(QPen(palette().highlight().color(), 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

// Deltas add up until a whole notch of 120 is reached. For example, a touchpad sending 40 three
// times gives one notch. The remainder keeps its sign in C++, so -50 stays -50 rather than turning
// into a forward step. When there is no vertical movement, horizontal movement is used instead.
void BarographChart::wheelEvent(QWheelEvent* event) {
    wheel_rest_ += event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    const int notches = wheel_rest_ / 120;
    wheel_rest_ %= 120;
    if (notches == 0) return;
    // Each notch is one zoom step, so three notches at once zoom three times.
    if (event->modifiers() & Qt::ControlModifier) {
        for (int i = 0; i < std::abs(notches); ++i) window_.press(notches > 0 ? ViewKey::ZOOM_IN : ViewKey::ZOOM_OUT);
    } else {
        // Turning the wheel away goes back in time, by an eighth of the span a notch.
        window_.scroll_by(-notches * view_minutes(window_.view()) / 8);
    }
    // For example, with a 24 h span of 1440 minutes, one notch away scrolls by -180 minutes.
    event->accept();
}

void BarographChart::mousePressEvent(QMouseEvent* event) {
    // Only the left button starts a drag, but any press gives the chart the keyboard.
    if (event->button() == Qt::LeftButton) drag_x_ = static_cast<int>(event->position().x());
    setFocus(Qt::MouseFocusReason);
}

void BarographChart::mouseMoveEvent(QMouseEvent* event) {
    // With no drag in progress, the mouse moves the cross-hair. Leaving the plot area clears it.
    if (!drag_x_) {
        // The cross-hair on the row under the mouse: within half a pixel's minutes of it.
        const BarographGeometry geometry = barograph_geometry(QFontMetrics(font()), rect(), window_.picture());
        const QPointF at = event->position();
        if (!geometry.plot.contains(at.toPoint())) {
            window_.point_at(std::nullopt);
            return;
        }
        // The reach is one pixel's worth of minutes, rounded up. For example, 14.4 minutes a pixel
        // gives a reach of 15, so the nearest row under the pointer is found even when a pixel
        // spans several rows.
        window_.point_at(geometry.minute_at(at.x()), static_cast<std::int64_t>(std::ceil(geometry.minutes_per_pixel)));
        return;
    }
    const int x = static_cast<int>(event->position().x());
    // Minutes per pixel here use the whole widget width, not the plot width. max(1, …) avoids
    // dividing by zero on a widget with no width.
    const double per_pixel = static_cast<double>(view_minutes(window_.view())) / std::max(1, width());
    // Dragging left gives positive minutes, which moves newer. For example, 1440 minutes over 720
    // pixels is 2 a pixel, so a 10 px drag left scrolls by +20.
    const auto minutes = static_cast<std::int64_t>(std::lround((*drag_x_ - x) * per_pixel));
    if (minutes == 0) return;
    window_.scroll_by(minutes);
    // The start point moves only after a whole minute has scrolled, so small moves add up instead
    // of being lost to rounding.
    drag_x_ = x;
}

// Any button release ends the drag, so the next move goes back to the cross-hair.
void BarographChart::mouseReleaseEvent(QMouseEvent*) { drag_x_.reset(); }

void BarographChart::leaveEvent(QEvent*) { window_.point_at(std::nullopt); }

// ---- the window ----

BarographWindow::BarographWindow(OpenArchive open_archive, QWidget* parent, Clock clock)
    : QWidget(parent, Qt::Window), model_([this](const ArchiveQuery& query) { ask_archive(query); }, std::move(clock)) {
    setWindowTitle(text_of(model_.window_title()));
    // Closing only hides the window. It and its model survive to be shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // A handle is only obtained when the window system is the Qt one. Otherwise handle_ keeps its
    // default, and the dialogs and message boxes below get that value.
    if (auto* system = dynamic_cast<QtWindowSystem*>(&windows())) handle_ = system->add_window(this);
    build();
    // The week print gets a copy of the opener here, before the next line moves it into the
    // worker.
    week_print_ = std::make_unique<WeekPrint>(open_archive, *this, handle_);
    // The worker's callback may run on another thread. The queued invocation carries the answer to
    // the window's thread, so the model and the widgets are only touched there. Because the window
    // is the context, calls still pending are dropped when it is destroyed.
    worker_ = std::make_unique<ArchiveWorker>(std::move(open_archive), [this](ArchiveAnswer answer) {
        QMetaObject::invokeMethod(this, [this, answer = std::move(answer)]() mutable { answered(std::move(answer)); },
                                  Qt::QueuedConnection);
    });
    auto* timer = new QTimer(this);
    // Each minute the archive has a new row to show and the tendency moves on.
    timer->setInterval(std::chrono::seconds(60));
    connect(timer, &QTimer::timeout, this, &BarographWindow::refresh);
    timer->start();
    // The first refresh happens at once rather than after the first minute of the timer.
    refresh();
    chart_->setFocus();
}

BarographWindow::~BarographWindow() {
    // The worker and the week print are released here, in this order, before the model and the
    // child widgets are destroyed.
    worker_.reset();
    week_print_.reset();
}

void BarographWindow::build() {
    chart_ = new BarographChart(*this);
    auto* side = new QVBoxLayout;
    side->setSpacing(6);

    instrument_label_ = new QLabel(text_of("Przyrząd:"));
    instruments_ = new QComboBox;
    instruments_->setToolTip(text_of("Przyrząd, którego pomiary pokazuje wykres"));
    // The chooser's rows are in the same order as the model's instrument list, which
    // update_instruments keeps true. The index is still checked, because the list may have changed
    // since.
    connect(instruments_, &QComboBox::activated, this, [this](int index) {
        const auto& known = model_.instruments();
        if (index >= 0 && static_cast<std::size_t>(index) < known.size()) choose_instrument(known[static_cast<std::size_t>(index)]);
    });
    side->addWidget(instrument_label_);
    side->addWidget(instruments_);

    auto* now_title = new QLabel(text_of("Ciśnienie na poziomie stacji:"));
    pressure_ = new QLabel;
    QFont big = pressure_->font();
    big.setPointSizeF(big.pointSizeF() * 1.8);
    big.setBold(true);
    pressure_->setFont(big);
    pressure_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    side->addWidget(now_title);
    side->addWidget(pressure_);

    auto* tendency_title = new QLabel(text_of("Tendencja trzygodzinna:"));
    tendency_label_ = new QLabel;
    tendency_label_->setWordWrap(true);
    tendency_label_->setToolTip(text_of("Zmiana ciśnienia na poziomie stacji w ciągu ostatnich 3 godzin i jej charakterystyka "
                                        "(kod 0–8 międzynarodowej tabeli meteorologicznej)"));
    side->addWidget(tendency_title);
    side->addWidget(tendency_label_);

    auto* height_row = new QHBoxLayout;
    auto* height_title = new QLabel(text_of("Wysokość stacji:"));
    height_ = new QLineEdit;
    // No validator: it would keep an emptied field or a height out of range from being
    // entered at all, silently; the entry is read and refused aloud instead.
    height_->setMaxLength(16);
    height_->setPlaceholderText(text_of("brak"));
    height_->setMaximumWidth(90);
    height_->setToolTip(text_of("Wysokość barometru nad poziomem morza w metrach, zapamiętywana dla każdego przyrządu"));
    connect(height_, &QLineEdit::editingFinished, this, &BarographWindow::height_entered);
    height_row->addWidget(height_title);
    height_row->addWidget(height_);
    height_row->addWidget(new QLabel(text_of("m n.p.m.")));
    height_row->addStretch();
    side->addLayout(height_row);
    height_note_ = new QLabel;
    height_note_->setWordWrap(true);
    height_note_->setStyleSheet("color: #b00000");
    height_note_->setVisible(false);
    side->addWidget(height_note_);
    sea_level_title_ = new QLabel;
    sea_level_title_->setVisible(false);
    side->addWidget(sea_level_title_);
    sea_level_ = new QLabel;
    sea_level_->setWordWrap(true);
    sea_level_->setToolTip(text_of("Ciśnienie zredukowane do poziomu morza według atmosfery standardowej (QNH)"));
    side->addWidget(sea_level_);

    side->addWidget(new QLabel(text_of("Alarmy:")));
    alarms_ = new QLabel;
    alarms_->setWordWrap(true);
    alarms_->setToolTip(text_of("Alarmy w toku zapisane w archiwum; na wykresie ich okresy są zaznaczone pasami"));
    side->addWidget(alarms_);

    auto* unit_row = new QHBoxLayout;
    unit_row->addWidget(new QLabel(text_of("Jednostka:")));
    units_ = new QComboBox;
    // The rows are added in the enum's order, so a row index converts straight to a PressureUnit
    // and back in show_values.
    for (PressureUnit unit : {PressureUnit::HPA, PressureUnit::MMHG, PressureUnit::INHG}) units_->addItem(text_of(unit_name(unit)));
    connect(units_, &QComboBox::activated, this, [this](int index) { set_unit(static_cast<PressureUnit>(index)); });
    unit_row->addWidget(units_);
    unit_row->addStretch();
    side->addLayout(unit_row);

    auto* quantity_row = new QHBoxLayout;
    quantity_row->addWidget(new QLabel(text_of("Krzywa:")));
    quantities_ = new QComboBox;
    quantities_->addItem(text_of("ciśnienie stacji"));
    quantities_->addItem(text_of("QNH (poziom morza)"));
    quantities_->setToolTip(text_of("Ciśnienie, które pokazują krzywa i jej oś: zmierzone na poziomie stacji albo "
                                    "zredukowane do poziomu morza (QNH) według wysokości stacji"));
    // Row 0 is the station pressure and row 1 the sea-level pressure, matching BarographQuantity
    // values cast both ways.
    connect(quantities_, &QComboBox::activated, this, [this](int index) { set_quantity(static_cast<BarographQuantity>(index)); });
    quantity_row->addWidget(quantities_);
    quantity_row->addStretch();
    side->addLayout(quantity_row);
    quantity_ = new QLabel;
    quantity_->setWordWrap(true);
    side->addWidget(quantity_);

    auto* statistics_title = new QLabel(text_of("W pokazanym okresie:"));
    statistics_ = new QLabel;
    statistics_->setWordWrap(true);
    statistics_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statistics_->setToolTip(text_of("Najwyższe i najniższe ciśnienie pokazanego okresu z ich czasem, średnia i zmiana "
                                    "od jego początku do końca"));
    side->addWidget(statistics_title);
    side->addWidget(statistics_);

    auto* spans = new QHBoxLayout;
    const char* span_names[] = {"3 h", "24 h", "7 dni", "28 dni", "1 rok"};
    const char* span_tips[] = {"Ostatnie 3 godziny (klawisz 1)", "Ostatnie 24 godziny (klawisz 2)", "Ostatnie 7 dni (klawisz 3)",
                               "Ostatnie 28 dni (klawisz 4)",
                               "Ostatni rok, z pomiarów zebranych w godziny: średnia, minimum i maksimum każdej (klawisz 5)"};
    for (int i = 0; i < 5; ++i) {
        auto* button = new QToolButton;
        button->setText(text_of(span_names[i]));
        button->setToolTip(text_of(span_tips[i]));
        button->setCheckable(true);
        // Buttons take no focus, so clicking one leaves the keyboard with the chart.
        button->setFocusPolicy(Qt::NoFocus);
        // The ViewKey span values must be consecutive from SPAN_3H. Button i must also match span
        // index i, which show_values uses to check it.
        connect(button, &QToolButton::clicked, this, [this, i] { press(static_cast<ViewKey>(static_cast<int>(ViewKey::SPAN_3H) + i)); });
        spans->addWidget(button);
        span_buttons_.push_back(button);
    }
    spans->addStretch();
    side->addLayout(spans);
    auto* newest = new QPushButton(text_of("Najnowsze pomiary"));
    newest->setToolTip(text_of("Wraca do bieżącej minuty i podąża za nią (klawisz End)"));
    newest->setFocusPolicy(Qt::NoFocus);
    connect(newest, &QPushButton::clicked, this, [this] { press(ViewKey::NEWEST); });
    side->addWidget(newest);

    memory_ = new QLabel;
    memory_->setWordWrap(true);
    memory_->setVisible(false);
    side->addWidget(memory_);

    side->addStretch();
    auto* save_picture_button = new QPushButton(text_of("Zapisz &obraz…"));
    save_picture_button->setToolTip(text_of("Zapisuje pokazany wykres jako obraz PNG"));
    connect(save_picture_button, &QPushButton::clicked, this, &BarographWindow::save_picture);
    auto* save_data_button = new QPushButton(text_of("Zapisz &dane…"));
    save_data_button->setToolTip(text_of("Zapisuje pomiary pokazanego okresu w pliku CSV"));
    connect(save_data_button, &QPushButton::clicked, this, &BarographWindow::save_data);
    auto* save_days_button = new QPushButton(text_of("Zapisz &tabelę dni…"));
    save_days_button->setToolTip(text_of("Zapisuje w pliku CSV minimum, maksimum, średnią i zmianę każdego dnia "
                                         "pokazanego okresu"));
    connect(save_days_button, &QPushButton::clicked, this, &BarographWindow::save_day_table);
    side->addWidget(save_picture_button);
    side->addWidget(save_data_button);
    side->addWidget(save_days_button);
    auto* print_week_button = new QPushButton(text_of("Dr&ukuj tydzień…"));
    print_week_button->setToolTip(text_of("Drukuje lub zapisuje jako PDF siedem dni na jednym arkuszu, jak na bębnie barografu"));
    connect(print_week_button, &QPushButton::clicked, this, &BarographWindow::print_week);
    side->addWidget(print_week_button);

    auto* keys = new QLabel(text_of("← →  przesuwanie  ·  + −  zakres\n1–5  3 h / 24 h / 7 dni / 28 dni / rok\nEnd  najnowsze  ·  Home  najstarsze\nShift ← →  krzyż celowniczy"));
    QFont small = keys->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    keys->setFont(small);
    keys->setStyleSheet("color: #606060");
    side->addWidget(keys);

    auto* panel = new QWidget;
    panel->setLayout(side);
    panel->setFixedWidth(250);

    state_ = new QLabel;
    state_->setWordWrap(true);

    auto* top = new QHBoxLayout;
    top->addWidget(chart_, 1);
    top->addWidget(panel);
    auto* column = new QVBoxLayout(this);
    column->addLayout(top, 1);
    column->addWidget(state_);
    resize(1000, 560);
    // Keys are bound last, once every widget they act on exists.
    bind_keys();
}


// The model calls this through the callback given to it in the constructor.
void BarographWindow::ask_archive(const ArchiveQuery& query) {
    worker_->ask(query);
    // A disk slow to answer is said to be waited for, once it is slow.
    QTimer::singleShot(1500, this, [this, id = query.id] {
        if (model_.waited_long(id)) show_values();
    });
}

void BarographWindow::answered(ArchiveAnswer answer) {
    // The instrument before the answer is recorded, so show_model can tell whether the answer
    // switched instruments.
    const auto chosen = model_.instrument();
    model_.answered(std::move(answer));
    // An answer may bring new instruments, so the chooser is updated even when the choice stays.
    update_instruments();
    show_model(chosen);
}

void BarographWindow::wait_for_archive() {
    QElapsedTimer waited;
    waited.start();
    while (model_.reading() && waited.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void BarographWindow::add_reading(std::uint32_t serial, std::int32_t tenths, std::int64_t seconds) {
    const auto chosen = model_.instrument();
    // The model reports whether the reading changed anything. Only then is the panel updated.
    if (model_.add_reading(serial, tenths, seconds)) show_model(chosen);
}

void BarographWindow::set_live_instrument(std::optional<std::uint32_t> serial) {
    const auto chosen = model_.instrument();
    if (model_.set_live_instrument(serial)) show_model(chosen);
}

void BarographWindow::refresh() {
    model_.refresh();
    show_values();
}

void BarographWindow::choose_instrument(std::uint32_t serial) {
    const auto chosen = model_.instrument();
    if (model_.choose_instrument(serial)) show_model(chosen);
}

void BarographWindow::show_model(std::optional<std::uint32_t> chosen_before) {
    // The whole instrument panel is rebuilt only when the chosen instrument differs. Otherwise
    // only the values are set.
    if (model_.instrument() != chosen_before) show_instrument();
    show_values();
}

// Another instrument chosen: its height, its memory lines, the title and the chooser.
void BarographWindow::show_instrument() {
    const auto height = model_.height();
    // With no height stored the field is left empty, so its placeholder shows.
    height_->setText(height ? QString::number(*height) : QString());
    // An empty note hides the warning left from the previous instrument.
    show_height_note({});
    show_memory_lines();
    setWindowTitle(text_of(model_.window_title()));
    update_instruments();
}

void BarographWindow::update_instruments() {
    const std::vector<std::uint32_t>& known = model_.instruments();
    // listed_ keeps the list the chooser was last filled from. The chooser is refilled only when
    // that list differs, so steady polling leaves it alone.
    if (known != listed_) {
        listed_ = known;
        instruments_->clear();
        for (std::uint32_t serial : known) instruments_->addItem(QString::number(serial));
    }
    if (const auto serial = model_.instrument()) {
        const auto at = std::find(known.begin(), known.end(), *serial);
        // A chosen instrument missing from the list leaves the chooser's current row as it was.
        if (at != known.end()) instruments_->setCurrentIndex(static_cast<int>(at - known.begin()));
    }
    // A chooser of one is no choice.
    instruments_->setVisible(known.size() > 1);
    instrument_label_->setText(text_of(model_.instrument_label()));
    instrument_label_->setVisible(!known.empty());
}

void BarographWindow::show_values() {
    // Every poll cycle comes here: a label is touched only when its text changed, as each
    // change lays the panel out anew.
    const auto set = [](QLabel* label, const std::string& text) {
        const QString value = text_of(text);
        if (label->text() != value) label->setText(value);
    };
    set(pressure_, model_.pressure_text());
    set(tendency_label_, model_.tendency_text());
    set(sea_level_, model_.sea_level_text());
    set(sea_level_title_, model_.sea_level_title());
    // isVisibleTo(this) reads the label's own visibility even while the window is hidden.
    // Visibility is changed only when it disagrees with whether there is text.
    if (sea_level_title_->isVisibleTo(this) == sea_level_title_->text().isEmpty())
        sea_level_title_->setVisible(!sea_level_title_->text().isEmpty());
    set(alarms_, model_.alarms_text());
    set(statistics_, model_.statistics_text());
    set(quantity_, model_.quantity_text());
    // The choosers are set from the model, so a change made by key or by the model shows in them
    // as well.
    quantities_->setCurrentIndex(static_cast<int>(model_.quantity()));
    set(state_, model_.state_text());
    if (state_->isVisibleTo(this) == state_->text().isEmpty()) state_->setVisible(!state_->text().isEmpty());
    units_->setCurrentIndex(static_cast<int>(model_.unit()));
    // Only the button whose index equals the view's span is checked. A span outside 0–4 leaves all
    // five unchecked.
    for (std::size_t i = 0; i < span_buttons_.size(); ++i) span_buttons_[i]->setChecked(static_cast<int>(i) == model_.view().span);
    chart_->picture_changed();
}

void BarographWindow::set_unit(PressureUnit unit) {
    model_.set_unit(unit);
    show_values();
}

void BarographWindow::set_quantity(BarographQuantity quantity) {
    model_.set_quantity(quantity);
    show_values();
}

void BarographWindow::set_view(const BarographView& view) {
    model_.set_view(view);
    show_values();
}

void BarographWindow::press(ViewKey key) {
    model_.press(key);
    show_values();
}

void BarographWindow::scroll_by(std::int64_t minutes) {
    model_.scroll_by(minutes);
    show_values();
}

void BarographWindow::go_oldest() {
    model_.go_oldest();
    show_values();
}

// The chart's keys act wherever the focus is in the window, but for a field that takes them
// itself (the height's digits, arrows, Home and End).
void BarographWindow::bind_keys() {
    // A window-wide context makes the keys work whichever widget has focus, not only the chart.
    const auto bind = [this](QKeySequence keys, std::function<void()> action) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, std::move(action));
    };
    const std::pair<Qt::Key, ViewKey> keys[] = {
        {Qt::Key_Left, ViewKey::OLDER},     {Qt::Key_Right, ViewKey::NEWER}, {Qt::Key_Plus, ViewKey::ZOOM_IN},
        {Qt::Key_Equal, ViewKey::ZOOM_IN},  {Qt::Key_Minus, ViewKey::ZOOM_OUT}, {Qt::Key_End, ViewKey::NEWEST},
        {Qt::Key_1, ViewKey::SPAN_3H},      {Qt::Key_2, ViewKey::SPAN_24H},  {Qt::Key_3, ViewKey::SPAN_7D},
        {Qt::Key_4, ViewKey::SPAN_28D},     {Qt::Key_5, ViewKey::SPAN_1Y},
    };
    // Structured bindings cannot be captured directly before C++20, so view_key is copied into the
    // lambda.
    for (const auto& [key, view_key] : keys) bind(QKeySequence(key), [this, view_key = view_key] { press(view_key); });
    bind(QKeySequence(Qt::Key_Home), [this] { go_oldest(); });
    bind(QKeySequence(Qt::SHIFT | Qt::Key_Left), [this] { move_crosshair(-1); });
    bind(QKeySequence(Qt::SHIFT | Qt::Key_Right), [this] { move_crosshair(1); });
}

// Reached by keys that no shortcut or focused widget took. It repeats the shortcut table and adds
// Escape and F1.
void BarographWindow::keyPressEvent(QKeyEvent* event) {
    std::optional<ViewKey> key;
    // Shift with an arrow is checked first, so it moves the cross-hair instead of scrolling.
    if ((event->modifiers() & Qt::ShiftModifier) && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        move_crosshair(event->key() == Qt::Key_Left ? -1 : 1);
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Left: key = ViewKey::OLDER; break;
    case Qt::Key_Right: key = ViewKey::NEWER; break;
    case Qt::Key_Plus:
    case Qt::Key_Equal: key = ViewKey::ZOOM_IN; break;
    case Qt::Key_Minus: key = ViewKey::ZOOM_OUT; break;
    case Qt::Key_End: key = ViewKey::NEWEST; break;
    case Qt::Key_1: key = ViewKey::SPAN_3H; break;
    case Qt::Key_2: key = ViewKey::SPAN_24H; break;
    case Qt::Key_3: key = ViewKey::SPAN_7D; break;
    case Qt::Key_4: key = ViewKey::SPAN_28D; break;
    case Qt::Key_5: key = ViewKey::SPAN_1Y; break;
    case Qt::Key_Home:
        go_oldest();
        event->accept();
        return;
    // Escape closes the window. Since it is not deleted on close, this only hides it.
    case Qt::Key_Escape: close(); event->accept(); return;
    case Qt::Key_F1: {
        // The barograph's topics are in the desktop program's help file, installed beside both
        // programs, so the window of either finds it.
        const std::filesystem::path file = std::filesystem::path(program_path()).replace_filename("vt310.HLP");
        show_help({HelpRequest::TOPIC, handle_, file.string(), HELP_TOPIC_BAROGRAPH});
        event->accept();
        return;
    }
    // Any other key goes to the base class unhandled.
    default: QWidget::keyPressEvent(event); return;
    }
    press(*key);
    event->accept();
}

void BarographWindow::changeEvent(QEvent* event) {
    // A new locale's separator or font shows at once.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LocaleChange) {
        // The model rebuilds its formatted texts for the new font or locale, and show_values sets
        // them.
        model_.restyle();
        show_values();
    }
    // The event is always passed on, so Qt's own handling of the change still happens.
    QWidget::changeEvent(event);
}

void BarographWindow::height_entered() {
    const auto answer = model_.enter_height(height_->text().toUtf8().toStdString());
    // No answer means nothing is shown or changed.
    if (!answer) return;
    // An empty note hides the warning. A non-empty one shows the reason the entry was refused.
    show_height_note(answer->note);
    if (!answer->field) return;
    // The field is set to the model's text, which may differ from what was typed.
    height_->setText(text_of(*answer->field));
    if (!answer->changed) return;
    show_values();
    if (!answer->stored) {
        // The height changed but was not stored. The reason is written straight into the state
        // line.
        state_->setText(text_of(answer->unstored));
        state_->setVisible(true);
    }
}

void BarographWindow::show_height_note(const std::string& text) {
    height_note_->setText(text_of(text));
    // Non-empty text shows the note in red under the field, and an empty one hides it.
    height_note_->setVisible(!text.empty());
}

// Returns the text the note label currently shows, as UTF-8.
std::string BarographWindow::height_note() const { return height_note_->text().toUtf8().toStdString(); }

QImage BarographWindow::render(QSize size) const {
    // Renders the titled picture, unlike the chart, which paints the untitled one.
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setFont(font());
    paint_barograph(painter, image.rect(), model_.titled_picture());
    return image;
}

void BarographWindow::point_at(std::optional<std::int64_t> minute, std::int64_t reach) {
    std::optional<std::int64_t> shown;
    if (minute)
        if (const auto row = model_.row_near(*minute, reach)) shown = row->minute;
    // The chart repaints only when the snapped minute changes, not on every pixel of mouse
    // movement.
    if (shown == crosshair_) return;
    crosshair_ = shown;
    // The whole chart is updated, because the cross-hair crosses the cached part too.
    chart_->update();
}

void BarographWindow::move_crosshair(int rows) {
    // When the stored minute no longer has a row, for example after the view moved, the model is
    // asked again with no start and a step of 0.
    const auto row = model_.row_beside(crosshair_row() ? crosshair_ : std::nullopt, crosshair_row() ? rows : 0);
    crosshair_ = row ? std::optional<std::int64_t>(row->minute) : std::nullopt;
    chart_->update();
}

std::optional<MinuteRow> BarographWindow::crosshair_row() const {
    if (!crosshair_) return std::nullopt;
    // A reach of 0 means the row must still exist at exactly that minute. When it is gone, nothing
    // is drawn and no text is given.
    return model_.row_near(*crosshair_, 0);
}

std::string BarographWindow::crosshair_text() const {
    const auto row = crosshair_row();
    return row ? model_.crosshair_text(*row) : std::string();
}

void BarographWindow::save_picture() {
    const auto choice = choose_save_file({handle_, "Zapisz obraz wykresu", {{"Obraz PNG (*.png)", "*.png"}},
                                          model_.default_file_name("png"), 0});
    if (!choice) return;
    // Each side is the chart's size or the minimum of 800×450, whichever is larger.
    const QImage image = render(chart_->size().expandedTo(QSize(800, 450)));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The image is encoded in memory, so an encoding failure is reported here. The writing is left
    // to save_barograph_file.
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        program_message_box(handle_, "Nie można zapisać obrazu w pliku " + choice->path + ".", MB_OK | MB_ICONERROR);
        return;
    }
    save_barograph_file(choice->path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), handle_);
}

void BarographWindow::save_data() {
    const auto choice = choose_save_file({handle_, "Zapisz dane wykresu", {{"Dane CSV (*.csv)", "*.csv"}},
                                          model_.default_file_name("csv"), 0});
    if (!choice) return;
    save_barograph_file(choice->path, model_.data_csv(), handle_);
}

void BarographWindow::save_day_table() {
    const auto choice = choose_save_file({handle_, "Zapisz tabelę dni", {{"Dane CSV (*.csv)", "*.csv"}},
                                          model_.default_file_name("dni.csv"), 0});
    if (!choice) return;
    save_barograph_file(choice->path, model_.day_table_csv_text(), handle_);
}

void BarographWindow::print_week() {
    // Without a chosen instrument there is nothing to print, so a message is shown instead.
    if (!model_.instrument()) {
        program_message_box(handle_, "W archiwum nie ma jeszcze żadnych pomiarów.", MB_OK | MB_ICONINFORMATION);
        return;
    }
    // The chart's quantity choice maps to the print's QNH or station curve. The current minute
    // tells the print which week is latest.
    week_print_->start(*model_.instrument(), model_.height(),
                       model_.quantity() == BarographQuantity::SEA_LEVEL ? WeekQuantity::QNH : WeekQuantity::STATION,
                       model_.now_minute());
}

void BarographWindow::set_memory_lines(const std::string& text, std::optional<std::uint32_t> serial) {
    // The model keeps the lines for the given serial. The label then shows whatever the model
    // gives for the current instrument.
    model_.set_memory_lines(text, serial);
    show_memory_lines();
}

void BarographWindow::show_memory_lines() {
    const std::string shown = model_.memory_lines();
    memory_->setText(text_of(shown));
    // An empty text hides the label, so it takes no space in the panel.
    memory_->setVisible(!shown.empty());
}

// Returns what the memory label shows, not the model's text.
std::string BarographWindow::memory_lines() const { return memory_->text().toUtf8().toStdString(); }
