#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/event.h"
#include "platform/program_places.h"
#include "platform/user_folders.h"

namespace {
using Clock = std::chrono::steady_clock;

// Waits are cut into slices so that a stop request is seen within one slice.
constexpr std::chrono::milliseconds STOP_SLICE{100};

// Without a home the links are looked for where no one keeps them: ports fall back to devices.
std::string home_config_folder() {
    const std::string config = user_config_folder();
    return config.empty() ? std::string("/tmp/.config") : config;
}

bool configure_line(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return false;
    // Raw bytes both ways; flow-control flags (IXON, IXOFF, CRTSCTS) stay as the driver has them.
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | INPCK);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    // VMIN 1 with O_NONBLOCK: an empty queue answers EAGAIN, so a read of 0 bytes can only
    // mean a hang-up (with VMIN 0 the two would look alike).
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, B9600) != 0 || cfsetospeed(&tio, B9600) != 0) return false;
    if (tcsetattr(fd, TCSANOW, &tio) != 0) return false;
    // A freshly opened port starts with empty queues, whatever an earlier user left behind.
    tcflush(fd, TCIOFLUSH);
    return true;
}
}  // namespace

std::string port_links_folder() {
    if (const char* ports = program_variable(program_places().ports_variable)) return ports;
    return home_config_folder() + "/" + program_places().folder + "/ports";
}

std::string port_device_path(std::int32_t number) {
    if (number < 1) return {};
    std::string link = port_links_folder() + "/COM" + std::to_string(number);
    struct stat info {};
    if (lstat(link.c_str(), &info) == 0) return link;
    struct Range { std::int32_t first; const char* prefix; };
    static constexpr Range ranges[] = {{1, "/dev/ttyS"}, {33, "/dev/ttyUSB"}, {65, "/dev/ttyACM"}};
    for (const Range& range : ranges)
        if (number >= range.first && number < range.first + 32)
            return range.prefix + std::to_string(number - range.first);
    return {};
}

SerialPort::~SerialPort() { close(); }

SerialPort::SerialPort(SerialPort&& other) noexcept { *this = std::move(other); }

SerialPort& SerialPort::operator=(SerialPort&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        stop_ = other.stop_;
        buffered_ = std::exchange(other.buffered_, 0);
        next_ = std::exchange(other.next_, 0);
        std::copy(other.buffer_, other.buffer_ + buffered_, buffer_);
    }
    return *this;
}

bool SerialPort::open(const std::string& device, Access access) {
    close();
    if (device.empty()) return false;
    const int flags = (access == Access::READ_ONLY_UNCONFIGURED ? O_RDONLY : O_RDWR) | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    const int fd = ::open(device.c_str(), flags);
    if (fd < 0) return false;
    // flock is what refuses a second user (TIOCEXCL does not stop root); both are taken.
    bool ok = isatty(fd) && flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (ok) ioctl(fd, TIOCEXCL);
    if (ok && access == Access::READ_WRITE_CONFIGURED) ok = configure_line(fd);
    if (!ok) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    buffered_ = next_ = 0;
    return true;
}

void SerialPort::close() {
    if (fd_ >= 0) {
        ioctl(fd_, TIOCNXCL);
        ::close(fd_);  // also drops the flock
        fd_ = -1;
    }
    buffered_ = next_ = 0;
}

bool SerialPort::write_all(std::string_view bytes) {
    if (fd_ < 0) return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(1000 + 2 * bytes.size());
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || (stop_ && stop_->requested())) return false;
        pollfd p{fd_, POLLOUT, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min(left, STOP_SLICE).count()));
        if (ready < 0 && errno != EINTR) return false;
        if (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
    }
    return true;
}

SerialPort::ReadResult SerialPort::read_byte(char& byte, std::chrono::milliseconds limit) {
    if (fd_ < 0) return ReadResult::LOST;
    if (next_ < buffered_) {
        byte = buffer_[next_++];
        return ReadResult::BYTE;
    }
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
        if (n > 0) {
            buffered_ = static_cast<std::size_t>(n);
            next_ = 1;
            byte = buffer_[0];
            return ReadResult::BYTE;
        }
        // 0 bytes from a non-blocking tty read with data pending never happens: it is a hang-up.
        if (n == 0) return ReadResult::LOST;
        if (errno != EAGAIN && errno != EINTR) return ReadResult::LOST;
        if (stop_ && stop_->requested()) return ReadResult::LOST;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return ReadResult::TIMEOUT;
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min(left, STOP_SLICE).count()));
        if (ready < 0 && errno != EINTR) return ReadResult::LOST;
        if (ready > 0 && !(p.revents & POLLIN) && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return ReadResult::LOST;
    }
}
