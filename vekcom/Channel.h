// One open link to a controller, whatever carries it. Every operation returns 0 or a
// library error code; no answer at all is vekcom_error::kTimeout.
#pragma once

#include <cstdint>

namespace vekcom {

class Channel {
public:
    virtual ~Channel() = default;
    // Greets the controller; `station` receives the station number it reports.
    virtual int Connect(int mode, uint16_t& station) = 0;
    virtual int Close(int mode) = 0;
    virtual int ReadStatus(int mode, int32_t& status) = 0;
    virtual int Stop(int mode) = 0;
    virtual int Command(int code, const uint8_t* payload, int length) = 0;
    virtual int Data(uint32_t address, const uint8_t* data, int count) = 0;
    // The CRC-32 of `length` bytes of kind `kind`'s flash from `address`, as the controller
    // reads them back; asked only of a controller whose connect announced it (CanDigest).
    virtual int Digest(uint8_t kind, uint32_t address, uint32_t length, uint32_t& crc) = 0;
    // Whether the controller's last connect answer announced the digest.
    virtual bool CanDigest() const = 0;
};

// What a channel waits for a digest's answer beyond its usual answer time: the flash read of
// `length` bytes at 250 000 bytes a second, a quarter of the rate the emulator models, so a
// slower controller still answers in time.
constexpr uint32_t DigestReadAllowanceMs(uint32_t length) {
    return length / 250 + 1;
}

}  // namespace vekcom
