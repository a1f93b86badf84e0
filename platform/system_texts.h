#pragma once
// The words of the dialogs this layer draws in the system's place (a message box's buttons,
// the help viewer's title and notes), in the program's language. The program gives them at
// start; until then they are English. Each "%1" is replaced by what the note is about.

#include <string>

struct SystemTexts {
    std::string yes = "&Yes";
    std::string no = "&No";
    std::string cancel = "&Cancel";
    std::string ok = "OK";
    std::string help = "Help";                    // the help window's title
    std::string help_of = "Help: %1";             // ... opened from the window titled %1
    std::string topic = "Topic %1";               // a topic without a title
    std::string help_file_missing = "The help file cannot be opened:\n%1";
    std::string help_file_empty = "The help file holds no topic:\n%1";
    std::string help_topic_missing = "The help file has no topic %1.";
};

void set_system_texts(SystemTexts texts);
const SystemTexts& system_texts();
