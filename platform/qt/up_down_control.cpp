/*
 * A pair of auto-repeating arrow buttons that step a number shown in an attached line edit. Before
 * each step, the position is re-read from the edit's text, so typed values are honoured. The step
 * size comes from up_down_increment, using the acceleration and how long the arrow or key has been
 * held. Up and Down keys in the edit step the value too.
 */
#include "platform/qt/up_down_control.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

UpDownControl::UpDownControl(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    up_ = make_arrow(true);
    down_ = make_arrow(false);
    column->addWidget(up_);
    column->addWidget(down_);
}

QToolButton* UpDownControl::make_arrow(bool up) {
    auto* arrow = new QToolButton(this);
    arrow->setArrowType(up ? Qt::UpArrow : Qt::DownArrow);
    arrow->setAutoRepeat(true);
    arrow->setFocusPolicy(Qt::NoFocus);
    // With Ignored policies, the layout splits the control's height between the two arrows,
    // whatever their size hints.
    arrow->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    arrow->installEventFilter(this);
    // Auto-repeat clicks come without mouse events: the hold is timed from the real press.
    connect(arrow, &QToolButton::clicked, this, [this, up] { step(up, held_.isValid() ? held_.elapsed() : 0); });
    return arrow;
}

void UpDownControl::attach_to(QLineEdit* buddy) {
    buddy_ = buddy;
    if (!buddy_) return;
    const QRect field = buddy_->geometry();
    const int own_width = std::min(width(), field.width());
    // The arrows take the right end of the field, and the field shrinks by the same width. For a
    // field at x 10 and 80 wide, 16-px arrows go to x 74, and the field becomes 64 wide.
    setGeometry(field.right() + 1 - own_width, field.y(), own_width, field.height());
    buddy_->setGeometry(field.x(), field.y(), field.width() - own_width, field.height());
    buddy_->installEventFilter(this);
}

void UpDownControl::set_range(std::int32_t minimum, std::int32_t maximum) {
    // A reversed range is swapped: (10, 0) becomes 0 to 10.
    minimum_ = std::min(minimum, maximum);
    maximum_ = std::max(minimum, maximum);
}

void UpDownControl::step(bool up, std::int64_t held_ms) {
    if (buddy_) {
        if (const auto shown = up_down_field_number(buddy_->text().toStdString()))
            position_ = static_cast<std::int32_t>(std::min<std::uint32_t>(*shown, INT32_MAX));
    }
    position_ = up_down_step(position_, up, up_down_increment(acceleration_, held_ms), minimum_, maximum_);
    if (buddy_) buddy_->setText(QString::number(position_));
}

bool UpDownControl::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == up_ || watched == down_) && event->type() == QEvent::MouseButtonPress) {
        held_.start();
    } else if (watched == buddy_ && event->type() == QEvent::KeyPress && isEnabled()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            // Only a fresh press restarts the timer. Key repeats keep it running, so the hold time
            // grows and the steps can speed up.
            if (!key->isAutoRepeat() || !held_.isValid()) held_.start();
            step(key->key() == Qt::Key_Up, held_.elapsed());
            // Consumed, so the line edit does not also act on Up and Down.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
