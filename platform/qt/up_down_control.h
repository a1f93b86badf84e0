#pragma once
// An up-down control: two arrows attached to the right edge of a number field (its buddy),
// which shrinks to make room, as the classic control does. An arrow, or the Up and Down keys
// in the field, moves the field's number by one step within the control's range; the longer
// an arrow or key is held, the bigger the step (the acceleration table). A field that does not
// hold a number steps from the control's own position, the number it last set.

#include <QElapsedTimer>
#include <QWidget>
#include <vector>

#include "platform/up_down.h"

class QLineEdit;
class QToolButton;

class UpDownControl final : public QWidget {
    Q_OBJECT
public:
    explicit UpDownControl(QWidget* parent);

    void attach_to(QLineEdit* buddy);
    QLineEdit* buddy() const { return buddy_; }
    void set_range(std::int32_t minimum, std::int32_t maximum);
    void set_acceleration(std::vector<UpDownAcceleration> table) { acceleration_ = std::move(table); }
    std::int32_t position() const { return position_; }
    QToolButton* arrow(bool up) const { return up ? up_ : down_; }

    // One step, as an arrow held for `held_ms` makes it; writes the buddy's number.
    void step(bool up, std::int64_t held_ms);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* make_arrow(bool up);

    QLineEdit* buddy_ = nullptr;
    QToolButton* up_ = nullptr;
    QToolButton* down_ = nullptr;
    std::int32_t minimum_ = 0;
    std::int32_t maximum_ = 100;
    std::int32_t position_ = 0;
    std::vector<UpDownAcceleration> acceleration_;
    QElapsedTimer held_;  // since the arrow or key went down
};
