/*
 * Checks the help-file reader. parse_help_file turns text into numbered topics, each with a title
 * and flowed text, and lists the lines it could not use in bad_lines. find_help_topic looks a
 * topic up by number, and load_help_file reads a file from disk, giving nothing when it cannot.
 * The last test loads the shipped file named by VT310_HELP_FILE and checks it against every topic
 * number the program and its dialogs ask for.
 */
#include "platform/help_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "res/dialog_templates.h"
#include "tests/support/temp_folder.h"

namespace {

TEST(HelpFile, ParsesTopicsParagraphsAndListItems) {
    // Text before the first header is dropped, and a header's trailing space is trimmed from the
    // title. Lines of one paragraph join with one space, while paragraphs and list items are split
    // by a line end. A doubled '#' keeps one literal '#' and starts no topic, and a last line
    // without CRLF is still read.
    const std::string text =
        "\xEF\xBB\xBF"
        "Preamble: not a topic.\r\n"
        "#1 Okno główne \r\n"
        "\r\n"
        "Pierwszy akapit\r\n"
        "  ciągnie się dalej.\r\n"
        "\r\n"
        "- punkt pierwszy\r\n"
        "  z dopiskiem\r\n"
        "- punkt drugi\r\n"
        "## nie nagłówek\r\n"
        "\r\n"
        "#1000\r\n"
        "Ostatni wiersz bez końca wiersza";
    const HelpFile file = parse_help_file(text);
    EXPECT_TRUE(file.bad_lines.empty());
    ASSERT_EQ(file.topics.size(), 2u);
    EXPECT_EQ(file.topics[0].number, 1);
    EXPECT_EQ(file.topics[0].title, "Okno główne");
    EXPECT_EQ(file.topics[0].text,
              "Pierwszy akapit ciągnie się dalej.\n"
              "- punkt pierwszy z dopiskiem\n"
              "- punkt drugi # nie nagłówek");
    EXPECT_EQ(file.topics[1].number, 1000);
    EXPECT_EQ(file.topics[1].title, "");
    EXPECT_EQ(file.topics[1].text, "Ostatni wiersz bez końca wiersza");
}

TEST(HelpFile, MissingTopicAndUnreadableFile) {
    const HelpFile file = parse_help_file("#5 Pięć\ntekst\n");
    ASSERT_NE(find_help_topic(file, 5), nullptr);
    EXPECT_EQ(find_help_topic(file, 6), nullptr);
    EXPECT_EQ(find_help_topic(parse_help_file(""), 1), nullptr);

    TempFolder folder;
    // A missing file and a folder path both give an empty result, not an empty topic list.
    EXPECT_FALSE(load_help_file(folder.file("brak.HLP")));
    EXPECT_FALSE(load_help_file(folder.path().string()));
    {
        // Binary mode keeps the CRLF pairs as written. The inner block closes the stream so the
        // data is on disk before it is loaded.
        std::ofstream(folder.file("ok.HLP"), std::ios::binary) << "#7 Siedem\r\nTekst.\r\n";
    }
    const auto loaded = load_help_file(folder.file("ok.HLP"));
    ASSERT_TRUE(loaded);
    ASSERT_NE(find_help_topic(*loaded, 7), nullptr);
    EXPECT_EQ(find_help_topic(*loaded, 7)->text, "Tekst.");
}

// A bad header costs its own topic only: the text under it must not run on into the topic
// above, and the topic after it is read as usual.
TEST(HelpFile, MalformedHeaderSkipsItsTextOnly) {
    const char* const bad_headers[] = {
        "#", "#abc Tytuł", "#12x Tytuł", "#-5 Ujemny", "# 20 Spacja", "#99999999999 Za duży", "#10 Drugi raz",
    };
    for (const char* bad : bad_headers) {
        SCOPED_TRACE(bad);
        const std::string text = std::string("#10 Dziesięć\nA.\n") + bad + "\nObcy tekst.\n#20 Dwadzieścia\nB.\n";
        const HelpFile file = parse_help_file(text);
        // Bad lines count from 1, so the header on the third line is reported as 3. '#10 Drugi
        // raz' is bad as a repeat of topic 10 read above, and 'Obcy tekst.' is dropped along with
        // its header.
        ASSERT_EQ(file.bad_lines, std::vector<int>{3});
        ASSERT_EQ(file.topics.size(), 2u);
        EXPECT_EQ(file.topics[0].title, "Dziesięć");
        EXPECT_EQ(file.topics[0].text, "A.");
        EXPECT_EQ(file.topics[1].number, 20);
        EXPECT_EQ(file.topics[1].text, "B.");
    }
}

TEST(HelpFile, ShippedFileHasEveryTopicTheProgramAsksFor) {
    const auto file = load_help_file(VT310_HELP_FILE);
    ASSERT_TRUE(file) << VT310_HELP_FILE;
    EXPECT_TRUE(file->bad_lines.empty());
    std::vector<int> wanted{1,    140,  HELP_TOPIC_BAROGRAPH, HELP_TOPIC_BAROGRAPH_PANEL, HELP_TOPIC_ARCHIVE,
                            HELP_TOPIC_TENDENCY, HELP_TOPIC_SEA_LEVEL, 1000, 1010, 1020, 1030, 1040, 1050,
                            1060, 1070, 1080, 1090, 1100, 1170, 1320};
    for (const char* dialog : {"colors", "history_point", "log_settings", "serial_port", "memory_readout",
                               "recording_parameters", "alarm_settings"})
        for (const HelpTopic& topic : help_topics(dialog)) wanted.push_back(topic.topic);
    for (int number : wanted) {
        const HelpTopicText* topic = find_help_topic(*file, number);
        ASSERT_NE(topic, nullptr) << "topic " << number;
        EXPECT_FALSE(topic->title.empty()) << "topic " << number;
        EXPECT_FALSE(topic->text.empty()) << "topic " << number;
    }
}

}  // namespace
