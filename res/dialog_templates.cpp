/*
 * Defines the program's dialogs and the main menu as static data, each built on its first call and
 * returned by reference for the program's life. A dialog gives its name, caption, size and flags,
 * then its controls as kind, identifier, text and rectangle. It may also point to the main menu
 * and carry help numbers that help_topics finds by the dialog's own name.
 */
#include "res/dialog_templates.h"

#include "state/menus.h"
#include "state/messages.h"

namespace {
constexpr int NO_ID = -1;  // static texts nobody addresses
// Only the about dialog's picture uses this identifier; unlike the other ITEM_ names, it is
// defined in this file.
constexpr int ITEM_PICTURE = 1007;
using K = ControlKind;
}  // namespace

const DialogTemplate& main_window_template() {
    // The main window alone carries a menu, and it has no help list.
    static const DialogTemplate t{
        "main", "Vorazare VT-310", 248, 136, DIALOG_MINIMIZE_BOX,
        {
            {K::SUNKEN_LINE, NO_ID, "", 0, 0, 248, 1},
            // What the display shows is the pressure at the instrument, never reduced: the
            // barograph shows the sea-level figure where a station height is set.
            {K::TEXT_LEFT, NO_ID, "Ciśnienie na stacji", 6, 6, 73, 10},
            {K::TEXT_RIGHT, ITEM_IDENTIFICATION, "", 79, 6, 165, 10},
            {K::DISPLAY, ITEM_DISPLAY, "", 6, 16, 237, 36},
            {K::TEXT_LEFT, ITEM_STATUS, "", 6, 58, 142, 11},
            {K::TEXT_LEFT, ITEM_LOG_STATUS, "", 6, 74, 142, 11},
            {K::BITMAP, ITEM_LOGO, "logo", 6, 89, 58, 30},
            {K::TEXT_CENTER, ITEM_READING_TIME, "", 68, 94, 80, 19},
            {K::TEXT_CENTER, NO_ID, "Historia pomiarów", 156, 58, 89, 10},
            {K::LIST_BOX_SORTED, ITEM_HISTORY_LIST, "", 154, 69, 89, 53},
            {K::TEXT_LEFT, ITEM_ALARM_LINE, "", 6, 124, 237, 10},
        },
        &main_menu_template()};
    return t;
}

const DialogTemplate& history_point_template() {
    // One digits-only field takes the minutes of the new history point.
    // help_topics("history_point") numbers it and both buttons.
    static const DialogTemplate t{
        "history_point", "Dodaj punkt do historii pomiarów", 177, 68, DIALOG_CONTEXT_HELP,
        {
            {K::TEXT_LEFT, NO_ID, "Nowy punkt na liście historii pomiarów:", 7, 7, 163, 10},
            {K::EDIT_DIGITS, ITEM_HISTORY_MINUTES, "", 69, 22, 23, 12},
            {K::TEXT_LEFT, NO_ID, "min.", 94, 24, 14, 8},
            {K::DEFAULT_BUTTON, ITEM_OK_BUTTON, "O&K", 26, 47, 50, 14},
            {K::PUSH_BUTTON, ITEM_CANCEL_BUTTON, "&Anuluj", 101, 47, 50, 14},
        },
        nullptr,
        help_topics("history_point")};
    return t;
}

const DialogTemplate& colors_template() {
    // The preview is a DISPLAY control like the main window's reading. It and each of the five
    // buttons have a number in help_topics("colors").
    static const DialogTemplate t{
        "colors", "Kolory", 160, 90, DIALOG_CONTEXT_HELP,
        {
            {K::GROUP_BOX, NO_ID, "Ciśnienie", 7, 7, 146, 55},
            {K::DISPLAY, ITEM_PREVIEW, "", 15, 18, 52, 36},
            {K::PUSH_BUTTON, ITEM_TEXT_COLOR_BUTTON, "Kolor tekstu", 78, 19, 63, 14},
            {K::PUSH_BUTTON, ITEM_BACK_COLOR_BUTTON, "Kolor tła", 78, 39, 63, 14},
            {K::DEFAULT_BUTTON, ITEM_OK_BUTTON, "O&K", 7, 69, 46, 14},
            {K::PUSH_BUTTON, ITEM_DEFAULTS_BUTTON, "&Domyślnie...", 57, 69, 46, 14},
            {K::PUSH_BUTTON, ITEM_CANCEL_BUTTON, "&Anuluj", 107, 69, 46, 14},
        },
        nullptr,
        help_topics("colors")};
    return t;
}

