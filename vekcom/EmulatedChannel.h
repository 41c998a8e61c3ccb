// The channel to the built-in emulated controller, in this process.
#pragma once

#include <memory>

#include "emulator/VekEmulator.h"
#include "vekcom/Channel.h"

namespace vekcom {

// Every method dereferences the emulator, so it must not be null. The shared pointer keeps it
// alive as long as any holder, so several owners can drive one emulator.
class EmulatedChannel : public Channel {
public:
    explicit EmulatedChannel(std::shared_ptr<vekemu::VekEmulator> emulator)
        : m_emulator(std::move(emulator)) {}

    int Connect(int mode, uint16_t& station) override;
    int Close(int mode) override;
    int ReadStatus(int mode, int32_t& status) override;
    int Stop(int mode) override;
    int Command(int code, const uint8_t* payload, int length) override;
    int Data(uint32_t address, const uint8_t* data, int count) override;
    int Digest(uint8_t kind, uint32_t address, uint32_t length, uint32_t& crc) override;
    // Asked of the emulator on each call rather than stored at connect time, so it follows the
    // emulator's current answer.
    bool CanDigest() const override { return m_emulator->CanDigest(); }

private:
    std::shared_ptr<vekemu::VekEmulator> m_emulator;
};

}  // namespace vekcom
