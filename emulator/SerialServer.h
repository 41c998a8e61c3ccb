// Serves one emulated controller on a serial port. A CONNECT opens a link, and only frames of
// that link pass from then on, until the next CONNECT of another link. Each new request frame is
// carried out once and answered; a retransmitted one (same sequence number, same content) is
// answered from the memory of the last answer, so a chunk is never written twice. Broken frames and
// conflicting requests are dropped and counted. An accepted line-speed command
// moves the port to the new rate once its answer has left; an answered close moves it back
// to the configured rate for the next connect, and so does a line that has been silent at
// another rate for kRateFallbackMs (a library that gave up or died without closing).
// A controller that inflates says so in its CONNECT answer and takes deflated chunks: it
// inflates each one once (a retransmission is answered from memory and never fed to the
// stream twice) and writes the inflated bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "emulator/LineTiming.h"
#include "emulator/RequestServer.h"
#include "emulator/VekEmulator.h"
#include "vekcommon/ChunkStream.h"
#include "vekcommon/SerialFrame.h"
#include "vekcommon/SerialPort.h"

namespace vekemu {

class SerialServer : public RequestServer {
public:
    static constexpr uint32_t kRateFallbackMs = 10000;

    // `timing`: line timing to apply, or null for none. `clock` measures the silence.
    SerialServer(VekEmulator& emulator, vekcommon::SerialPort& port, uint32_t configuredRate,
                 const LineTiming* timing = nullptr, ClockSource& clock = PlatformClockSource());

    // Handles bytes from the line, answering every request they complete.
    void Feed(const uint8_t* data, std::size_t size);
    // Waits up to `waitMs` for bytes and handles them; false when none came. Returns to the
    // configured rate after kRateFallbackMs without a request at another.
    bool ServeOne(uint32_t waitMs) override;

    // Whether CONNECT answers offer inflating and deflated chunks are taken (default yes).
    void SetInflates(bool inflates) { m_inflates = inflates; }

    uint32_t Rate() const { return m_rate; }

private:
    void Handle(const std::vector<uint8_t>& content, std::size_t wireBytes);
    VekEmulator::Reply CarryOut(const serial_frame::Request& request, std::size_t wireBytes);
    // Whether a data request can be carried out here: its address is known, and a deflated
    // chunk continues a live stream or restarts one.
    bool Acceptable(const serial_frame::Request& request) const;
    void Deliver(const std::vector<uint8_t>& answer) override;
    // Moves the port (and the line timing) to `rate`, 0 for the configured one.
    void SwitchLine(uint32_t rate) override;

    vekcommon::SerialPort& m_port;
    uint64_t m_lastRequestMs;
    uint32_t m_configuredRate;
    uint32_t m_rate;
    serial_frame::FrameReader m_reader;
    std::size_t m_frameBytes = 0;  // wire bytes of the frame being read
    uint32_t m_link = 0;           // the link of the last CONNECT: only its frames pass
    bool m_remembers = false;
    uint8_t m_lastSequence = 0;
    std::vector<uint8_t> m_lastRequest;
    std::vector<uint8_t> m_lastAnswer;  // empty: the request got no answer (dead line)
    std::vector<uint8_t> m_input = std::vector<uint8_t>(4096);
    // The address after the bytes of the last DATA request carried out on this link.
    bool m_nextKnown = false;
    uint32_t m_nextAddress = 0;
    bool m_inflates = true;
    chunk_stream::Inflater m_inflater;
    std::vector<uint8_t> m_inflated;
};

}  // namespace vekemu
