#pragma once
// Figures a bench reads of a process (its own by default): a field of /proc/PID/status
// (VmRSS:, VmHWM:) or of /proc/PID/smaps_rollup (Pss:, Private_Dirty:) in kB, the resident
// pages of the libraries whose path holds a name, and the median of repeated timings.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

inline long proc_field_kb(const std::string& file, const char* field) {
    std::ifstream status(file);
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

inline std::string proc_file(long pid, const char* name) {
    return "/proc/" + (pid > 0 ? std::to_string(pid) : std::string("self")) + "/" + name;
}

inline long status_kb(const char* field, long pid = 0) { return proc_field_kb(proc_file(pid, "status"), field); }
inline long rollup_kb(const char* field, long pid = 0) { return proc_field_kb(proc_file(pid, "smaps_rollup"), field); }

// Resident kB of the mappings whose file path contains `name` ("libicu").
inline long mapped_kb(const char* name, long pid = 0) {
    std::ifstream smaps(proc_file(pid, "smaps"));
    std::string line;
    bool counted = false;
    long kb = 0;
    while (std::getline(smaps, line)) {
        // A mapping's line begins with its address range; a field's with its name and a colon.
        const std::string first = line.substr(0, line.find(' '));
        if (!first.empty() && first.find('-') != std::string::npos && first.back() != ':')
            counted = line.find(name) != std::string::npos;
        else if (counted && first == "Rss:")
            kb += std::atol(line.c_str() + 4);
    }
    return kb;
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
