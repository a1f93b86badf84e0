#pragma once
// The program's help file: UTF-8 text of numbered topics (the format is in docs/help-file.md).
// The parser keeps going past a bad line, so one mistake in the file costs one topic, not the
// whole help; the viewer shows what it could read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct HelpTopicText {
    std::int32_t number = 0;
    std::string title;
    // One paragraph or list item a line ('\n' between them); a list item keeps its "- ".
    std::string text;
};

struct HelpFile {
    std::vector<HelpTopicText> topics;  // in the order of the file
    std::vector<int> bad_lines;         // 1-based numbers of the lines that were skipped
};

HelpFile parse_help_file(std::string_view text);
// The file at `path`, or nothing when it cannot be read (or is far too large to be one).
std::optional<HelpFile> load_help_file(const std::string& path);
// The topic with this number, or nullptr.
const HelpTopicText* find_help_topic(const HelpFile& file, std::int32_t number);
