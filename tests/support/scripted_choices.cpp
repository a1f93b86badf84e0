/*
 * Each scripted handler installs a lambda as the process's handler on construction and restores
 * the previous one on destruction. The lambda records every request under the object's mutex. For
 * save-file and color dialogs it also answers with the next queued choice. Once the queue is empty
 * the answer is nullopt, and a queued nullopt is handed back the same way.
 */
#include "tests/support/scripted_choices.h"

ScriptedSaveFile::ScriptedSaveFile(std::deque<std::optional<SaveFileChoice>> answers) : answers_(std::move(answers)) {
    // The lambda captures this, so the object must stay alive while installed; the destructor
    // ensures that by reinstalling previous_.
    previous_ = install_save_file_handler([this](const SaveFileRequest& request) -> std::optional<SaveFileChoice> {
        std::lock_guard lock(mutex_);
        asked_.push_back(request);
        if (answers_.empty()) return std::nullopt;
        auto answer = answers_.front();
        answers_.pop_front();
        return answer;
    });
}

ScriptedSaveFile::~ScriptedSaveFile() { install_save_file_handler(std::move(previous_)); }

std::vector<SaveFileRequest> ScriptedSaveFile::asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
}

ScriptedColors::ScriptedColors(std::deque<std::optional<std::uint32_t>> answers) : answers_(std::move(answers)) {
    previous_ = install_color_handler([this](const ColorRequest& request) -> std::optional<std::uint32_t> {
        std::lock_guard lock(mutex_);
        // A request without custom colours is recorded with a default-constructed CustomColors.
        asked_.push_back({request.initial, request.custom ? *request.custom : CustomColors{}});
        if (answers_.empty()) return std::nullopt;
        auto answer = answers_.front();
        answers_.pop_front();
        return answer;
    });
}

ScriptedColors::~ScriptedColors() { install_color_handler(std::move(previous_)); }

std::vector<ScriptedColors::Asked> ScriptedColors::asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
}

RecordedHelp::RecordedHelp() {
    previous_ = install_help_handler([this](const HelpRequest& request) {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    });
}

RecordedHelp::~RecordedHelp() { install_help_handler(std::move(previous_)); }

std::vector<HelpRequest> RecordedHelp::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}