const DialogTemplate& about_template() {
    // With 0 where the other dialogs have DIALOG_CONTEXT_HELP, and no help list given, the about
    // box's trailing members keep their defaults.
    static const DialogTemplate t{
        "about", "O programie", 167, 183, 0,
        {
            {K::BITMAP, ITEM_PICTURE, "picture", 38, 7, 91, 78},
            {K::BITMAP, ITEM_LOGO, "logo", 55, 90, 57, 30},
            {K::TEXT_CENTER, NO_ID, "Vorazare VT-310\nWersja 2.4", 7, 125, 153, 33},
            {K::DEFAULT_BUTTON, ITEM_OK_BUTTON, "O&K", 59, 162, 50, 14},
        }};
    return t;
}

const DialogTemplate& log_settings_template() {
    // The interval is three digits-only fields (hours, minutes, seconds) sharing help number 1050.
    // The "..." button beside the file name field has its own number, 1030.
    static const DialogTemplate t{
        "log_settings", "Rejestracja wyników", 237, 92, DIALOG_CONTEXT_HELP,
        {
            {K::CHECK_BOX, ITEM_LOG_SWITCH, "Rejestruj wyniki pomiarów", 7, 7, 96, 10},
            {K::TEXT_LEFT, NO_ID, "W pliku:", 7, 22, 27, 10},
            {K::EDIT, ITEM_LOG_FILE_NAME, "", 36, 20, 177, 12},
            {K::PUSH_BUTTON, ITEM_LOG_FILE_CHOICE, "...", 217, 20, 14, 12},
            {K::TEXT_LEFT, NO_ID, "Interwał rejestracji:", 7, 39, 61, 10},
            {K::EDIT_DIGITS, ITEM_LOG_HOURS, "", 7, 49, 13, 12},
            {K::TEXT_LEFT, NO_ID, "h", 22, 52, 8, 10},
            {K::EDIT_DIGITS, ITEM_LOG_MINUTES, "", 29, 49, 13, 12},
            {K::TEXT_LEFT, NO_ID, "m", 45, 52, 8, 10},
            {K::EDIT_DIGITS, ITEM_LOG_SECONDS, "", 55, 49, 13, 12},
            {K::TEXT_LEFT, NO_ID, "s", 71, 52, 8, 10},
            {K::TEXT_LEFT, NO_ID, "Format zapisu:", 102, 38, 114, 10},
            {K::DROP_DOWN_LIST, ITEM_LOG_FORMAT, "", 101, 50, 130, 105},
            {K::DEFAULT_BUTTON, ITEM_OK_BUTTON, "O&K", 26, 71, 50, 14},
            {K::PUSH_BUTTON, ITEM_DEFAULTS_BUTTON, "&Domyślnie...", 94, 71, 50, 14},
            {K::PUSH_BUTTON, ITEM_CANCEL_BUTTON, "&Anuluj", 161, 71, 50, 14},
        },
        nullptr,
        help_topics("log_settings")};
    return t;
}

const DialogTemplate& serial_port_template() {
    // The port list is a sorted drop-down. The text beside the "currently used" label starts
    // empty.
    static const DialogTemplate t{
        "serial_port", "Port szeregowy", 176, 90, DIALOG_CONTEXT_HELP,
        {
            {K::TEXT_LEFT, NO_ID, "Wybierz port szeregowy, do którego dołączony jest barometr VT-310:", 7, 7, 162, 19},
            {K::DROP_DOWN_LIST_SORTED, ITEM_PORT_LIST, "", 64, 34, 48, 45},
            {K::TEXT_LEFT, NO_ID, "Aktualnie używany:", 39, 52, 62, 8},
            {K::TEXT_LEFT, ITEM_CURRENT_PORT, "", 112, 52, 42, 8},
            {K::DEFAULT_BUTTON, ITEM_OK_BUTTON, "O&K", 7, 69, 50, 14},
            {K::PUSH_BUTTON, ITEM_DEFAULTS_BUTTON, "&Domyślnie...", 63, 69, 50, 14},
            {K::PUSH_BUTTON, ITEM_CANCEL_BUTTON, "&Anuluj", 119, 69, 50, 14},
        },
        nullptr,
        help_topics("serial_port")};
    return t;
}

