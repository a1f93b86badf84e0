/*
 * Works out, on a detached thread, which of an instrument's memory minutes the running archive's
 * file lacks, and holds the answer for the window that asked. Each lookup fixes its read when it
 * is built, taking the installed one or else minutes_lacking_in_archive. The thread writes its
 * result into a Shared block that both the owner and the thread keep alive, then posts the done
 * message. Once the owner's destructor marks the block left, the thread stores and posts nothing.
 * Also builds the texts of the erase question and of a refused erase.
 */
#include "memory/erase_check.h"

#include <mutex>
#include <thread>

#include "archive/archive_reader.h"
#include "archive/archive_writer.h"

namespace {
std::mutex read_mutex;
ArchiveLookupRead installed_read;

// Copied under the lock, so a later install_archive_lookup_read changes only lookups started after
// it.
ArchiveLookupRead current_read() {
    std::lock_guard lock(read_mutex);
    return installed_read ? installed_read : ArchiveLookupRead(minutes_lacking_in_archive);
}
}  // namespace

std::optional<std::set<std::int64_t>> minutes_lacking_in_archive(std::uint32_t serial,
                                                                 const std::set<std::int64_t>& minutes) {
    // Needed before the range below, which dereferences the first and last minutes.
    if (minutes.empty()) return std::set<std::int64_t>{};
    const std::string path = running_archive_path();
    if (path.empty()) return std::nullopt;
    const auto reader = open_archive_reader(path);
    if (!reader) return std::nullopt;
    std::set<std::int64_t> lacking = minutes;
    // Reads a single range from the smallest minute to one past the largest. For {100, 105} that
    // is 100 up to 106, so minute 105 is included.
    for (const MinuteRow& row : reader->rows(serial, *minutes.begin(), *minutes.rbegin() + 1)) lacking.erase(row.minute);
    // A reader that reports a problem gives no answer rather than a partial set.
    if (!reader->problem().empty()) return std::nullopt;
    return lacking;
}

ArchiveLookupRead install_archive_lookup_read(ArchiveLookupRead read) {
    std::lock_guard lock(read_mutex);
    std::swap(installed_read, read);
    return read;
}

struct ArchiveLookup::Shared {
    std::mutex mutex;
    bool left = false;  // the owner is gone: post nothing
    bool done = false;
    std::optional<std::set<std::int64_t>> lacking;
};

ArchiveLookup::ArchiveLookup(std::uint32_t serial, std::set<std::int64_t> minutes, WindowHandle window,
                             std::uint32_t done_message)
    : shared_(std::make_shared<Shared>()) {
    // The thread owns copies of everything it uses, so the constructor returns at once and nothing
    // ever waits for the disk.
    std::thread([shared = shared_, read = current_read(), serial, minutes = std::move(minutes), window, done_message] {
        std::optional<std::set<std::int64_t>> lacking = read(serial, minutes);
        std::lock_guard lock(shared->mutex);
        // Checked under the mutex the destructor sets left under, so no post follows the owner's
        // end.
        if (shared->left) return;
        shared->lacking = std::move(lacking);
        shared->done = true;
        // Under the lock: the owner, once it has left, is never posted to.
        windows().post_message(window, {done_message, 0, 0, {}});
    }).detach();
}

ArchiveLookup::~ArchiveLookup() {
    std::lock_guard lock(shared_->mutex);
    shared_->left = true;
}

bool ArchiveLookup::done() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->done;
}

std::optional<std::set<std::int64_t>> ArchiveLookup::lacking() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->lacking;
}

std::string erase_question_text(std::uint32_t serial) {
    return "Czy na pewno chcesz skasować zawartość pamięci rejestrującej?\nPrzyrząd nr " + std::to_string(serial) + ".";
}

std::string erase_refused_text(std::uint32_t confirmed, std::uint32_t on_line) {
    return "Pamięć nie została skasowana: do portu jest teraz dołączony przyrząd nr " + std::to_string(on_line) +
           ", a sprawdzony i potwierdzony był przyrząd nr " + std::to_string(confirmed) + ".";
}
