// A serial port: raw bytes at a line speed, 8 data bits, no parity, one stop bit, no flow
// control. Implemented once per platform (termios natively, the Windows communication API),
// and by a fake in the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vekcommon {

class SerialPort {
public:
    virtual ~SerialPort() = default;
    // Runs the port at this rate from now on; false when the port cannot take it.
    virtual bool SetRate(uint32_t rate) = 0;
    // Hands every byte to the port; false when the port failed.
    virtual bool Write(const uint8_t* data, std::size_t size) = 0;
    // Waits at most `timeoutMs` for input and returns what has arrived, up to `capacity`
    // bytes; 0 when nothing came in time.
    virtual std::size_t Read(uint8_t* buffer, std::size_t capacity, uint32_t timeoutMs) = 0;
    // Returns once every written byte has left the port.
    virtual void Drain() = 0;
    // Forgets input that arrived and was not read.
    virtual void DiscardInput() = 0;
};

// Opens a device (natively a path such as /dev/ttyS0; on Windows a name such as COM3 or
// \\.\COM3) for this process alone, at `rate`. Null with `error` set (the system's reason)
// when it does not exist, is in use or refuses the settings.
std::unique_ptr<SerialPort> OpenSerialPort(const std::string& device, uint32_t rate,
                                           std::string& error);

// Whether the platform's ports can run at this rate.
bool SerialRateSupported(uint32_t rate);

// The device of port number `comPort` (COM1 is 1): natively /dev/ttyS0 for COM1, on
// Windows \\.\COM1.
std::string DefaultSerialDevice(int comPort);

}  // namespace vekcommon
