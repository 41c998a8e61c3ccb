// The 512-byte channel record exchanged with the communication library. Fields are read and
// written at their fixed offsets, little-endian, whatever the host; every byte that no
// accessor names belongs to the library and is carried along untouched by copies.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// Every copy and comparison covers all kSize bytes, so a record handed back by the library keeps
// the library's bytes between and after the named fields.
class ChannelSetup {
public:
    // Each named field must end at or before this size; the last one, the IP address at 432, ends
    // at byte 436.
    static constexpr std::size_t kSize = 512;

    // Channel types.
    static constexpr int16_t kSerial = 0;
    // Codes stored in the 16-bit channel-type field at offset 0 and read back by channelType().
    static constexpr int16_t kModem = 1;
    static constexpr int16_t kRasDialUp = 2;
    static constexpr int16_t kPc104 = 3;
    static constexpr int16_t kTarn = 4;
    static constexpr int16_t kUdp = 5;
    static constexpr int16_t kUsb = 6;
    static constexpr int16_t kWendelGateway = 7;

    // Offsets and widths of the fields the program knows.
    static constexpr std::size_t kChannelTypeOffset = 0;
    // The fields are not contiguous, and the gaps (for example bytes 20 to 39) are library bytes
    // that no accessor touches.
    static constexpr std::size_t kComPortOffset = 2;
    static constexpr std::size_t kKymModeOffset = 4;
    static constexpr std::size_t kSettingAOffset = 8;
    static constexpr std::size_t kSettingBOffset = 12;
    static constexpr std::size_t kBaudRateOffset = 16;
    static constexpr std::size_t kDontCloseOffset = 40;
    static constexpr std::size_t kConnectedOffset = 48;
    static constexpr std::size_t kAutoStationOffset = 192;
    static constexpr std::size_t kModemNameOffset = 200;
    // The modem name fills bytes 200 to 267, ending exactly where the waiting field at 268 begins.
    static constexpr std::size_t kModemNameSize = 68;
    static constexpr std::size_t kWaitingOffset = 268;
    static constexpr std::size_t kPhoneNumberOffset = 272;
    // The phone number fills bytes 272 to 423, ending exactly where the station field at 424
    // begins.
    static constexpr std::size_t kPhoneNumberSize = 152;
    static constexpr std::size_t kStationOffset = 424;
    static constexpr std::size_t kFdlStationOffset = 426;
    static constexpr std::size_t kIpPortOffset = 428;
    static constexpr std::size_t kIpAddressOffset = 432;

    // A new record has every byte zero, so all numbers read 0 and both texts read empty until set.
    ChannelSetup() { m_bytes.fill(0); }

    // Signed fields travel through the unsigned helpers: setting -1 stores FF FF, which reads back
    // as -1.
    int16_t channelType() const { return static_cast<int16_t>(GetLe16(kChannelTypeOffset)); }
    void setChannelType(int16_t v) { SetLe16(kChannelTypeOffset, static_cast<uint16_t>(v)); }
    int16_t comPort() const { return static_cast<int16_t>(GetLe16(kComPortOffset)); }
    void setComPort(int16_t v) { SetLe16(kComPortOffset, static_cast<uint16_t>(v)); }
    uint32_t kymMode() const { return GetLe32(kKymModeOffset); }
    void setKymMode(uint32_t v) { SetLe32(kKymModeOffset, v); }
    uint32_t settingA() const { return GetLe32(kSettingAOffset); }
    void setSettingA(uint32_t v) { SetLe32(kSettingAOffset, v); }
    uint32_t settingB() const { return GetLe32(kSettingBOffset); }
    void setSettingB(uint32_t v) { SetLe32(kSettingBOffset, v); }
    int32_t baudRate() const { return static_cast<int32_t>(GetLe32(kBaudRateOffset)); }
    void setBaudRate(int32_t v) { SetLe32(kBaudRateOffset, static_cast<uint32_t>(v)); }
    uint32_t dontClose() const { return GetLe32(kDontCloseOffset); }
    void setDontClose(uint32_t v) { SetLe32(kDontCloseOffset, v); }
    uint32_t connected() const { return GetLe32(kConnectedOffset); }
    void setConnected(uint32_t v) { SetLe32(kConnectedOffset, v); }
    uint32_t autoStation() const { return GetLe32(kAutoStationOffset); }
    void setAutoStation(uint32_t v) { SetLe32(kAutoStationOffset, v); }
    std::string modemName() const { return GetText(kModemNameOffset, kModemNameSize); }
    void setModemName(const std::string& v) { SetText(kModemNameOffset, kModemNameSize, v); }
    uint32_t waiting() const { return GetLe32(kWaitingOffset); }
    void setWaiting(uint32_t v) { SetLe32(kWaitingOffset, v); }
    std::string phoneNumber() const { return GetText(kPhoneNumberOffset, kPhoneNumberSize); }
    void setPhoneNumber(const std::string& v) { SetText(kPhoneNumberOffset, kPhoneNumberSize, v); }
    uint16_t station() const { return GetLe16(kStationOffset); }
    void setStation(uint16_t v) { SetLe16(kStationOffset, v); }
    uint16_t fdlStation() const { return GetLe16(kFdlStationOffset); }
    void setFdlStation(uint16_t v) { SetLe16(kFdlStationOffset, v); }
    uint16_t ipPort() const { return GetLe16(kIpPortOffset); }
    void setIpPort(uint16_t v) { SetLe16(kIpPortOffset, v); }
    uint32_t ipAddress() const { return GetLe32(kIpAddressOffset); }
    void setIpAddress(uint32_t v) { SetLe32(kIpAddressOffset, v); }

