#pragma once
// Scripted message boxes for tests: answers are taken from a queue in order (IDCANCEL once
// it is empty) and every box asked is recorded.

#include <deque>
#include <mutex>
#include <vector>

#include "platform/message_box.h"

class ScriptedMessageBoxes {
public:
    explicit ScriptedMessageBoxes(std::deque<int> answers = {});
    ~ScriptedMessageBoxes();
    void answer_next(int answer);
    std::vector<MessageBoxRequest> shown() const;

private:
    mutable std::mutex mutex_;
    std::deque<int> answers_;
    std::vector<MessageBoxRequest> shown_;
    MessageBoxHandler previous_;
};