const DialogTemplate& memory_readout_template() {
    // ITEM_DIALOG_STATUS and the progress bar have the same rectangle (7, 182, 187, 11), so
    // whichever is shown covers the other. The status text starts as a no-connection message. The
    // help button here is an ordinary item with its own number, 1270.
    static const DialogTemplate t{
        "memory_readout", "Zawartość pamięci rejestrującej", 201, 223, DIALOG_CONTEXT_HELP,
        {
            {K::LIST_VIEW, ITEM_MEMORY_LIST, "", 7, 7, 187, 170},
            {K::TEXT_CENTER, ITEM_DIALOG_STATUS, "Brak łączności z przyrządem", 7, 182, 187, 11},
            {K::PROGRESS_BAR, ITEM_MEMORY_PROGRESS, "", 7, 182, 187, 11},
            {K::PUSH_BUTTON, ITEM_MEMORY_SAVE, "Zapisz", 7, 199, 39, 16},
            {K::PUSH_BUTTON, ITEM_MEMORY_COPY, "Kopiuj", 57, 199, 39, 16},
            {K::PUSH_BUTTON, ITEM_MEMORY_HELP, "Pomoc", 107, 199, 39, 16},
            {K::DEFAULT_BUTTON, ITEM_MEMORY_CLOSE, "Zamknij", 155, 199, 39, 16},
        },
        nullptr,
        help_topics("memory_readout")};
    return t;
}

const DialogTemplate& recording_parameters_template() {
    static const DialogTemplate t{
        "recording_parameters", "Parametry rejestracji", 192, 119, DIALOG_CONTEXT_HELP,
        {
            {K::GROUP_BOX, NO_ID, "Tryb rejestracji", 7, 3, 78, 70},
            {K::RADIO_BUTTON, ITEM_MODE_CONTINUOUS, "ciągła", 14, 19, 66, 10},
            {K::RADIO_BUTTON, ITEM_MODE_BLOCKING, "z blokowaniem", 14, 37, 66, 10},
            {K::RADIO_BUTTON, ITEM_MODE_OFF, "wyłączona", 14, 55, 66, 10},
            {K::TEXT_LEFT, NO_ID, "Aktualny interwał rejestracji wyników pomiaru w pamięci rejestrującej barometru:", 93,
             5, 91, 26},
            {K::EDIT_DIGITS, ITEM_RECORDING_INTERVAL, "????", 116, 41, 36, 14},
            {K::UP_DOWN, ITEM_RECORDING_INTERVAL_SPIN, "", 153, 42, 11, 13},
            {K::TEXT_LEFT, NO_ID, "min.", 153, 43, 17, 9},
            {K::TEXT_CENTER, ITEM_DIALOG_STATUS, "Trwa odczyt parametrów...", 7, 80, 177, 11},
            {K::DEFAULT_BUTTON, ITEM_OK_BUTTON, "O&K", 37, 98, 50, 14},
            {K::PUSH_BUTTON, ITEM_CANCEL_BUTTON, "Anuluj", 104, 98, 50, 14},
        },
        nullptr,
        help_topics("recording_parameters")};
    return t;
}

const DialogTemplate& erase_check_template() {
    // help_topics("erase_check") falls to the final return, so this dialog gets an empty list. It
    // holds only a status line, a progress bar and Cancel.
    static const DialogTemplate t{
        "erase_check", "Kasowanie danych", 220, 66, 0,
        {
            {K::TEXT_CENTER, ITEM_DIALOG_STATUS, "", 7, 7, 206, 18},
            {K::PROGRESS_BAR, ITEM_ERASE_CHECK_PROGRESS, "", 7, 29, 206, 11},
            {K::PUSH_BUTTON, ITEM_CANCEL_BUTTON, "Anuluj", 85, 46, 50, 14},
        },
        nullptr,
        help_topics("erase_check")};
    return t;
}

