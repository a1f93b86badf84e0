#include "platform/help_file.h"

#include <charconv>
#include <fstream>
#include <iterator>

namespace {
// The shipped file is a few tens of kilobytes; anything this large is not a help file.
constexpr std::streamoff MAX_HELP_FILE_BYTES = 1 << 20;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// "#<number>[ title]": the number and the title, or nothing when the line is no header.
bool parse_header(std::string_view line, std::int32_t& number, std::string_view& title) {
    const char* first = line.data() + 1;
    const char* last = line.data() + line.size();
    if (first == last || *first < '0' || *first > '9') return false;
    const auto [end, error] = std::from_chars(first, last, number);
    if (error != std::errc() || (end != last && !is_blank(*end))) return false;
    title = trimmed(std::string_view(end, static_cast<std::size_t>(last - end)));
    return true;
}
}  // namespace

HelpFile parse_help_file(std::string_view text) {
    HelpFile file;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    HelpTopicText* topic = nullptr;  // null before the first topic and after a bad header
    bool in_paragraph = false;
    int line_number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++line_number;
        if (line.ends_with('\r')) line.remove_suffix(1);

        if (line.starts_with('#') && !line.starts_with("##")) {
            std::int32_t number = 0;
            std::string_view title;
            if (!parse_header(line, number, title) || find_help_topic(file, number)) {
                // The text below belongs to no topic we know: skip it rather than let it run
                // on into the topic above.
                file.bad_lines.push_back(line_number);
                topic = nullptr;
                continue;
            }
            topic = &file.topics.emplace_back(HelpTopicText{number, std::string(title), {}});
            in_paragraph = false;
            continue;
        }
        if (!topic) continue;
        if (line.starts_with("##")) line.remove_prefix(1);
        const std::string_view content = trimmed(line);
        if (content.empty()) {
            in_paragraph = false;
            continue;
        }
        if (in_paragraph && !content.starts_with("- ")) {
            topic->text += ' ';
        } else if (!topic->text.empty()) {
            topic->text += '\n';
        }
        topic->text += content;
        in_paragraph = true;
    }
    return file;
}

std::optional<HelpFile> load_help_file(const std::string& path) {
    std::ifstream stream(path, std::ios::binary | std::ios::ate);
    if (!stream) return std::nullopt;
    const std::streamoff size = stream.tellg();
    if (size < 0 || size > MAX_HELP_FILE_BYTES) return std::nullopt;
    stream.seekg(0);
    std::string content(static_cast<std::size_t>(size), '\0');
    if (!stream.read(content.data(), size)) return std::nullopt;
    return parse_help_file(content);
}

const HelpTopicText* find_help_topic(const HelpFile& file, std::int32_t number) {
    for (const HelpTopicText& topic : file.topics)
        if (topic.number == number) return &topic;
    return nullptr;
}
