#pragma once
// The pressure display: one short line in a large font, in chosen colours, optionally
// blinking. Reached through its window handle with the messages DISPLAY_SET_TEXT to
// DISPLAY_GET_COLOR (`state/messages.h`).

#include <QFrame>
#include <QTimer>

#include "app/display_state.h"
#include "platform/window.h"

class TemplateDialog;

class DisplayControl final : public QFrame {
    Q_OBJECT
public:
    DisplayControl(QWidget* parent, const DisplayState& initial);
    WindowHandle handle() const { return handle_; }
    const DisplayState& state() const { return state_; }
    int repaints() const { return repaints_; }  // paints done, for checking "repaint only on change"

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::int64_t message(const WindowMessage& message);
    void apply(const DisplayChange& change);

    DisplayState state_;
    QTimer blink_;
    WindowHandle handle_ = NO_WINDOW;
    int repaints_ = 0;
};

struct DisplaySpec {
    int id = 0;
    int left = 0, top = 0, right = 0, bottom = 0;  // dialog units of the parent
    std::uint32_t text_color = 0, back_color = 0;
    std::string face;  // empty: Courier New
    int points = 36;
    int style = 1;
    std::uint32_t format = DT_CENTER;
    int capacity = 20;
};

// Creates the control in `dialog` at the given place; none when the capacity is 0.
DisplayControl* create_display(TemplateDialog& dialog, const DisplaySpec& wanted);
