// The publishing service's record item as a reader gets it: any bytes a server (ours, an
// older one, or anyone's listening under the service's name) may send. Taken or refused,
// a record taken is one this program could have made: it reads back as itself. The same
// bytes as the reading's text, which a reader falls back on with an older program: no
// reading only for the service's own mark of none.
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "state/app_state.h"
#include "state/published_reader.h"
#include "state/published_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto tenths = tenths_of_published_text(text); tenths && *tenths == NO_VALUE)
        FUZZ_CHECK(text == "?????" || text == "????? hPa");
    const auto record = parse_published_record(text);
    if (!record) return 0;
    FUZZ_CHECK(published_record_text(*record) == text);
    return 0;
}
