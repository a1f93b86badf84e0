/*
 * A Qt frame that paints the pressure display from its DisplayState and answers the display
 * messages sent to its window handle. Each message goes to the matching display_* rule, which
 * updates the state and returns a DisplayChange; apply then starts or stops the blink timer and
 * schedules a repaint as that change asks. The blink timer's ticks go through display_timer_tick
 * the same way. create_display builds the starting state from a DisplaySpec and places the control
 * in a dialog.
 */
#include "app/display_control.h"

#include <QFontMetrics>
#include <QPainter>
#include <QScreen>

#include "platform/qt/template_dialog.h"
#include "res/dialog_templates.h"
#include "state/messages.h"

namespace {
// Colours are kept as 0x00BBGGRR: 0x000000FF is pure red, 0x00FF0000 pure blue.
QColor from_colorref(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

Qt::Alignment alignment(std::uint32_t format) {
    // Horizontal centre wins over right and vertical centre over bottom; with neither bit set the
    // text sits left and top.
    Qt::Alignment a = (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    a |= (format & DT_VCENTER) ? Qt::AlignVCenter : (format & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
    return a;
}
}  // namespace

DisplayControl::DisplayControl(QWidget* parent, const DisplayState& initial) : QFrame(parent), state_(initial) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    setAttribute(Qt::WA_OpaquePaintEvent);
    blink_.setInterval(DISPLAY_BLINK_MS);
    connect(&blink_, &QTimer::timeout, this, [this] { apply(display_timer_tick(state_)); });
    // Only under the Qt window system does the control get a handle; otherwise it stays NO_WINDOW
    // and no message can reach it.
    if (auto* system = dynamic_cast<QtWindowSystem*>(&windows()))
        handle_ = system->add_window(this, [this](const WindowMessage& m) { return message(m); });
}

std::int64_t DisplayControl::message(const WindowMessage& m) {
    switch (m.id) {
    case DISPLAY_SET_TEXT:
        apply(display_set_text(state_, static_cast<std::uint32_t>(m.wparam), m.text));
        break;
    case DISPLAY_SET_COLOR:
        apply(display_set_color(state_, m.wparam, static_cast<std::uint32_t>(m.lparam)));
        break;
    case DISPLAY_SET_FONT:
        apply(display_set_font(state_, static_cast<std::uint32_t>(m.wparam), m.text));
        break;
    case DISPLAY_GET_COLOR:
        // A slot other than 0 or 1 reads as 0, which is black.
        return display_get_color(state_, m.wparam).value_or(0);
    }
    return 0;
}

void DisplayControl::apply(const DisplayChange& change) {
    if (change.timer == BlinkTimer::START) blink_.start();  // (re)started from this change
    else if (change.timer == BlinkTimer::STOP) blink_.stop();
    if (change.repaint) update();
}

void DisplayControl::paintEvent(QPaintEvent*) {
    ++repaints_;
    QPainter painter(this);
    painter.fillRect(rect(), from_colorref(state_.back_color));
    drawFrame(&painter);  // on this painter: a second one on the widget would end the first
    if (state_.hidden) return;
    // The font is sized from the logical DPI; where horizontal and vertical DPI differ, the
    // stretch percentage scales characters to the wanted average width, e.g. wanted 30 px over a
    // natural 25 px gives 120.
    const double dpi_x = logicalDpiX(), dpi_y = logicalDpiY();
    QFont font(QString::fromStdString(state_.face));
    font.setStyleHint(QFont::TypeWriter);
    // Clamped to at least one pixel, since QFont takes only positive pixel sizes.
    font.setPixelSize(std::max(1, scaled_font_height(state_.height, dpi_y)));
    font.setBold(state_.style & 1);
    font.setItalic(state_.style & 2);
    font.setUnderline(state_.style & 4);
    font.setStrikeOut(state_.style & 8);
    if (dpi_x != dpi_y) {
        const int natural = QFontMetrics(font).averageCharWidth();
        const int wanted = scaled_font_width(state_.height, dpi_x, dpi_y, natural);
        if (natural > 0) font.setStretch(std::clamp(wanted * 100 / natural, 1, 4000));
    }
    painter.setFont(font);
    painter.setPen(from_colorref(state_.text_color));
    // The text is kept 5 pixels inside the frame's contents on the left and on the right.
    painter.drawText(contentsRect().adjusted(5, 0, -5, 0), alignment(state_.format),
                     QString::fromUtf8(state_.text.data(), static_cast<qsizetype>(state_.text.size())));
}

DisplayControl* create_display(TemplateDialog& dialog, const DisplaySpec& wanted) {
    // A zero or negative capacity creates nothing and the caller gets nullptr.
    if (wanted.capacity <= 0) return nullptr;
    DisplayState initial;
    initial.capacity = wanted.capacity;
    initial.face = wanted.face.empty() ? "Courier New" : wanted.face.substr(0, DISPLAY_FACE_MAX);
    initial.text_color = wanted.text_color;
    initial.back_color = wanted.back_color;
    // Points are stored as tenths: 36 points becomes 360.
    initial.height = wanted.points * 10;
    initial.style = wanted.style;
    initial.format = wanted.format;
    // Parented to the dialog's client area, so Qt deletes it with the dialog.
    auto* display = new DisplayControl(dialog.client(), initial);
    display->setGeometry(dialog.to_pixels(wanted.left, wanted.top, wanted.right - wanted.left, wanted.bottom - wanted.top));
    QtWindowSystem::set_item_id(display, wanted.id);
    display->show();
    return display;
}
