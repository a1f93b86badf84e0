#pragma once
// Figures a bench reads of a process (its own by default): a field of /proc/PID/status
// (VmRSS:, VmHWM:) or of /proc/PID/smaps_rollup (Pss:, Private_Dirty:) in kB, its private
// memory, the resident pages of the libraries whose path holds a name, and the median of
// repeated timings. The /proc files vanish when the process ends: read them while it runs.
#include <algorithm>
#include <cstdio>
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

// The process's private memory (its unique set) in kB: the resident pages no other process
// maps, clean or written. It is what the process alone holds of the machine; the rest of its
// resident set are pages it shares, mostly of library files. -1 when the process is gone.
inline long private_kb(long pid = 0) {
    std::ifstream rollup(proc_file(pid, "smaps_rollup"));
    std::string line;
    long kb = -1;
    while (std::getline(rollup, line))
        for (const char* field : {"Private_Clean:", "Private_Dirty:"})
            if (line.rfind(field, 0) == 0) kb = std::max(kb, 0L) + std::atol(line.c_str() + std::strlen(field));
    return kb;
}

// A process's resident set and private memory in kB, read together while it runs (in its
// steady state, before it is told to stop), printed later beside the other figures as
// "NAME: resident 5.10 MB, private (USS) 1.20 MB, of it written 0.90 MB". The private memory
// moves with the rest of the machine: a library's page is private while no other process maps
// it. The written part (Private_Dirty) does not, and is the steadier ground for a goal.
struct ResidentAndPrivate {
    long resident_kb = -1;
    long private_kb = -1;
    long written_kb = -1;
};

inline ResidentAndPrivate resident_and_private(long pid = 0) {
    return {rollup_kb("Rss:", pid), private_kb(pid), rollup_kb("Private_Dirty:", pid)};
}

inline void print_resident_and_private(const char* name, ResidentAndPrivate memory) {
    if (memory.resident_kb < 0 || memory.private_kb < 0 || memory.written_kb < 0)
        std::printf("%s: resident and private memory not read: the process had ended\n", name);
    else
        std::printf("%s: resident %.2f MB, private (USS) %.2f MB, of it written %.2f MB\n", name,
                    memory.resident_kb / 1024.0, memory.private_kb / 1024.0, memory.written_kb / 1024.0);
}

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
