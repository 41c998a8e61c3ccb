/*
 * Opens and drives a serial line on POSIX. OpenSerialPort opens the device without blocking, locks
 * it, sets raw 8N1 at the rate and drops stale input, then hands out a PosixSerialPort that owns
 * the descriptor. Write loops over partial writes and waits on poll while the driver's buffer is
 * full. Read waits on poll for the given time and returns what one read gives. The open, SetRate
 * and SerialRateSupported all accept only the rates in one table of termios speed constants.
 */
#include "vekcommon/SerialPort.h"

#include "vekcommon/UniqueResource.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vekcommon {

namespace {

// How long a write may wait for the port to take more bytes before it is given up.
constexpr int kWriteStallMs = 5000;

// Maps a baud rate to its termios constant by exact match. A rate in no entry, such as 14400,
// gives false and leaves `speed` untouched.
bool RateConstant(uint32_t rate, speed_t& speed) {
    static const struct {
        uint32_t rate;
        speed_t speed;
    } kRates[] = {{300, B300},      {600, B600},       {1200, B1200},     {2400, B2400},
                  {4800, B4800},    {9600, B9600},     {19200, B19200},   {38400, B38400},
                  {57600, B57600},  {115200, B115200}, {230400, B230400}, {460800, B460800},
                  {921600, B921600}};
    for (const auto& r : kRates) {
        if (r.rate == rate) {
            speed = r.speed;
            return true;
        }
    }
    return false;
}

std::string SystemText(int error) {
    return std::strerror(error);
}

class PosixSerialPort : public SerialPort {
public:
    explicit PosixSerialPort(UniqueFd fd) : m_fd(std::move(fd)) {}

    // Raw 8N1 without flow control at the rate.
    bool Configure(uint32_t rate) {
        speed_t speed = 0;
        termios t{};
        if (!RateConstant(rate, speed) || ::tcgetattr(m_fd.get(), &t) != 0) {
            return false;
        }
        ::cfmakeraw(&t);
        // Clearing CSTOPB, PARENB and CSIZE and then setting CS8 gives one stop bit, no parity and
        // eight data bits. Clearing CRTSCTS drops hardware flow control, CLOCAL ignores the modem
        // lines and CREAD turns the receiver on.
        t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE);
        t.c_cflag |= CS8 | CLOCAL | CREAD;
        // VMIN and VTIME of 0 make read return at once with whatever is buffered, so all waiting
        // is done by poll in Read and Write.
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        return ::cfsetispeed(&t, speed) == 0 && ::cfsetospeed(&t, speed) == 0 &&
               ::tcsetattr(m_fd.get(), TCSANOW, &t) == 0;
    }

    bool SetRate(uint32_t rate) override { return Configure(rate); }

    bool Write(const uint8_t* data, std::size_t size) override {
        while (size > 0) {
            const ssize_t n = ::write(m_fd.get(), data, size);
            if (n > 0) {
                data += n;
                size -= static_cast<std::size_t>(n);
                continue;
            }
            // The descriptor is non-blocking, so a full output buffer shows as EAGAIN. That, an
            // interrupted call or a write of nothing falls through to wait for room.
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            }
            pollfd p{m_fd.get(), POLLOUT, 0};
            // poll gives 0 after kWriteStallMs without room, or below 0 on error. Either ends the
            // write with false, and the bytes already written stay written.
            if (::poll(&p, 1, kWriteStallMs) <= 0) {
                return false;
            }
        }
        return true;
    }

    std::size_t Read(uint8_t* buffer, std::size_t capacity, uint32_t timeoutMs) override {
        pollfd p{m_fd.get(), POLLIN, 0};
        const int timeout = timeoutMs > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(timeoutMs);
        const int ready = ::poll(&p, 1, timeout);
        if (ready <= 0) {
            return 0;
        }
        if ((p.revents & POLLIN) != 0) {
            // A read that gives 0, as after a hang-up, or that fails falls through to the wait
            // below.
            const ssize_t n = ::read(m_fd.get(), buffer, capacity);
            if (n > 0) {
                return static_cast<std::size_t>(n);
            }
        }
        // A line that hung up answers every poll at once: wait out the time as a silent
        // line would, so callers do not spin.
        ::poll(nullptr, 0, timeout);
        return 0;
    }

    void Drain() override { ::tcdrain(m_fd.get()); }
    void DiscardInput() override { ::tcflush(m_fd.get(), TCIFLUSH); }

private:
    UniqueFd m_fd;
};

}  // namespace

std::unique_ptr<SerialPort> OpenSerialPort(const std::string& device, uint32_t rate,
                                           std::string& error) {
    if (device.empty()) {
        error = "no device named";
        return nullptr;
    }
    // O_NOCTTY keeps the port from becoming the controlling terminal. O_NONBLOCK keeps the open
    // from waiting on the modem lines.
    UniqueFd fd(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        error = SystemText(errno);
        return nullptr;
    }
    // One owner at a time: a second open of the same device is refused as busy.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? "in use by another program" : SystemText(errno);
        return nullptr;
    }
    // Taken before Configure so that a failure can say whether the rate or the device was refused;
    // tcgetattr fails on anything that is not a terminal.
    const bool terminal = ::isatty(fd.get()) != 0;
    auto port = std::make_unique<PosixSerialPort>(std::move(fd));
    if (!port->Configure(rate)) {
        error =
            terminal ? "cannot run at " + std::to_string(rate) + " baud" : "not a serial device";
        return nullptr;
    }
    port->DiscardInput();
    return port;
}

bool SerialRateSupported(uint32_t rate) {
    speed_t speed = 0;
    return RateConstant(rate, speed);
}

std::string DefaultSerialDevice(int comPort) {
    // Ports count from 1 and devices from 0, so port 1 gives /dev/ttyS0. A port of 0 or less gives
    // an empty name, which OpenSerialPort refuses.
    return comPort >= 1 ? "/dev/ttyS" + std::to_string(comPort - 1) : std::string();
}

}  // namespace vekcommon
