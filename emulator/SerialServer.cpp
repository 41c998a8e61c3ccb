#include "emulator/SerialServer.h"

#include "vekcommon/VekLibrary.h"
#include "vekcommon/ErrorCodes.h"

namespace vekemu {

namespace sf = serial_frame;

SerialServer::SerialServer(VekEmulator& emulator, vekcommon::SerialPort& port,
                           uint32_t configuredRate, const LineTiming* timing, ClockSource& clock)
    : RequestServer(emulator, clock),
      m_port(port),
      m_lastRequestMs(m_clock.Now64()),
      m_configuredRate(configuredRate),
      m_rate(configuredRate) {
    if (timing != nullptr) {
        m_timing = *timing;
    }
}

void SerialServer::Feed(const uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (m_frameBytes == 0 && m_timing) {
            m_requestStart = LineTiming::Clock::now();
        }
        ++m_frameBytes;
        const uint64_t droppedBefore = m_reader.Dropped();
        const bool frame = m_reader.Push(data[i]);
        m_counters.dropped += m_reader.Dropped() - droppedBefore;
        if (frame) {
            Handle(m_reader.Content(), m_frameBytes);
        }
        if (data[i] == sf::kDelimiter) {
            m_frameBytes = 0;
        }
    }
}

bool SerialServer::ServeOne(uint32_t waitMs) {
    const std::size_t n = m_port.Read(m_input.data(), m_input.size(), waitMs);
    Feed(m_input.data(), n);
    if (m_rate != m_configuredRate && m_clock.Now64() - m_lastRequestMs >= kRateFallbackMs) {
        SwitchLine(0);
    }
    return n > 0;
}

bool SerialServer::Acceptable(const sf::Request& request) const {
    switch (request.call) {
        case sf::kCallDataNext:
            return m_nextKnown;
        case sf::kCallDataDeflated:
            return m_inflates && ((request.flags & sf::kDeflatedAddress) != 0 || m_nextKnown) &&
                   ((request.flags & sf::kDeflatedRestart) != 0 || m_inflater.Live());
        default:
            return true;
    }
}

VekEmulator::Reply SerialServer::CarryOut(const sf::Request& request, std::size_t wireBytes) {
    int length = static_cast<int>(request.bodySize);
    const uint8_t* bytes = request.body;
    switch (request.call) {
        case sf::kCallConnect:
            m_nextKnown = false;
            m_inflater.Drop();
            return m_emulator.Connect(request.mode);
        case sf::kCallClose:
            return m_emulator.Close(request.mode);
        case sf::kCallStatus:
            return m_emulator.ReadStatus(request.mode);
        case sf::kCallStop:
            return m_emulator.Stop(request.mode);
        case sf::kCallCommand:
            return m_emulator.Command(request.code, request.body, length);
        case sf::kCallDigest:
            return m_emulator.Digest(request.kind, request.address, request.length);
        case sf::kCallDataDeflated:
            if ((request.flags & sf::kDeflatedRestart) != 0) {
                m_inflater.Restart();
            }
            if (request.count > sf::kMaxBody ||
                !m_inflater.Expand(request.body, request.bodySize, request.count, m_inflated)) {
                // Bytes that are no chunk of the stream, that do not end at a flush point or
                // inflate to other than their count: nothing is written, and only a restart
                // continues the stream.
                VekEmulator::Reply refused;
                refused.result = vekcom_error::kChunkRefused;
                return refused;
            }
            bytes = m_inflated.data();
            length = static_cast<int>(m_inflated.size());
            break;
        default:
            break;
    }
    const bool addressed =
        request.call == sf::kCallData ||
        (request.call == sf::kCallDataDeflated && (request.flags & sf::kDeflatedAddress) != 0);
    const uint32_t address = addressed ? request.address : m_nextAddress;
    m_nextKnown = true;
    m_nextAddress = address + static_cast<uint32_t>(length);
    return m_emulator.Data(address, bytes, length, wireBytes);
}

void SerialServer::Deliver(const std::vector<uint8_t>& answer) {
    m_port.Write(answer.data(), answer.size());
}

void SerialServer::SwitchLine(uint32_t rate) {
    if (rate == 0) {
        rate = m_configuredRate;
    }
    if (rate == m_rate) {
        return;
    }
    // The answer must leave at the old rate first.
    m_port.Drain();
    m_port.SetRate(rate);
    m_rate = rate;
    RequestServer::SwitchLine(rate);
}

void SerialServer::Handle(const std::vector<uint8_t>& content, std::size_t wireBytes) {
    sf::Request request;
    if (!sf::ParseRequest(content, request)) {
        ++m_counters.dropped;  // an answer, or a call that does not exist
        return;
    }
    if (m_remembers && request.sequence == m_lastSequence &&
        (request.call != sf::kCallConnect || request.link == m_link)) {
        if (content != m_lastRequest) {
            ++m_counters.dropped;  // same number, other content: not to be trusted
            return;
        }
        m_lastRequestMs = m_clock.Now64();
        Replay(m_lastAnswer, wireBytes);
        return;
    }
    if (request.call == sf::kCallConnect && request.link != m_link) {
        // A CONNECT of another link always opens a new one, whatever its sequence number:
        // the earlier link's memory and data address are gone with it, and its late frames
        // no longer pass the reader.
        m_link = request.link;
        m_reader.SetLink(m_link);
        m_remembers = false;
    }
    // Any other number is a new request: a serial line does not reorder frames, so an old
    // request cannot come back late, and the library moves on to the next number after a
    // request that never arrived. A chunk without its address needs a chunk before it.
    if (!Acceptable(request)) {
        ++m_counters.dropped;
        return;
    }

    const VekEmulator::Reply reply = CarryOut(request, wireBytes);
    ++m_counters.requests;
    m_lastRequestMs = m_clock.Now64();
    m_lastAnswer.clear();
    if (reply.answered) {
        sf::Answer answer;
        answer.call = request.call;
        answer.sequence = request.sequence;
        answer.result = static_cast<uint8_t>(reply.result);
        answer.value = request.call == sf::kCallStatus    ? reply.status
                       : request.call == sf::kCallConnect ? reply.station
                       : request.call == sf::kCallDigest  ? static_cast<int32_t>(reply.crc)
                                                          : 0;
        answer.capabilities = static_cast<uint8_t>((m_inflates ? sf::kCanInflate : 0) |
                                                   (m_emulator.CanDigest() ? sf::kCanDigest : 0));
        sf::EncodeAnswer(answer, m_link, m_lastAnswer);
        // A digest that was carried out read its range of flash back first.
        const uint64_t read =
            request.call == sf::kCallDigest && reply.result == 0 ? request.length : 0;
        Answer(m_lastAnswer, wireBytes, read);
        AfterAnswer(request.call == sf::kCallCommand &&
                        request.code == vek_command::kSetLineSpeed &&
                        reply.result == vekcom_error::kOk,
                    request.call == sf::kCallClose);
    }
    m_remembers = true;
    m_lastSequence = request.sequence;
    m_lastRequest = content;
}

}  // namespace vekemu
