// The channel to a controller on a serial line: one request frame at a time, answered or
// sent again (after a delimiter that puts the receiver back in step) when no answer came
// within the frames' time on the wire plus the answer time, a bounded number of times, then
// given up with kTimeout. Answers are matched by call and sequence number, so a late answer
// to an earlier request is never taken for the current one; every frame is sealed with the
// channel's link id, so no frame of an earlier link passes for one of this link's. An
// accepted line-speed command moves the port to the new rate once its answer has been read;
// when that answer is lost, the channel asks at the new rate and then at the old one which
// rate the controller is at. A connect that gets no answer at the configured rate is tried at
// the rates a negotiation can leave a controller at (kFallbackRates).
// When the controller's CONNECT answer says it can inflate, data chunks travel deflated, one
// stream per download (restarted by the first chunk after a connect or a command) with a
// flush per chunk. A chunk that would not shrink goes plain. After any chunk whose fate at
// the controller is not known for sure (no answer, or an answer other than 0), or whose bytes
// went into this end's stream but not the controller's (a plain one), the next deflated chunk
// restarts the stream at both ends, so they never inflate from different histories.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vekcommon/ChunkStream.h"
#include "vekcommon/Clock.h"
#include "vekcom/Channel.h"
#include "vekcom/Transaction.h"
#include "vekcommon/SerialFrame.h"
#include "vekcommon/SerialPort.h"

namespace vekcom {

class SerialChannel : public Channel, private CallAttempts {
public:
    struct Settings {
        uint32_t rate = 9600;
        uint32_t answerMs = 500;  // wait for an answer beyond the frames' time on the wire
        uint32_t retries = 3;     // retransmissions before kTimeout
        bool compress = true;     // deflate data chunks for a controller that can inflate
    };
    // Dropped: broken frames, and frames that were not the awaited answer.
    struct Counters : CallCounters {
        uint64_t deflatedChunks = 0;  // data calls sent deflated
    };

    // Rates a connect tries, in order, when the configured rate gets no answer: the rates
    // the program negotiates, at which a run that died leaves the controller until it falls
    // back after its silence time.
    static constexpr uint32_t kFallbackRates[] = {115200, 38400};

    // `clock` measures the waits; `firstSequence` is the number before the first request's;
    // `link` (not 0) seals every frame of this channel.
    SerialChannel(std::unique_ptr<vekcommon::SerialPort> port, const Settings& settings,
                  ClockSource& clock, uint8_t firstSequence, uint32_t link);

    int Connect(int mode, uint16_t& station) override;
    int Close(int mode) override;
    int ReadStatus(int mode, int32_t& status) override;
    int Stop(int mode) override;
    int Command(int code, const uint8_t* payload, int length) override;
    int Data(uint32_t address, const uint8_t* data, int count) override;
    int Digest(uint8_t kind, uint32_t address, uint32_t length, uint32_t& crc) override;
    bool CanDigest() const override { return m_canDigest; }

    uint32_t Rate() const { return m_settings.rate; }
    // Whether the connected controller takes deflated chunks (and this end sends them).
    bool Deflating() const { return m_deflating; }
    const Counters& Stats() const { return m_counters; }
    // Milliseconds one attempt waits for the answer to a request of `wireBytes` bytes.
    uint32_t AttemptMs(std::size_t wireBytes) const;

private:
    // Sends the request and waits for its answer; 0 with `answer` filled, or kTimeout.
    int Transact(serial_frame::Request& request, serial_frame::Answer& answer);
    // One attempt of the request in flight: the frame (after a delimiter when the line is in
    // doubt) and the wait for its answer.
    uint64_t Send(bool again, const CallBudget& budget) override;
    Heard Await(uint32_t waitMs) override;
    // One call: the controller's result or the channel's own error; the answer's value goes
    // to `value` when given. `busyMs`: the controller's work time beyond the answer time.
    int Call(serial_frame::Request& request, int32_t* value, uint32_t busyMs = 0);
    int Simple(uint8_t call, int mode, int32_t* value);
    // Moves this end's port to `rate` once every byte written has left.
    void SwitchRate(uint32_t rate);
    // After a line-speed command without an answer: 0 when the controller answers at `rate`
    // (it took the command), kRateRefused when it still answers at the old rate, kTimeout when
    // it answers at neither. The port is left at the rate that answered.
    int FindRateAfterSwitch(uint32_t rate);
    // Fills `request` with the deflated form of the chunk when that is shorter; false when
    // the chunk is to go plain.
    bool Deflate(const uint8_t* data, std::size_t count, serial_frame::Request& request);

    std::unique_ptr<vekcommon::SerialPort> m_port;
    Settings m_settings;
    MillisecondClock m_clock;
    uint8_t m_sequence;
    uint32_t m_link;
    bool m_lineInDoubt = true;  // before the first frame and after a lost answer
    serial_frame::FrameReader m_reader;
    Counters m_counters;
    std::vector<uint8_t> m_wire;
    std::vector<uint8_t> m_input = std::vector<uint8_t>(4096);
    // The address after the bytes of the last DATA request the controller answered; only
    // then do both ends agree on it.
    bool m_nextKnown = false;
    uint32_t m_nextAddress = 0;
    bool m_deflating = false;
    bool m_canDigest = false;  // announced by the last connect answer
    uint32_t m_busyMs = 0;     // the controller's work time for the current request
    serial_frame::Request* m_request = nullptr;  // the request in flight and its answer
    serial_frame::Answer* m_answer = nullptr;
    // Both ends' streams hold the same history: every chunk fed to this end's deflater since
    // the last restart was answered 0 by the controller.
    bool m_streamInStep = false;
    chunk_stream::Deflater m_deflater;
    std::vector<uint8_t> m_deflated;
};

}  // namespace vekcom
