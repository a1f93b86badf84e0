// The instrument's command set: one ASCII line in, one answer out.

#include <algorithm>
#include <charconv>
#include <vector>

#include "tools/vt310-sim/instrument.h"

namespace sim::detail {
namespace {

// Splits on spaces only: runs of spaces give no empty words, and tabs stay inside a word, so "mem
// 12" gives {"mem", "12"}.
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        if (line[at] == ' ') {
            ++at;
            continue;
        }
        // On the last word find returns npos, which min turns into the line's end.
        const std::size_t end = std::min(line.find(' ', at), line.size());
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

// Decimal only, the whole word; anything else becomes -1, refused by every range check.
std::int64_t parse_number(std::string_view word) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // "+5", "0x10" and "12a" all give -1; "-3" parses as -3 and is left to the range checks.
    if (error != std::errc{} || end != word.data() + word.size() || word.empty()) return -1;
    return value;
}

// 24 characters hold any int64 in decimal, sign included (at most 20).
void append_decimal(std::string& out, std::int64_t value) {
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

// Lower-case and without leading zeros, e.g. 255 gives "ff".
void append_hex(std::string& out, std::uint32_t value) {
    char text[12];
    const auto result = std::to_chars(text, text + sizeof text, value, 16);
    out.append(text, result.ptr);
}

// One field of a page: a space and four upper-case hex digits.
void append_page_word(std::string& out, std::uint16_t word) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    out += ' ';
    // Shifts of 12, 8, 4 and 0 print the digits from the highest down: 0x0A3F gives " 0A3F".
    for (int shift = 12; shift >= 0; shift -= 4) out += DIGITS[(word >> shift) & 0xF];
}

// Builds "mem:" and the page number; for a page that exists it adds PAGE_WORDS words and then
// their sum as a final word.
std::string memory_page(const InstrumentState& state, std::int64_t page, Twists twists) {
    std::string out = "mem:";
    const bool valid = page >= 0 && page < MEMORY_PAGES;
    // An invalid page number answers as page -1; flipping bit 0 keeps a wrong echo a valid page.
    const std::int64_t echoed = valid ? page : -1;
    // Under wrong_echo page 6 echoes as 7 and an invalid page as -2.
    append_decimal(out, twists.wrong_echo ? (echoed ^ 1) : echoed);
    if (valid) {
        std::uint32_t sum = 0;
        for (int i = 0; i < PAGE_WORDS; ++i) {
            const std::uint16_t word = state.memory[static_cast<std::size_t>(page * PAGE_WORDS + i)];
            // Summed in 32 bits and cut to the low 16 bits at the end, so the check word is the
            // sum modulo 65536.
            sum += word;
            append_page_word(out, word);
        }
        // One more than the true sum, so the check word never matches the data.
        if (twists.bad_page_check) ++sum;
        append_page_word(out, static_cast<std::uint16_t>(sum & 0xFFFF));
    }
    return out;
}

}  // namespace

// A plain command (err, prs, tim, id, rst) is recognised only with no arguments, so "err 1" leaves
// the command at its default. his (1..HISTORY_MINUTES) and erd (0 or 1) are range-checked here;
// mem, ime, sts, xme and rtc take any number, which is judged when the command is answered.
Command parse_command(std::string_view line) {
    const std::vector<std::string_view> words = split_words(line);
    Command command;
    if (words.empty()) return command;
    const std::string_view name = words[0];
    const std::size_t args = words.size() - 1;
    // Index 0 is the first word after the command name.
    auto arg = [&](std::size_t i) { return parse_number(words[i + 1]); };
    struct Plain { std::string_view name; CommandKind kind; };
    static constexpr Plain plain[] = {{"err", CommandKind::ERR}, {"prs", CommandKind::PRS}, {"tim", CommandKind::TIM},
                                      {"id", CommandKind::ID}, {"rst", CommandKind::RST}};
    for (const Plain& p : plain)
        if (name == p.name) {
            if (args == 0) command.kind = p.kind;
            return command;
        }
    if (name == "his" && args == 1) {
        command.a = arg(0);
        if (command.a >= 1 && command.a <= HISTORY_MINUTES) command.kind = CommandKind::HIS;
    } else if (name == "erd" && args == 1) {
        command.a = arg(0);
        if (command.a == 0 || command.a == 1) command.kind = CommandKind::ERD;
    } else if (name == "mem" && args == 1) {
        // Set whatever the number is; an invalid page is answered by memory_page as page -1.
        command.kind = CommandKind::MEM;
        command.a = arg(0);
    } else if ((name == "ime" || name == "sts" || name == "xme") && args <= 1) {
        const bool set = args == 1;
        if (name == "ime") command.kind = set ? CommandKind::IME_SET : CommandKind::IME_GET;
        else if (name == "sts") command.kind = set ? CommandKind::STS_SET : CommandKind::STS_GET;
        else command.kind = set ? CommandKind::XME_ERASE : CommandKind::XME_GET;
        if (set) command.a = arg(0);
    } else if (name == "rtc" && args == 2) {
        command.kind = CommandKind::RTC;
        command.a = arg(0);
        command.b = arg(1);
    }
    return command;
}

