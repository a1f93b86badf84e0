/*
 * Installs a message-box handler that records each request under the mutex and returns the queued
 * answers in order; answer_next appends to that queue, and the destructor puts the earlier handler
 * back.
 */
#include "tests/support/scripted_message_boxes.h"

ScriptedMessageBoxes::ScriptedMessageBoxes(std::deque<int> answers) : answers_(std::move(answers)) {
    previous_ = install_message_box_handler([this](const MessageBoxRequest& request) {
        std::lock_guard lock(mutex_);
        shown_.push_back(request);
        // Once the queue is empty, every further box answers IDCANCEL, so a box the test did not
        // script is dismissed.
        if (answers_.empty()) return IDCANCEL;
        const int answer = answers_.front();
        answers_.pop_front();
        return answer;
    });
}

ScriptedMessageBoxes::~ScriptedMessageBoxes() { install_message_box_handler(std::move(previous_)); }

void ScriptedMessageBoxes::answer_next(int answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(answer);
}

std::vector<MessageBoxRequest> ScriptedMessageBoxes::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}
