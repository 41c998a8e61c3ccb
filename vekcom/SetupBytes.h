// The library's own settings inside a ChannelSetup, kept in bytes that no field of the
// program uses, so they travel with every copy of the record.
#pragma once

#include <cstdint>
#include <string>

#include "vekcommon/ChannelSetup.h"

namespace vekcom {

namespace setup_bytes {
constexpr std::size_t kFlagsOffset = 20;            // LE32, bit 0: the built-in emulator serves
constexpr std::size_t kEmulatorProfileOffset = 24;  // LE32, emulator configuration (0: default)
constexpr std::size_t kProblemOffset = 28;          // LE32, error code of the last ini read
constexpr std::size_t kSerialTimeoutOffset = 32;    // LE32, answer time of a serial request
constexpr std::size_t kSerialRetriesOffset = 36;    // LE32, retransmissions of a serial request
constexpr std::size_t kUdpTimeoutOffset = 52;       // LE32, milliseconds per UDP request
constexpr std::size_t kUdpRetriesOffset = 56;       // LE32, retransmissions of a UDP request
constexpr std::size_t kSerialDeviceOffset = 64;     // text, the serial port's device
constexpr std::size_t kSerialDeviceSize = 128;
constexpr uint32_t kFlagEmulator = 1;

constexpr uint32_t kDefaultUdpTimeoutMs = 500;
constexpr uint32_t kDefaultUdpRetries = 3;
constexpr uint32_t kDefaultSerialTimeoutMs = 500;
constexpr uint32_t kDefaultSerialRetries = 3;
}  // namespace setup_bytes

inline bool UsesEmulator(const ChannelSetup& s) {
    return (s.GetLe32(setup_bytes::kFlagsOffset) & setup_bytes::kFlagEmulator) != 0;
}
inline void SetUsesEmulator(ChannelSetup& s, bool on) {
    uint32_t flags = s.GetLe32(setup_bytes::kFlagsOffset) & ~setup_bytes::kFlagEmulator;
    s.SetLe32(setup_bytes::kFlagsOffset, flags | (on ? setup_bytes::kFlagEmulator : 0));
}
inline uint32_t EmulatorProfile(const ChannelSetup& s) {
    return s.GetLe32(setup_bytes::kEmulatorProfileOffset);
}
inline void SetEmulatorProfile(ChannelSetup& s, uint32_t id) {
    s.SetLe32(setup_bytes::kEmulatorProfileOffset, id);
}
inline int SetupProblem(const ChannelSetup& s) {
    return static_cast<int>(s.GetLe32(setup_bytes::kProblemOffset));
}
inline void SetSetupProblem(ChannelSetup& s, int code) {
    s.SetLe32(setup_bytes::kProblemOffset, static_cast<uint32_t>(code));
}
inline uint32_t UdpTimeoutMs(const ChannelSetup& s) {
    return s.GetLe32(setup_bytes::kUdpTimeoutOffset);
}
inline void SetUdpTimeoutMs(ChannelSetup& s, uint32_t ms) {
    s.SetLe32(setup_bytes::kUdpTimeoutOffset, ms);
}
inline uint32_t UdpRetries(const ChannelSetup& s) {
    return s.GetLe32(setup_bytes::kUdpRetriesOffset);
}
inline void SetUdpRetries(ChannelSetup& s, uint32_t n) {
    s.SetLe32(setup_bytes::kUdpRetriesOffset, n);
}
inline uint32_t SerialTimeoutMs(const ChannelSetup& s) {
    return s.GetLe32(setup_bytes::kSerialTimeoutOffset);
}
inline uint32_t SerialRetries(const ChannelSetup& s) {
    return s.GetLe32(setup_bytes::kSerialRetriesOffset);
}
// The device named in the setup; empty: the default device of its COM port.
inline std::string SerialDevice(const ChannelSetup& s) {
    return s.GetText(setup_bytes::kSerialDeviceOffset, setup_bytes::kSerialDeviceSize);
}

}  // namespace vekcom
