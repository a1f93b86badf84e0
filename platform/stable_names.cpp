/*
 * Maps between a folder of symbolic links and the devices they lead to, and shortens link names
 * into readable model names. list_stable_names reads the folder once, resolving each plain entry
 * with realpath and sorting by name. stable_name_of resolves its own argument and searches that
 * list, so both sides are compared as resolved paths. The folder is looked up again on every call.
 */
#include "platform/stable_names.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/program_places.h"

namespace {
// Deleter that lets unique_ptr close the directory stream on every return path.
struct CloseDir {
    void operator()(DIR* dir) const { closedir(dir); }
};

// Keeps folder + "/" + name from leaving the folder.
bool plain_entry_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Cuts a trailing "-<word><digits>" such as "-if00" or "-port0".
void drop_numbered_suffix(std::string& text, const std::string& word) {
    const std::size_t dash = text.rfind('-');
    if (dash == std::string::npos) return;
    const std::string tail = text.substr(dash + 1);
    // The tail must be longer than the word and start with it, so "-port" alone is kept.
    if (tail.size() <= word.size() || tail.compare(0, word.size(), word) != 0) return;
    if (!std::all_of(tail.begin() + static_cast<std::ptrdiff_t>(word.size()), tail.end(),
                     [](char c) { return c >= '0' && c <= '9'; }))
        return;
    text.erase(dash);
}
}  // namespace

std::string resolved_device(const std::string& path) {
    // realpath with a null buffer allocates its result, which std::free releases; a failure gives
    // an empty string.
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

std::string stable_names_folder() {
    if (const char* folder = program_variable(program_places().stable_names_variable)) return folder;
    return "/dev/serial/by-id";
}

std::vector<StableName> list_stable_names(const std::string& folder) {
    std::vector<StableName> names;
    std::unique_ptr<DIR, CloseDir> dir(opendir(folder.c_str()));
    if (!dir) return names;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (!plain_entry_name(name)) continue;
        std::string device = resolved_device(folder + "/" + name);
        if (!device.empty()) names.push_back({name, std::move(device)});
    }
    // readdir gives no fixed order; sorting makes the list and the first match below repeatable.
    std::sort(names.begin(), names.end(), [](const StableName& a, const StableName& b) { return a.name < b.name; });
    return names;
}

std::string stable_name_of(const std::string& device, const std::string& folder) {
    const std::string target = resolved_device(device);
    if (target.empty()) return {};
    // When several entries lead to one device, the first by name wins.
    for (const StableName& entry : list_stable_names(folder))
        if (entry.device == target) return entry.name;
    return {};
}

std::string device_of_stable_name(const std::string& name, const std::string& folder) {
    if (!plain_entry_name(name)) return {};
    return resolved_device(folder + "/" + name);
}

std::string stable_name_model(const std::string& name) {
    std::string model = name;
    for (const char* bus : {"usb-", "pci-", "platform-"})
        if (model.rfind(bus, 0) == 0) {
            model.erase(0, std::char_traits<char>::length(bus));
            break;
        }
    // "port" goes first because it ends the name: "FTDI_X-if00-port0" becomes "FTDI_X-if00", then
    // "FTDI_X".
    drop_numbered_suffix(model, "port");
    drop_numbered_suffix(model, "if");
    std::replace(model.begin(), model.end(), '_', ' ');
    // udev pads a short model with underscores; they would end the text in spaces.
    while (!model.empty() && model.back() == ' ') model.pop_back();
    // A name that was all prefix and padding is given back whole.
    return model.empty() ? name : model;
}
