#pragma once
// Scripts for the modal choices of platform/modal_choices.h: the save-file dialog answers
// from a queue (cancel once it is empty), the colour picker likewise, and help requests are
// recorded. Each installs itself for its lifetime.

#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/modal_choices.h"

class ScriptedSaveFile {
public:
    explicit ScriptedSaveFile(std::deque<std::optional<SaveFileChoice>> answers = {});
    ~ScriptedSaveFile();
    std::vector<SaveFileRequest> asked() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::optional<SaveFileChoice>> answers_;
    std::vector<SaveFileRequest> asked_;
    SaveFileHandler previous_;
};

class ScriptedColors {
public:
    explicit ScriptedColors(std::deque<std::optional<std::uint32_t>> answers = {});
    ~ScriptedColors();
    // What was asked: the initial colour and the custom colours as the picker got them.
    struct Asked {
        std::uint32_t initial;
        CustomColors custom;
    };
    std::vector<Asked> asked() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::optional<std::uint32_t>> answers_;
    std::vector<Asked> asked_;
    ColorHandler previous_;
};

class RecordedHelp {
public:
    RecordedHelp();
    ~RecordedHelp();
    std::vector<HelpRequest> requests() const;

private:
    mutable std::mutex mutex_;
    std::vector<HelpRequest> requests_;
    HelpHandler previous_;
};
