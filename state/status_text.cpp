/*
 * Maps a status word to one status-line text by scanning a priority table for its first set bit,
 * and maps such a text back to that entry's bit. One table serves both directions, so
 * status_of_text returns exactly the bits of the entry whose text matches.
 */
#include "state/status_text.h"

#include "state/app_state.h"

namespace {
struct StatusLine {
    std::uint32_t bits;
    const char* text;
};
// Most important first: only the first condition present is shown.
constexpr StatusLine STATUS_LINES[] = {
    {STATUS_WAITING, "Oczekiwanie na wynik pomiaru..."},
    {STATUS_NO_LINK, "Brak łączności z przyrządem"},
    {STATUS_CALIBRATION_ERROR, "Błąd kalibracji"},
    {STATUS_SENSOR0_ERROR, "Błąd czujnika nr 0"},
    {STATUS_SENSOR1_ERROR, "Błąd czujnika nr 1"},
    {STATUS_SENSOR2_ERROR, "Błąd czujnika nr 2"},
    {STATUS_NO_MEMORY, "Brak pamięci rejestrującej"},
    {STATUS_RTC_NOT_SET, "Zegar czasu rzeczywistego nieustawiony"},
    {STATUS_OVER_RANGE, "Przekroczenie zakresu pomiaru"},
};
constexpr const char* NO_CONDITION = "Pomiar --> OK";

// With STATUS_NO_LINK | STATUS_OVER_RANGE the no-link entry is found first. A word with only
// STATUS_NO_RTC matches no entry, so status_text gives NO_CONDITION.
const StatusLine* first_condition(std::uint32_t status) {
    for (const StatusLine& line : STATUS_LINES)
        if (status & line.bits) return &line;
    return nullptr;
}
}  // namespace

std::string status_text(std::uint32_t status) {
    const StatusLine* line = first_condition(status);
    return line ? line->text : NO_CONDITION;
}

bool status_names_a_fault(std::uint32_t status) {
    const StatusLine* line = first_condition(status);
    // A word holding both the wait and a fault gives false, because the wait is first in the
    // table.
    return line && line->bits != STATUS_WAITING;
}

std::optional<std::uint32_t> status_of_text(std::string_view text) {
    if (text == NO_CONDITION) return 0;
    for (const StatusLine& line : STATUS_LINES)
        if (text == line.text) return line.bits;
    return std::nullopt;
}
