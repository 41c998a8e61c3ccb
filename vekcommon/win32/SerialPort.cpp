#include "vekcommon/SerialPort.h"

#include <windows.h>

#include "vekcommon/Clock.h"
#include "vekcommon/win32/UniqueKernelHandle.h"

namespace vekcommon {

namespace {

// How long a write may take before the port is taken for failed.
constexpr DWORD kWriteTimeoutMs = 5000;
// A read waits in slices of this many milliseconds at most, and a slice ends this long after
// the last byte that came in. Windows would honour "return at the first byte" (MAXDWORD,
// MAXDWORD, total), but Wine ignores that form and waits out the whole total, even with the
// bytes already there; short slices return soon after a frame's bytes on both.
constexpr DWORD kReadSliceMs = 2;
constexpr DWORD kReadIntervalMs = 1;

std::string SystemText(DWORD error) {
    char text[256] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, text, sizeof text, nullptr);
    std::string s(text, n);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) {
        s.pop_back();
    }
    return s.empty() ? "system error " + std::to_string(error) : s;
}

class Win32SerialPort : public SerialPort {
public:
    explicit Win32SerialPort(unique_hfile handle)
        : m_handle(std::move(handle)), m_clock(PlatformClockSource()) {}

    bool SetRate(uint32_t rate) override {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (rate == 0 || !GetCommState(m_handle.get(), &dcb)) {
            return false;
        }
        dcb.BaudRate = rate;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fParity = FALSE;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fNull = FALSE;
        dcb.fAbortOnError = FALSE;
        return SetCommState(m_handle.get(), &dcb) != 0;
    }

    bool Write(const uint8_t* data, std::size_t size) override {
        while (size > 0) {
            DWORD written = 0;
            const DWORD chunk = size > 0x10000 ? 0x10000 : static_cast<DWORD>(size);
            if (!WriteFile(m_handle.get(), data, chunk, &written, nullptr) || written == 0) {
                return false;
            }
            data += written;
            size -= written;
        }
        return true;
    }

    std::size_t Read(uint8_t* buffer, std::size_t capacity, uint32_t timeoutMs) override {
        // Slices until bytes came or the time is over; at least one slice, so that bytes
        // already there are returned even when no time is left.
        const uint64_t deadline = m_clock.Now64() + timeoutMs;
        const DWORD want = capacity > 0x10000 ? 0x10000 : static_cast<DWORD>(capacity);
        for (;;) {
            const uint64_t now = m_clock.Now64();
            const uint64_t left = now >= deadline ? 0 : deadline - now;
            if (!SetReadTimeout(left < kReadSliceMs ? (left == 0 ? 1 : static_cast<DWORD>(left))
                                                    : kReadSliceMs)) {
                return 0;
            }
            DWORD got = 0;
            if (!ReadFile(m_handle.get(), buffer, want, &got, nullptr)) {
                // A port that fails waits out the time as a silent line would.
                if (left > 0) {
                    m_clock.Sleep(static_cast<uint32_t>(left));
                }
                return 0;
            }
            if (got > 0 || left == 0) {
                return got;
            }
        }
    }

    void Drain() override { FlushFileBuffers(m_handle.get()); }
    void DiscardInput() override { PurgeComm(m_handle.get(), PURGE_RXCLEAR); }

private:
    bool SetReadTimeout(DWORD ms) {
        if (ms == m_readTimeoutMs) {
            return true;
        }
        COMMTIMEOUTS t{};
        t.ReadIntervalTimeout = kReadIntervalMs;
        t.ReadTotalTimeoutMultiplier = 0;
        t.ReadTotalTimeoutConstant = ms;
        t.WriteTotalTimeoutMultiplier = 0;
        t.WriteTotalTimeoutConstant = kWriteTimeoutMs;
        if (!SetCommTimeouts(m_handle.get(), &t)) {
            return false;
        }
        m_readTimeoutMs = ms;
        return true;
    }

    unique_hfile m_handle;
    MillisecondClock m_clock;
    DWORD m_readTimeoutMs = 0;
};

}  // namespace

std::unique_ptr<SerialPort> OpenSerialPort(const std::string& device, uint32_t rate,
                                           std::string& error) {
    if (device.empty()) {
        error = "no device named";
        return nullptr;
    }
    // COM10 and above are reachable only through the device namespace.
    const std::string path = device.compare(0, 4, "\\\\.\\") == 0 ? device : "\\\\.\\" + device;
    unique_hfile handle(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    if (!handle) {
        const DWORD e = GetLastError();
        error = e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION
                    ? "in use by another program"
                    : SystemText(e);
        return nullptr;
    }
    const HANDLE h = handle.get();
    auto port = std::make_unique<Win32SerialPort>(std::move(handle));
    if (!port->SetRate(rate)) {
        error = "cannot run at " + std::to_string(rate) + " baud: " + SystemText(GetLastError());
        return nullptr;
    }
    PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return port;
}

bool SerialRateSupported(uint32_t rate) {
    return rate > 0;
}

std::string DefaultSerialDevice(int comPort) {
    return comPort >= 1 ? "\\\\.\\COM" + std::to_string(comPort) : std::string();
}

}  // namespace vekcommon
