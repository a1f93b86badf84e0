// A memory page as the instrument sends it: the "mem" line's fields are checked and its words
// taken as the readout takes them, and the words then decoded into rows and table cells as the
// readout window shows them. The first bytes say where the table starts and how long it is.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "link/command_protocol.h"
#include "memory/memory_table.h"

namespace {
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Taken: 97 fields of a blank and four hexadecimal digits from the first blank on, the words
// as written there, their sum in the last one, and the line end right after it.
void check_taken_page(std::string_view answer, const std::array<std::uint16_t, MEMORY_PAGE_WORDS>& words) {
    const std::size_t first_space = answer.find(' ');
    FUZZ_CHECK(answer.size() == first_space + 5 * (MEMORY_PAGE_WORDS + 1) + 2);
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i <= MEMORY_PAGE_WORDS; ++i) {
        const std::string_view field = answer.substr(first_space + 5 * i, 5);
        FUZZ_CHECK(field[0] == ' ');
        unsigned value = 0;
        for (std::size_t k = 1; k < 5; ++k) {
            FUZZ_CHECK(hex_digit(field[k]) >= 0);
            value = value * 16 + static_cast<unsigned>(hex_digit(field[k]));
        }
        if (i < MEMORY_PAGE_WORDS) {
            FUZZ_CHECK(words[i] == value);
            sum = static_cast<std::uint16_t>(sum + value);
        } else {
            FUZZ_CHECK(sum == value);
        }
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    const int first_position = static_cast<std::int16_t>(data[0] | data[1] << 8);
    const int record_count = static_cast<std::int16_t>(data[2] | data[3] << 8);
    const int current_oldest = static_cast<std::int16_t>(data[4] | data[5] << 8);
    const std::string_view answer(reinterpret_cast<const char*>(data + 6), size - 6);

    int first = first_position;
    std::array<std::uint16_t, MEMORY_PAGE_WORDS> words{};
    std::vector<std::uint8_t> pages;
    if (parse_memory_page(answer, words)) {
        check_taken_page(answer, words);
        // The page's records as rows, the page standing at every place of the memory.
        const std::array<std::uint8_t, PAGE_BYTES> bytes = page_bytes(words);
        pages.reserve(std::size_t{MEMORY_RECORDS} * RECORD_BYTES);
        for (int page = 0; page < MEMORY_RECORDS / PAGE_RECORDS; ++page) pages.insert(pages.end(), bytes.begin(), bytes.end());
    } else {
        // A page whose sum matches can still hold any words: the bytes themselves as records,
        // the memory beyond them unread.
        pages.assign(answer.begin(), answer.end());
        first = first_position % static_cast<int>(1 + pages.size() / RECORD_BYTES);
    }
    SystemTime now{};
    now.year = 2026;
    now.month = static_cast<std::uint16_t>(1 + data[0] % 12);
    now.day = static_cast<std::uint16_t>(1 + data[1] % 28);
    const std::vector<MemoryRow> rows = build_record_table(pages, first, record_count, current_oldest, now);
    FUZZ_CHECK(rows.size() == static_cast<std::size_t>(std::clamp(record_count, 0, MEMORY_RECORDS)));
    // The cells of a few rows: formatting through the locale is what takes the time here.
    for (std::size_t i = 0; i < rows.size() && i < 8; ++i) {
        const std::size_t row = i * 37 % rows.size();
        for (int column = 0; column < MEMORY_COLUMNS; ++column) FUZZ_CHECK(!memory_cell_text(rows[row], row, column).empty());
    }
    return 0;
}