// The same four kinds whose echoed numbers answer_command alters under the wrong_echo twist.
bool echoes_number(const Command& command) {
    switch (command.kind) {
        case CommandKind::MEM:
        case CommandKind::IME_SET:
        case CommandKind::STS_SET:
        case CommandKind::RTC: return true;
        default: return false;
    }
}

// The only MEM commands whose answers include data words.
bool is_page_read(const Command& command) {
    return command.kind == CommandKind::MEM && command.a >= 0 && command.a < MEMORY_PAGES;
}

// Brings the recording up to the current instrument time before answering. Every answer ends in
// CRLF, except rst, which answers nothing.
std::string answer_command(InstrumentState& state, const Command& command, std::int64_t local_now, Twists twists) {
    const std::int64_t now = instrument_seconds(state, local_now);
    // Done first so that the answers to mem, xme and sts already reflect every record that has
    // fallen due by now.
    record_until(state, now);
    const std::int64_t flip = twists.wrong_echo ? 1 : 0;
    std::string out;
    switch (command.kind) {
        case CommandKind::ERR:
            out = "err:";
            append_hex(out, state.status);
            break;
        case CommandKind::PRS:
            out = "prs:";
            append_decimal(out, pressure_at(state, now));
            break;
        case CommandKind::TIM: {
            const Simulator::Clock c = clock_fields(now);
            out = "tim:";
            for (int field : {c.day, c.month, c.hour, c.minute, c.second}) {
                if (out.size() > 4) out += ':';
                append_decimal(out, field);
            }
            break;
        }
        case CommandKind::HIS: {
            const int minutes = static_cast<int>(command.a);
            std::uint32_t value = 0;
            if (const auto set = state.history.find(minutes); set != state.history.end()) {
                value = set->second;
            } else {
                const std::int32_t then = pressure_at(state, now - 60 * std::int64_t{minutes});
                // A pressure of zero or below is answered as 0.
                value = then > 0 ? static_cast<std::uint32_t>(then) : 0;
            }
            out = "his:";
            append_decimal(out, value);
            break;
        }
        case CommandKind::ERD: {
            // erd 0 gives the high half and erd 1 the low half, each printed as signed 16 bits:
            // serial 12345678 = 0x00BC614E answers 188 and 24910, and a half of 0x8000 or more
            // prints negative.
            const std::uint16_t word = static_cast<std::uint16_t>(command.a == 0 ? state.serial_number >> 16
                                                                                 : state.serial_number & 0xFFFF);
            out = "erd:";
            append_decimal(out, static_cast<std::int16_t>(word));
            break;
        }
        case CommandKind::ID:
            // The identification is followed by one space before the CRLF.
            out = "id:" + state.identification + " ";
            break;
        case CommandKind::MEM:
            out = memory_page(state, command.a, twists);
            break;
        case CommandKind::IME_SET:
            set_recording_interval(state, command.a);  // refused: the old interval is echoed
            [[fallthrough]];
        case CommandKind::IME_GET:
            out = "ime:";
            // The echo is altered only when setting; a plain query always reports the true
            // interval.
            append_hex(out, static_cast<std::uint32_t>(state.interval_min ^ (command.kind == CommandKind::IME_SET ? flip : 0)));
            break;
        case CommandKind::STS_SET:
            set_recording_mode(state, command.a);
            out = "sts:";
            // A set answers only the mode bits, while a query answers the whole state word.
            append_hex(out, static_cast<std::uint32_t>((state.state_word & RECORDING_MODE_BITS) ^ flip));
            break;
        case CommandKind::STS_GET:
            out = "sts:";
            append_hex(out, state.state_word);
            break;
        case CommandKind::XME_GET:
            out = "xme:";
            append_hex(out, state.write_position);
            break;
        case CommandKind::XME_ERASE:
            // Only the exact ERASE_KEY erases; any other number, including -1 from an unreadable
            // word, answers xme:err.
            if (command.a == ERASE_KEY) {
                erase_memory(state);
                out = "xme:done";
            } else {
                out = "xme:err";
            }
            break;
        case CommandKind::RTC: {
            // 65535 can never be a value that was asked for, so a refusal always mismatches.
            const bool ok = set_clock_register(state, command.a, command.b, local_now);
            out = "rtc:";
            // The echo is decimal: "rtc 0 12" answers rtc:12 when accepted and rtc:65535 when
            // refused.
            append_decimal(out, (ok ? command.b : 65535) ^ flip);
            break;
        }
        case CommandKind::RST:
            // Returns an empty string, with no CRLF at all.
            return {};
        case CommandKind::UNKNOWN:
            out = "?";
            break;
    }
    out += "\r\n";
    return out;
}

}  // namespace sim::detail
