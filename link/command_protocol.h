#pragma once
// The instrument's command protocol: one command line out, one answer line back, each
// answer checked against its whole form before any number is believed. A false result
// means the command failed on the link; the caller drops the connection.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/local_time.h"
#include "platform/serial_port.h"
#include "state/app_state.h"

// Longest answers, line feed included.
constexpr std::size_t ANSWER_SHORT = 15;
constexpr std::size_t ANSWER_CLOCK = 30;
constexpr std::size_t ANSWER_IDENTIFICATION = 50;
constexpr std::size_t ANSWER_MEMORY_PAGE = 576;
constexpr std::size_t IDENTIFICATION_MIN_LENGTH = 20;  // "\r\n" included

// Recording state word of "sts".
constexpr std::uint16_t RECORDING_ON = 0x1;
constexpr std::uint16_t RECORDING_CONTINUOUS = 0x2;
constexpr std::uint16_t MEMORY_WRAPPED = 0x4000;
constexpr std::uint16_t MEMORY_DATA_ERROR = 0x8000;

constexpr int MEMORY_PAGES = 128;
constexpr int MEMORY_RECORDS = 4096;

// Clock registers of "rtc".
constexpr std::uint16_t RTC_HOUR = 0;
constexpr std::uint16_t RTC_MINUTE = 1;
constexpr std::uint16_t RTC_DAY = 2;
constexpr std::uint16_t RTC_MONTH = 3;
constexpr std::uint16_t RTC_SECOND = 4;

// Writes the command and reads its answer byte by byte up to and including the line feed
// (at most max_length bytes). Returns the line feed's position, or -1 on a failed write, a
// lost line, 1000 ms without a byte, or max_length bytes without a line feed.
int exchange(SerialPort& port, std::string_view command, std::string& answer, std::size_t max_length);

bool read_status(SerialPort& port, std::uint32_t& status);                       // err, 8 bits
bool read_pressure(SerialPort& port, std::int32_t& tenths);                      // prs
// tim: overwrites day, month, hour, minute and second of `time` (which the caller filled
// with the computer's local time just before).
bool read_clock(SerialPort& port, SystemTime& time);
bool read_history_point(SerialPort& port, int minutes, std::uint32_t& tenths);   // his m
bool read_serial_word(SerialPort& port, int which, std::uint16_t& word);         // erd 0 / erd 1
bool read_identification(SerialPort& port, std::string& answer);                 // id
// The serial number the two words of "erd 0" (high) and "erd 1" (low) make; 0 is none.
bool read_serial_number(SerialPort& port, std::uint32_t& serial_number);
// The text of an answer read_identification accepted: between "id:" and the character before
// the line's CR LF, turned from the instrument's Windows-1250 into UTF-8.
std::string identification_text(const std::string& answer);
bool read_memory_page(SerialPort& port, int page, std::array<std::uint16_t, MEMORY_PAGE_WORDS>& words);
bool read_recording_interval(SerialPort& port, std::uint16_t& minutes);          // ime
bool write_recording_interval(SerialPort& port, std::uint16_t minutes);          // ime n
bool read_recording_state(SerialPort& port, std::uint16_t& state);               // sts
bool write_recording_mode(SerialPort& port, std::uint16_t mode);                 // sts n
bool read_write_position(SerialPort& port, std::uint16_t& position);             // xme
bool erase_memory(SerialPort& port);                                             // xme 2750
bool set_clock_register(SerialPort& port, std::uint16_t reg, std::uint16_t value);  // rtc r v
bool send_restart(SerialPort& port);                                             // rst, no answer

// The page words of a "mem" answer: fields at a five-character pitch from the first space,
// 96 words then their 16-bit sum, then the line end. False when the line is short, malformed
// or runs on after the check word, or when the sum differs.
bool parse_memory_page(std::string_view answer, std::array<std::uint16_t, MEMORY_PAGE_WORDS>& words);