const DialogTemplate& alarm_settings_template() {
    // Each alarm is a check box with its value fields beside it. help_topics gives a box and its
    // fields one number: the storm box and both storm thresholds get 1400. The hPa values use
    // EDIT, and the minutes field uses EDIT_DIGITS.
    static const DialogTemplate t{
        "alarm_settings", "Alarmy", 180, 142, DIALOG_CONTEXT_HELP,
        {
            {K::CHECK_BOX, ITEM_ALARM_STORM, "&Burza: spadek ciśnienia w ciągu 3 h", 7, 7, 166, 10},
            {K::TEXT_LEFT, NO_ID, "ostrzeżenie od", 19, 22, 70, 10},
            {K::EDIT, ITEM_ALARM_STORM_WARNING, "", 110, 20, 30, 12},
            {K::TEXT_LEFT, NO_ID, "hPa", 143, 22, 20, 10},
            {K::TEXT_LEFT, NO_ID, "alarm krytyczny od", 19, 37, 80, 10},
            {K::EDIT, ITEM_ALARM_STORM_CRITICAL, "", 110, 35, 30, 12},
            {K::TEXT_LEFT, NO_ID, "hPa", 143, 37, 20, 10},
            {K::CHECK_BOX, ITEM_ALARM_RISE, "&Szybki wzrost w 3 h od", 7, 54, 100, 10},
            {K::EDIT, ITEM_ALARM_RISE_TENTHS, "", 110, 52, 30, 12},
            {K::TEXT_LEFT, NO_ID, "hPa", 143, 54, 20, 10},
            {K::CHECK_BOX, ITEM_ALARM_STOPPED, "Brak &danych przez", 7, 71, 100, 10},
            {K::EDIT_DIGITS, ITEM_ALARM_STOPPED_MINUTES, "", 110, 69, 30, 12},
            {K::TEXT_LEFT, NO_ID, "min.", 143, 71, 20, 10},
            {K::CHECK_BOX, ITEM_ALARM_HIGH, "Ciśnienie &powyżej", 7, 88, 100, 10},
            {K::EDIT, ITEM_ALARM_HIGH_TENTHS, "", 110, 86, 30, 12},
            {K::TEXT_LEFT, NO_ID, "hPa", 143, 88, 20, 10},
            {K::CHECK_BOX, ITEM_ALARM_LOW, "Ciśnienie po&niżej", 7, 105, 100, 10},
            {K::EDIT, ITEM_ALARM_LOW_TENTHS, "", 110, 103, 30, 12},
            {K::TEXT_LEFT, NO_ID, "hPa", 143, 105, 20, 10},
            {K::DEFAULT_BUTTON, ITEM_OK_BUTTON, "O&K", 30, 122, 50, 14},
            {K::PUSH_BUTTON, ITEM_CANCEL_BUTTON, "&Anuluj", 100, 122, 50, 14},
        },
        nullptr,
        help_topics("alarm_settings")};
    return t;
}

const std::vector<MenuTemplate>& main_menu_template() {
    // Popups follow in menu-bar order. Each entry is an identifier, a caption with & before its
    // access key, and a third text. Only the two history entries set that third text, to the main
    // window's history label.
    static const std::vector<MenuTemplate> menu{
        {"&VT-310",
         {{MENU_INITIALISE, "&Inicjalizacja przyrządu", ""},
          {MENU_SYNC_CLOCKS, "&Synchronizacja zegarów", ""},
          {MENU_ADD_HISTORY_POINT, "Dodaj pomiar\tIns", "Historia pomiarów"},
          {MENU_DELETE_HISTORY_POINT, "Usuń pomiar\tDel", "Historia pomiarów"},
          {0, "", ""},
          {MENU_EXIT, "Za&kończ", ""}}},
        {"&Pamieć",
         {{MENU_READ_MEMORY, "&Odczyt danych", ""},
          {MENU_ERASE_MEMORY, "&Kasowanie danych", ""},
          {MENU_RECORDING_PARAMETERS, "&Interwał rejestracji w barometrze", ""}}},
        {"&Ustawienia",
         {{MENU_LOG_SETTINGS, "&Rejestracja wyników do pliku", ""},
          {MENU_SERIAL_PORT, "&Port szeregowy", ""},
          {MENU_COLORS, "&Kolory", ""},
          {MENU_ALARMS, "&Alarmy…", ""},
          {0, "", ""},
          {MENU_UNINSTALL, "Od&instaluj program", ""}}},
        // The pressure's history works with or without an instrument, so it has a popup of
        // its own rather than a place in the memory's, which is grayed without one.
        {"&Widok", {{MENU_BAROGRAPH, "&Barograf\tCtrl+B", ""}}},
        {"Pomo&c", {{MENU_HELP_CONTENTS, "&Spis treści", ""}, {0, "", ""}, {MENU_ABOUT, "&O programie", ""}}},
    };
    return menu;
}

