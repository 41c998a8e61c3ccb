/*
 * Forwards each channel call to the shared emulator and turns its reply into a result code. A
 * reply that was not answered becomes kTimeout, as a dead line would give. Out-parameters are
 * written only from an answered reply (for Digest, only from one with result 0); otherwise they
 * keep what the caller put in them.
 */
#include "vekcom/EmulatedChannel.h"

#include "vekcommon/ErrorCodes.h"

namespace vekcom {

namespace {

// A swallowed call is what a dead line gives: no answer.
int Result(const vekemu::VekEmulator::Reply& r) {
    return r.answered ? r.result : vekcom_error::kTimeout;
}

}  // namespace

int EmulatedChannel::Connect(int mode, uint16_t& station) {
    const vekemu::VekEmulator::Reply r = m_emulator->Connect(mode);
    if (r.answered) {
        station = r.station;
    }
    return Result(r);
}

int EmulatedChannel::Close(int mode) {
    return Result(m_emulator->Close(mode));
}

int EmulatedChannel::ReadStatus(int mode, int32_t& status) {
    const vekemu::VekEmulator::Reply r = m_emulator->ReadStatus(mode);
    if (r.answered) {
        status = r.status;
    }
    return Result(r);
}

int EmulatedChannel::Stop(int mode) {
    return Result(m_emulator->Stop(mode));
}

int EmulatedChannel::Command(int code, const uint8_t* payload, int length) {
    return Result(m_emulator->Command(code, payload, length));
}

int EmulatedChannel::Data(uint32_t address, const uint8_t* data, int count) {
    return Result(m_emulator->Data(address, data, count));
}

int EmulatedChannel::Digest(uint8_t kind, uint32_t address, uint32_t length, uint32_t& crc) {
    const vekemu::VekEmulator::Reply r = m_emulator->Digest(kind, address, length);
    // A refused digest still returns its result, but the CRC is taken only from a successful
    // answer, so `crc` is left untouched on failure.
    if (r.answered && r.result == 0) {
        crc = r.crc;
    }
    return Result(r);
}

}  // namespace vekcom