    // Raw access for the library, which owns the bytes outside the fields above.
    uint8_t* Data() { return m_bytes.data(); }
    const uint8_t* Data() const { return m_bytes.data(); }
    // The caller must keep offset + 1 below kSize, because std::array's operator[] does no range
    // check; bytes 34 12 read as 0x1234.
    uint16_t GetLe16(std::size_t offset) const {
        return static_cast<uint16_t>(m_bytes[offset] | (m_bytes[offset + 1] << 8));
    }
    void SetLe16(std::size_t offset, uint16_t v) {
        m_bytes[offset] = static_cast<uint8_t>(v);
        m_bytes[offset + 1] = static_cast<uint8_t>(v >> 8);
    }
    uint32_t GetLe32(std::size_t offset) const {
        return static_cast<uint32_t>(m_bytes[offset]) |
               (static_cast<uint32_t>(m_bytes[offset + 1]) << 8) |
               (static_cast<uint32_t>(m_bytes[offset + 2]) << 16) |
               (static_cast<uint32_t>(m_bytes[offset + 3]) << 24);
    }
    // Writes the lowest byte first: 0x11223344 becomes 44 33 22 11 at offset, offset+1, offset+2
    // and offset+3.
    void SetLe32(std::size_t offset, uint32_t v) {
        for (std::size_t i = 0; i < 4; ++i) {
            m_bytes[offset + i] = static_cast<uint8_t>(v >> (8 * i));
        }
    }
    // A NUL-terminated text stored in `size` bytes; a text without a NUL ends at the field's end.
    std::string GetText(std::size_t offset, std::size_t size) const {
        // Scans at most `size` bytes, so a field with no NUL yields all `size` characters.
        std::size_t n = 0;
        while (n < size && m_bytes[offset + n] != 0) {
            ++n;
        }
        return std::string(reinterpret_cast<const char*>(&m_bytes[offset]), n);
    }
    // Stores at most size - 1 characters and always a terminating NUL; the rest is zeroed.
    void SetText(std::size_t offset, std::size_t size, const std::string& v) {
        // With the 68-byte modem field, a 70-character or 68-character text keeps its first 67
        // characters, a 67-character text fits whole, and every following byte is zeroed, so old
        // longer text leaves no remnants. A text holding a NUL is stored whole but reads back only
        // up to that NUL.
        const std::size_t n = v.size() < size ? v.size() : size - 1;
        for (std::size_t i = 0; i < size; ++i) {
            m_bytes[offset + i] = i < n ? static_cast<uint8_t>(v[i]) : 0;
        }
    }

    // Records whose named fields match can still differ here, in library-owned bytes.
    bool operator==(const ChannelSetup& other) const { return m_bytes == other.m_bytes; }
    bool operator!=(const ChannelSetup& other) const { return !(*this == other); }

private:
    std::array<uint8_t, kSize> m_bytes;
};
