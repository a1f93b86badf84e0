/*
 * Carries out each instrument command as one exchange: write the line, read bytes up to the line
 * feed, then check the whole answer against its form before any number is stored. ask_number
 * covers answers with a single number. set_echoed adds the check that a setting came back
 * unchanged. The readers narrow the 64-bit scan result to their field's width. Memory pages skip
 * the scanner and check their fixed five-character fields against a 16-bit sum.
 */
#include "link/command_protocol.h"

#include <cstdio>

#include "link/answer_scan.h"
#include "platform/codepage.h"

// Returns answer.size() - 1, the line feed's index; for example "err:3\r\n" gives 6. Any read
// result other than a byte, or max_length bytes without a line feed, gives -1 and leaves the
// partial answer in `answer`.
int exchange(SerialPort& port, std::string_view command, std::string& answer, std::size_t max_length) {
    answer.clear();
    if (!port.write_all(command)) return -1;
    while (answer.size() < max_length) {
        char byte;
        if (port.read_byte(byte) != SerialPort::ReadResult::BYTE) return -1;
        answer.push_back(byte);
        if (byte == '\n') return static_cast<int>(answer.size() - 1);
    }
    return -1;
}

namespace {
// One command whose answer carries a single number of the given form.
bool ask_number(SerialPort& port, std::string_view command, std::string_view pattern, std::size_t max_length,
                std::int64_t& value) {
    std::string answer;
    if (exchange(port, command, answer, max_length) < 0) return false;
    std::int64_t field[1];
    // scan_whole_answer also demands that every conversion is made and that exactly "\r\n"
    // follows, so "prs:12x\r\n" fails.
    if (!scan_whole_answer(answer, pattern, field)) return false;
    value = field[0];
    return true;
}

// A setting command whose answer must echo `value`, compared as 16-bit words.
bool set_echoed(SerialPort& port, std::string_view command, std::uint16_t value, std::string_view pattern) {
    std::int64_t echo = 0;
    // The echo is cut to 16 bits before the compare, so a %hx echo of "1E" matches a value of 30.
    return ask_number(port, command, pattern, ANSWER_SHORT, echo) && static_cast<std::uint16_t>(echo) == value;
}

std::string command_with(const char* name, std::uint16_t value) {
    // For example "ime" and 30 give "ime 30\r\n": the value is sent in decimal, even where its
    // echo is scanned as hex.
    return std::string(name) + " " + std::to_string(value) + "\r\n";
}
}  // namespace

bool read_status(SerialPort& port, std::uint32_t& status) {
    std::int64_t value;
    if (!ask_number(port, "err\r\n", "err:%x\r\n", ANSWER_SHORT, value)) return false;
    // The instrument has eight status bits; anything above them is a spoiled answer, and
    // would pass for the program's own waiting and no-link states.
    if (value > 0xFF) return false;
    // For example "err:1A\r\n" gives 26; the value is never negative, because %x takes no minus
    // sign.
    status = static_cast<std::uint32_t>(value);
    return true;
}

bool read_pressure(SerialPort& port, std::int32_t& tenths) {
    std::int64_t value;
    if (!ask_number(port, "prs\r\n", "prs:%ld\r\n", ANSWER_SHORT, value)) return false;
    // %ld is held to the signed 32-bit range, so the narrowing keeps the value: "prs:-15\r\n"
    // gives -15.
    tenths = static_cast<std::int32_t>(value);
    return true;
}

bool read_clock(SerialPort& port, SystemTime& time) {
    std::string answer;
    if (exchange(port, "tim\r\n", answer, ANSWER_CLOCK) < 0) return false;
    std::int64_t f[5];
    if (!scan_whole_answer(answer, "tim:%hd:%hd:%hd:%hd:%hd\r\n", f)) return false;
    // The instrument's words are kept as it gave them; a nonsense date fails the clock test later.
    time.day = static_cast<std::uint16_t>(f[0]);
    time.month = static_cast<std::uint16_t>(f[1]);
    time.hour = static_cast<std::uint16_t>(f[2]);
    time.minute = static_cast<std::uint16_t>(f[3]);
    time.second = static_cast<std::uint16_t>(f[4]);
    return true;
}

bool read_history_point(SerialPort& port, int minutes, std::uint32_t& tenths) {
    char command[24];
    // 24 bytes hold "his ", any int and the line end.
    std::snprintf(command, sizeof command, "his %d\r\n", minutes);
    std::int64_t value;
    if (!ask_number(port, command, "his:%lu\r\n", ANSWER_SHORT, value)) return false;
    tenths = static_cast<std::uint32_t>(value);
    return true;
}

bool read_serial_word(SerialPort& port, int which, std::uint16_t& word) {
    std::int64_t value;
    // The pattern has no line end, yet scan_whole_answer still requires exactly "\r\n" after the
    // digits. %hd accepts -32768..65535, and the cast below turns -1 into 0xFFFF.
    if (!ask_number(port, which == 0 ? "erd 0\r\n" : "erd 1\r\n", "erd:%hd", ANSWER_IDENTIFICATION, value))
        return false;
    word = static_cast<std::uint16_t>(value);
    return true;
}

