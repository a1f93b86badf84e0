#pragma once
// The modal choices other than message boxes: the save-file dialog, the colour picker and
// the help engine. Each goes through one installable function, as message boxes do: the
// desktop program installs the real ones, tests install scripts. Without one installed,
// every choice is cancelled and help does nothing.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/window.h"

// Save-file dialog.
struct FileFilter {
    std::string name;     // "Lista CSV (*.csv)"
    std::string pattern;  // "*.csv"
};
struct SaveFileRequest {
    WindowHandle owner = NO_WINDOW;
    std::string title;
    std::vector<FileFilter> filters;
    std::string initial_path;
    int selected_filter = 0;  // the filter selected when the dialog opens
};
struct SaveFileChoice {
    std::string path;
    int filter_index = 0;  // the filter selected when the user confirmed
};
using SaveFileHandler = std::function<std::optional<SaveFileChoice>(const SaveFileRequest&)>;
std::optional<SaveFileChoice> choose_save_file(const SaveFileRequest& request);
SaveFileHandler install_save_file_handler(SaveFileHandler handler);

// Colour picker, opened with its custom colours; colours are 0x00BBGGRR.
using CustomColors = std::array<std::uint32_t, 16>;
struct ColorRequest {
    WindowHandle owner = NO_WINDOW;
    std::uint32_t initial = 0;
    CustomColors* custom = nullptr;
};
using ColorHandler = std::function<std::optional<std::uint32_t>(const ColorRequest&)>;
// Writes the chosen colour to `color` and returns true when the user confirmed.
bool choose_color(WindowHandle owner, std::uint32_t& color, CustomColors& custom);
ColorHandler install_color_handler(ColorHandler handler);

// Help: the contents, one topic in a pop-up next to a control, the help window opened at
// one topic, and closing the help window.
struct HelpRequest {
    enum Kind { CONTENTS, CONTEXT, TOPIC, QUIT } kind = CONTENTS;
    WindowHandle owner = NO_WINDOW;
    std::string file;  // the program's own path with ".HLP"
    int topic = 0;     // CONTEXT and TOPIC
};
using HelpHandler = std::function<void(const HelpRequest&)>;
void show_help(const HelpRequest& request);
HelpHandler install_help_handler(HelpHandler handler);
