#pragma once
// Drives the modal dialogs a run opens, in order: each step waits for a modal window with
// the given title to become active, then acts on it. Steps are taken from the event loop
// that the dialog itself runs.

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <deque>
#include <functional>

class ModalScript {
public:
    using Action = std::function<void(QWidget*)>;
    ModalScript() {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    void then(QString title, Action action) { steps_.push_back({std::move(title), std::move(action)}); }
    bool finished() const { return steps_.empty(); }

    static void press(QWidget* dialog, const QString& button_text) {
        for (auto* button : dialog->findChildren<QPushButton*>())
            if (button->text() == button_text) {
                button->click();
                return;
            }
    }

private:
    void poll() {
        if (steps_.empty()) return;
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->windowTitle() != steps_.front().title || !modal->isVisible()) return;
        Step step = std::move(steps_.front());
        steps_.pop_front();
        step.action(modal);
    }
    struct Step {
        QString title;
        Action action;
    };
    std::deque<Step> steps_;
    QTimer timer_;
};