bool read_identification(SerialPort& port, std::string& answer) {
    // The minimum length rejects short answers before identification_text cuts characters off both
    // ends.
    return exchange(port, "id\r\n", answer, ANSWER_IDENTIFICATION) >= 0 &&
           answer.size() >= IDENTIFICATION_MIN_LENGTH;
}

bool read_serial_number(SerialPort& port, std::uint32_t& serial_number) {
    std::uint16_t high = 0, low = 0;
    if (!read_serial_word(port, 0, high) || !read_serial_word(port, 1, low)) return false;
    // For example high 0x0001 and low 0x0002 give 0x00010002 (65538); if either read fails,
    // serial_number is left untouched.
    serial_number = static_cast<std::uint32_t>(high) << 16 | low;
    return true;
}

std::string identification_text(const std::string& answer) {
    // Drops the three characters of "id:" at the front and three at the end; the minimum length
    // read_identification requires keeps this cut inside the answer.
    return windows1250_to_utf8(answer.substr(3, answer.size() - 6));
}

bool parse_memory_page(std::string_view answer, std::array<std::uint16_t, MEMORY_PAGE_WORDS>& words) {
    const std::size_t first_space = answer.find(' ');
    constexpr std::size_t FIELDS = MEMORY_PAGE_WORDS + 1;
    // Each field is a space and four hex digits, so the page words plus the check word need 5 *
    // FIELDS characters from the first space.
    if (first_space == std::string_view::npos || answer.size() < first_space + 5 * FIELDS) return false;
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < FIELDS; ++i) {
        const std::string_view field = answer.substr(first_space + 5 * i, 5);
        std::uint32_t value = 0;
        if (field[0] != ' ') return false;
        for (std::size_t k = 1; k < 5; ++k) {
            const char c = field[k];
            const int digit = c >= '0' && c <= '9' ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) return false;
            value = value * 16 + static_cast<std::uint32_t>(digit);
        }
        if (i < MEMORY_PAGE_WORDS) {
            words[i] = static_cast<std::uint16_t>(value);
            // The sum wraps at 16 bits: 0xFFFF plus 0x0002 gives 0x0001, which is what the check
            // word must then equal.
            sum = static_cast<std::uint16_t>(sum + value);
        } else if (value != sum) {
            return false;
        }
    }
    // Nothing but CR LF may follow the check word.
    return answer.substr(first_space + 5 * FIELDS) == "\r\n";
}

bool read_memory_page(SerialPort& port, int page, std::array<std::uint16_t, MEMORY_PAGE_WORDS>& words) {
    char command[24];
    // The page goes out as a 16-bit signed decimal, the same form as the %hd echo it is compared
    // with.
    std::snprintf(command, sizeof command, "mem %hd\r\n", static_cast<short>(page));
    std::string answer;
    if (exchange(port, command, answer, ANSWER_MEMORY_PAGE) < 0) return false;
    std::int64_t echo[1];
    // scan_answer converts only the echo, because the page's fields follow it on the same line.
    if (scan_answer(answer, "mem:%hd", echo) != 1 || static_cast<std::uint16_t>(echo[0]) != static_cast<std::uint16_t>(page))
        return false;
    // The echo is digits only, the page's fields start right behind it.
    if (answer.find_first_not_of("0123456789", 4) != answer.find(' ')) return false;
    return parse_memory_page(answer, words);
}

bool read_recording_interval(SerialPort& port, std::uint16_t& minutes) {
    std::int64_t value;
    // The ime, sts and xme answers carry hex words.
    if (!ask_number(port, "ime\r\n", "ime:%hx\r\n", ANSWER_SHORT, value)) return false;
    minutes = static_cast<std::uint16_t>(value);
    return true;
}

bool write_recording_interval(SerialPort& port, std::uint16_t minutes) {
    return set_echoed(port, command_with("ime", minutes), minutes, "ime:%hx\r\n");
}

bool read_recording_state(SerialPort& port, std::uint16_t& state) {
    std::int64_t value;
    if (!ask_number(port, "sts\r\n", "sts:%hx\r\n", ANSWER_SHORT, value)) return false;
    state = static_cast<std::uint16_t>(value);
    return true;
}

bool write_recording_mode(SerialPort& port, std::uint16_t mode) {
    return set_echoed(port, command_with("sts", mode), mode, "sts:%hx\r\n");
}

bool read_write_position(SerialPort& port, std::uint16_t& position) {
    std::int64_t value;
    if (!ask_number(port, "xme\r\n", "xme:%hx\r\n", ANSWER_SHORT, value)) return false;
    position = static_cast<std::uint16_t>(value);
    return true;
}

bool erase_memory(SerialPort& port) {
    std::string answer;
    // Only this exact answer counts; no number is scanned.
    return exchange(port, "xme 2750\r\n", answer, ANSWER_SHORT) >= 0 && answer == "xme:done\r\n";
}

bool set_clock_register(SerialPort& port, std::uint16_t reg, std::uint16_t value) {
    // For example register 1 and value 45 send "rtc 1 45\r\n"; the echo is scanned as unsigned
    // decimal.
    return set_echoed(port, "rtc " + std::to_string(reg) + " " + std::to_string(value) + "\r\n", value, "rtc:%hu\r\n");
}

// Only the write's success is reported; no answer is awaited.
bool send_restart(SerialPort& port) { return port.write_all("rst\r\n"); }
