#pragma once
// A serial port on termios: exclusive access, raw 9600 8N1, and the time limits of the
// instrument link (a read waits at most 1000 ms for its byte; a write gets 1000 ms plus
// 2 ms per byte). The port knows nothing of commands.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class StopSignal;

// The device behind port number n (COMn): <port links>/COMn when that entry exists (a link
// to any tty, a pseudo-terminal included), else COM1..32 /dev/ttyS0..31, COM33..64
// /dev/ttyUSB0..31, COM65..96 /dev/ttyACM0..31; empty for any other number.
std::string port_device_path(std::int32_t number);
// The folder of port links: the program's ports variable (program_places), default
// ${XDG_CONFIG_HOME:-~/.config}/<program folder>/ports.
std::string port_links_folder();

class SerialPort {
public:
    enum class Access { READ_WRITE_CONFIGURED, READ_ONLY_UNCONFIGURED };
    enum class ReadResult { BYTE, TIMEOUT, LOST };

    SerialPort() = default;
    ~SerialPort();
    SerialPort(SerialPort&& other) noexcept;
    SerialPort& operator=(SerialPort&& other) noexcept;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens the device for this process alone; a device that this or another program holds
    // cannot be opened again. False (and closed) on any failure.
    bool open(const std::string& device, Access access = Access::READ_WRITE_CONFIGURED);
    void close();
    bool is_open() const { return fd_ >= 0; }

    // Writes all bytes within 1000 ms + 2 ms per byte; false on error, hang-up or time-out.
    bool write_all(std::string_view bytes);
    // Waits at most `limit` for one byte. LOST: an error or hang-up (a pulled adapter, the far
    // side of a pseudo-terminal closed), which is never worth waiting out.
    ReadResult read_byte(char& byte, std::chrono::milliseconds limit = std::chrono::milliseconds(1000));
    // A stop signal that ends every wait early (as a lost link) once it is requested.
    void set_stop_signal(const StopSignal* stop) { stop_ = stop; }

private:
    int fd_ = -1;
    const StopSignal* stop_ = nullptr;
    // Bytes that arrived together are read together and handed out one by one; what is left
    // after an answer's line feed stays for the next read, as it would in the driver's queue.
    char buffer_[512];
    std::size_t buffered_ = 0;
    std::size_t next_ = 0;
};
