#pragma once
// The program's dialogs as tables: each control with its kind, identifier, text and place in
// dialog units (x, y, width, height). The desktop program builds its windows from them, and
// a test holds every built window to its table.

#include <string_view>
#include <vector>

#include "platform/dialog_template.h"

// Identifiers shared by the dialogs. O&K is the classic "OK" command, so Enter presses it;
// the cancel buttons have identifiers of their own, so Escape (the classic "cancel"
// command, 2) closes no dialog of the program.
constexpr int ITEM_OK_BUTTON = 1;
constexpr int ITEM_DEFAULTS_BUTTON = 1010;
constexpr int ITEM_CANCEL_BUTTON = 1020;

// Main window (identifiers of its texts are in state/messages.h).
constexpr int ITEM_DISPLAY = 0;
constexpr int ITEM_LOGO = 1006;
// The alarms in force, under everything else: the status line above keeps the instrument's.
constexpr int ITEM_ALARM_LINE = 1009;

// "Dodaj punkt do historii pomiarów"
constexpr int ITEM_HISTORY_MINUTES = 1320;

// "Kolory"
constexpr int ITEM_PREVIEW = 1170;  // not 1: that is O&K, and help over O&K must find its own topic
constexpr int ITEM_TEXT_COLOR_BUTTON = 1090;
constexpr int ITEM_BACK_COLOR_BUTTON = 1100;

// "Rejestracja wyników"
constexpr int ITEM_LOG_SWITCH = 1070;
constexpr int ITEM_LOG_FILE_NAME = 1060;
constexpr int ITEM_LOG_FILE_CHOICE = 1030;
constexpr int ITEM_LOG_HOURS = 1051;
constexpr int ITEM_LOG_MINUTES = 1052;
constexpr int ITEM_LOG_SECONDS = 1053;
constexpr int ITEM_LOG_FORMAT = 1040;

// "Port szeregowy"
constexpr int ITEM_PORT_LIST = 1080;
constexpr int ITEM_CURRENT_PORT = 1081;

// "Zawartość pamięci rejestrującej" (its status line is ITEM_DIALOG_STATUS, which the
// communication thread writes too). The identifiers are the controls' help topics.
constexpr int ITEM_MEMORY_LIST = 1230;
constexpr int ITEM_MEMORY_SAVE = 1240;
constexpr int ITEM_MEMORY_COPY = 1250;
constexpr int ITEM_MEMORY_CLOSE = 1260;
constexpr int ITEM_MEMORY_HELP = 1270;
constexpr int ITEM_MEMORY_PROGRESS = 1107;

// "Kasowanie danych": the check before an erase, its line ITEM_DIALOG_STATUS, its button
// ITEM_CANCEL_BUTTON.
constexpr int ITEM_ERASE_CHECK_PROGRESS = 1108;

// "Alarmy": each kind's switch and its figures. The switches' identifiers are the help topics
// of their lines.
constexpr int ITEM_ALARM_STORM = 1400;
constexpr int ITEM_ALARM_STORM_WARNING = 1401;
constexpr int ITEM_ALARM_STORM_CRITICAL = 1402;
constexpr int ITEM_ALARM_RISE = 1410;
constexpr int ITEM_ALARM_RISE_TENTHS = 1411;
constexpr int ITEM_ALARM_STOPPED = 1420;
constexpr int ITEM_ALARM_STOPPED_MINUTES = 1421;
constexpr int ITEM_ALARM_HIGH = 1430;
constexpr int ITEM_ALARM_HIGH_TENTHS = 1431;
constexpr int ITEM_ALARM_LOW = 1440;
constexpr int ITEM_ALARM_LOW_TENTHS = 1441;

// "Parametry rejestracji": its fields are filled by the communication thread, so their
// identifiers are in state/messages.h.

const DialogTemplate& main_window_template();
const DialogTemplate& history_point_template();
const DialogTemplate& colors_template();
const DialogTemplate& about_template();
const DialogTemplate& log_settings_template();
const DialogTemplate& serial_port_template();
const DialogTemplate& memory_readout_template();
const DialogTemplate& recording_parameters_template();
const DialogTemplate& erase_check_template();
const DialogTemplate& alarm_settings_template();

// The main menu: popups with their items.
const std::vector<MenuTemplate>& main_menu_template();

// The context help table of the dialog of this name (empty for one without).
std::vector<HelpTopic> help_topics(std::string_view dialog_name);

// Topics of the windows that are not built from a template, for F1 there and for links
// between topics: the barograph, the panel beside its curve, and what they show.
inline constexpr int HELP_TOPIC_BAROGRAPH = 150;
inline constexpr int HELP_TOPIC_BAROGRAPH_PANEL = 151;
inline constexpr int HELP_TOPIC_ARCHIVE = 152;
inline constexpr int HELP_TOPIC_TENDENCY = 153;
inline constexpr int HELP_TOPIC_SEA_LEVEL = 154;
