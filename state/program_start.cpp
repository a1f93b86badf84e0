#include "state/program_start.h"

#include <cstdio>

#include "platform/heap_policy.h"
#include "platform/program_places.h"
#include "platform/system_texts.h"

namespace {
std::string& program_name() {
    static std::string name = "vt310";
    return name;
}
}  // namespace

void start_program(const std::string& name) {
    program_name() = name;
    // The barograph and the archive's answers replace buffers of megabytes at every change of
    // span, in programs that run for days.
    keep_large_blocks_mapped();
    // Every program of the family finds the same places: the settings the desktop program
    // stores are the ones the logger reads, and the tools find the same port links.
    set_program_places(ProgramPlaces{
        .folder = "vt310",
        .settings_variable = "VT310_REGISTRY",
        .ports_variable = "VT310_PORTS",
        .stable_names_variable = "VT310_SERIAL_BY_ID",
        .instance_marker = "VT310Test",
        .sockets_variable = "VT310_DDE_DIR",
        .sockets_folder = "vt310-dde",
    });
    // The words of the dialogs the window layer draws itself, in the program's language.
    set_system_texts(SystemTexts{
        .yes = "&Tak",
        .no = "&Nie",
        .cancel = "&Anuluj",
        .ok = "OK",
        .help = "Pomoc",
        .help_of = "Pomoc: %1",
        .topic = "Temat %1",
        .help_file_missing = "Nie można otworzyć pliku pomocy:\n%1",
        .help_file_empty = "Plik pomocy nie zawiera żadnego tematu:\n%1",
        .help_topic_missing = "Brak tematu pomocy nr %1 w pliku pomocy.",
    });
}

const std::string& running_program() { return program_name(); }

void report_problem(std::string_view text) {
    std::string line = running_program() + ": ";
    line += text;
    if (line.back() != '\n') line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}
