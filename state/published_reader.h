#pragma once
// The one reader of the publishing service, for the programs that run beside the one that
// polls (the barograph, the MQTT bridge, vt310-dde): it finds the service, follows one
// instrument's topic and gives each cycle's reading as a PublishedRecord. It asks for the
// record item (DDE_ITEM_RECORD); a service that does not offer it, a program from before it,
// is read from its texts instead: "Pomiar" in whatever locale that program runs, and "Status"
// turned back into the status word it stands for. Names are compared without regard to case,
// as the service compares them. Nothing here waits on the service beyond the time-out given.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/dde_client.h"
#include "state/app_state.h"
#include "state/published_record.h"

// A value as a client receives it (CF_TEXT: Windows-1250 up to its NUL) in UTF-8.
std::string published_text(std::string_view data);

// The serial number of a topic "Ciśnienie#<signed decimal>" (the prefix in any case), or none.
std::optional<std::uint32_t> serial_of_published_topic(std::string_view topic);

// The reading of a "Wynik" or "Pomiar" text (UTF-8) made under any locale: its tenths, NO_VALUE
// for "?????"; none for a text the service does not make ("1013": the service always writes
// the tenths after the locale's separator).
std::optional<std::int32_t> tenths_of_published_text(std::string_view text);

struct PublishedReading {
    PublishedRecord record;
    std::string display;  // "Pomiar" in UTF-8: the reading as the program's window shows it
};

class PublishedReader {
public:
    // Follows the instrument `serial`, or the first the service offers, in the service folder.
    explicit PublishedReader(std::string folder, std::optional<std::uint32_t> serial = std::nullopt,
                             std::chrono::milliseconds timeout = std::chrono::seconds(2));

    // Looks for the service once and follows the first topic it offers for the instrument
    // wanted; true when it follows one. The topic's current reading comes at once to read().
    bool search();
    bool following() const { return client_.connected(); }
    // Readable when something has come; -1 while not following.
    int descriptor() const { return client_.descriptor(); }
    std::uint32_t serial() const { return serial_; }
    const std::string& service() const { return service_; }
    const std::string& topic() const { return topic_; }
    // Whether the service is read from its texts: it offers no record item.
    bool reads_texts() const { return reads_texts_; }

    // The readings that have come, in order, appended to `readings` without waiting. False
    // once the conversation has ended (the program closed or lost its instrument): the reader
    // no longer follows, and search() looks again.
    bool read(std::vector<PublishedReading>& readings);
    void stop();

private:
    bool follow(const DdeServicePair& pair, std::uint32_t serial);

    std::string folder_;
    std::optional<std::uint32_t> wanted_;
    std::chrono::milliseconds timeout_;
    DdeClient client_;
    std::uint32_t serial_ = 0;
    std::string service_;
    std::string topic_;
    bool reads_texts_ = false;
    std::string display_;
    // From the texts: the newest pressure and status word (kept while the line shows a note).
    std::int32_t tenths_ = NO_VALUE;
    std::uint32_t status_ = STATUS_WAITING;
};