// Maps a dialog's name to pairs of control identifier and help number, built anew at each call; a
// name with no branch gets an empty list. Wherever they appear, OK is 1000, Defaults 1010 and
// Cancel 1020.
std::vector<HelpTopic> help_topics(std::string_view dialog_name) {
    // Names are compared exactly and must match the first field of the dialog's template.
    if (dialog_name == "colors")
        return {{ITEM_TEXT_COLOR_BUTTON, 1090}, {ITEM_BACK_COLOR_BUTTON, 1100}, {ITEM_PREVIEW, 1170},
                {ITEM_OK_BUTTON, 1000},         {ITEM_DEFAULTS_BUTTON, 1010},   {ITEM_CANCEL_BUTTON, 1020}};
    // Numbers go by alarm, not by control: 1400 storm, 1410 rise, 1420 no data, 1430 both limits.
    if (dialog_name == "alarm_settings")
        return {{ITEM_ALARM_STORM, 1400},         {ITEM_ALARM_STORM_WARNING, 1400}, {ITEM_ALARM_STORM_CRITICAL, 1400},
                {ITEM_ALARM_RISE, 1410},          {ITEM_ALARM_RISE_TENTHS, 1410},   {ITEM_ALARM_STOPPED, 1420},
                {ITEM_ALARM_STOPPED_MINUTES, 1420}, {ITEM_ALARM_HIGH, 1430},        {ITEM_ALARM_HIGH_TENTHS, 1430},
                {ITEM_ALARM_LOW, 1430},           {ITEM_ALARM_LOW_TENTHS, 1430},    {ITEM_OK_BUTTON, 1000},
                {ITEM_CANCEL_BUTTON, 1020}};
    if (dialog_name == "history_point")
        return {{ITEM_HISTORY_MINUTES, 1320}, {ITEM_OK_BUTTON, 1000}, {ITEM_CANCEL_BUTTON, 1020}};
    // The three interval fields share 1050; the list's order differs from the dialog's and does
    // not matter to the lookup.
    if (dialog_name == "log_settings")
        return {{ITEM_OK_BUTTON, 1000},     {ITEM_DEFAULTS_BUTTON, 1010}, {ITEM_CANCEL_BUTTON, 1020},
                {ITEM_LOG_FILE_CHOICE, 1030}, {ITEM_LOG_FORMAT, 1040},      {ITEM_LOG_HOURS, 1050},
                {ITEM_LOG_MINUTES, 1050},   {ITEM_LOG_SECONDS, 1050},     {ITEM_LOG_FILE_NAME, 1060},
                {ITEM_LOG_SWITCH, 1070}};
    // There is no OK or Cancel entry, since this dialog closes with ITEM_MEMORY_CLOSE (1260). The
    // status line and progress bar get no number.
    if (dialog_name == "memory_readout")
        return {{ITEM_MEMORY_LIST, 1230}, {ITEM_MEMORY_SAVE, 1240}, {ITEM_MEMORY_COPY, 1250},
                {ITEM_MEMORY_CLOSE, 1260}, {ITEM_MEMORY_HELP, 1270}};
    // Each radio button has its own number, 1290 to 1310; the spin control has none.
    if (dialog_name == "recording_parameters")
        return {{ITEM_RECORDING_INTERVAL, 1280}, {ITEM_MODE_CONTINUOUS, 1290}, {ITEM_MODE_BLOCKING, 1300},
                {ITEM_MODE_OFF, 1310},           {ITEM_OK_BUTTON, 1000},       {ITEM_CANCEL_BUTTON, 1020}};
    if (dialog_name == "serial_port")
        return {{ITEM_PORT_LIST, 1080}, {ITEM_OK_BUTTON, 1000}, {ITEM_DEFAULTS_BUTTON, 1010}, {ITEM_CANCEL_BUTTON, 1020}};
    // Reached for "erase_check" and for any name without a branch.
    return {};
}
