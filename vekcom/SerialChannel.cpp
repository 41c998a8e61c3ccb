#include "vekcom/SerialChannel.h"

#include "vekcommon/VekLibrary.h"
#include "vekcom/CallBudget.h"
#include "vekcom/Transaction.h"
#include "vekcommon/ErrorCodes.h"

namespace vekcom {

namespace sf = serial_frame;

SerialChannel::SerialChannel(std::unique_ptr<vekcommon::SerialPort> port, const Settings& settings,
                             ClockSource& clock, uint8_t firstSequence, uint32_t link)
    : m_port(std::move(port)),
      m_settings(settings),
      m_clock(clock),
      m_sequence(firstSequence),
      m_link(link) {
    if (m_settings.rate == 0) {
        m_settings.rate = 9600;
    }
    m_reader.SetLink(m_link);
}

uint32_t SerialChannel::AttemptMs(std::size_t wireBytes) const {
    // 10 bits a byte at 8N1, both ways, rounded up.
    const uint64_t bits = 10ull * (wireBytes + sf::kMaxAnswerWire);
    const uint64_t wireMs = (bits * 1000 + m_settings.rate - 1) / m_settings.rate;
    return static_cast<uint32_t>(wireMs + m_settings.answerMs);
}

CallAttempts::Heard SerialChannel::Await(uint32_t waitMs) {
    const std::size_t n = m_port->Read(m_input.data(), m_input.size(), waitMs);
    for (std::size_t i = 0; i < n; ++i) {
        const uint64_t droppedBefore = m_reader.Dropped();
        const bool frame = m_reader.Push(m_input[i]);
        m_counters.dropped += m_reader.Dropped() - droppedBefore;
        if (!frame) {
            continue;
        }
        if (sf::ParseAnswer(m_reader.Content(), *m_answer) && m_answer->call == m_request->call &&
            m_answer->sequence == m_request->sequence) {
            // Nothing else is awaited: bytes after the answer are stale.
            return Heard::kAnswer;
        }
        ++m_counters.dropped;
    }
    return Heard::kNothing;
}

uint64_t SerialChannel::Send(bool again, const CallBudget& budget) {
    if (again) {
        m_lineInDoubt = true;
    }
    sf::EncodeRequest(*m_request, m_link, m_lineInDoubt, m_wire);
    // A write that fails is a lost frame: wait as if it went out, then retry.
    m_port->Write(m_wire.data(), m_wire.size());
    return AttemptMs(m_wire.size()) - m_settings.answerMs + budget.TimeoutMs() + m_busyMs;
}

int SerialChannel::Transact(sf::Request& request, sf::Answer& answer) {
    if (m_port == nullptr) {
        return vekcom_error::kLinkNotOpen;
    }
    request.sequence = ++m_sequence;
    // Whatever is pending belongs to earlier requests.
    m_port->DiscardInput();
    m_reader.Reset();
    m_request = &request;
    m_answer = &answer;
    const int r = RunTransaction(*this, CallBudget(m_settings.answerMs, m_settings.retries),
                                 m_clock, m_counters);
    if (r == vekcom_error::kOk) {
        m_lineInDoubt = false;
    }
    return r;
}

int SerialChannel::Call(sf::Request& request, int32_t* value, uint32_t busyMs) {
    sf::Answer answer;
    m_busyMs = busyMs;
    const int r = Transact(request, answer);
    m_busyMs = 0;
    return CallResult(r, answer, value);
}

int SerialChannel::Simple(uint8_t call, int mode, int32_t* value) {
    sf::Request request;
    request.call = call;
    request.mode = mode;
    return Call(request, value);
}

int SerialChannel::Connect(int mode, uint16_t& station) {
    m_nextKnown = false;
    m_deflating = false;
    m_canDigest = false;
    m_streamInStep = false;
    sf::Request request;
    request.call = sf::kCallConnect;
    request.mode = mode;
    request.link = m_link;
    sf::Answer answer;
    int r = Transact(request, answer);
    if (r == vekcom_error::kTimeout && m_port != nullptr) {
        // A controller left at a negotiated rate by a run that died hears nothing at the
        // configured rate until its silence time is over: look for it at those rates, and
        // go on at the one that answers (the next close takes it back to its own rate).
        const uint32_t configured = m_settings.rate;
        for (const uint32_t rate : kFallbackRates) {
            if (rate == configured || !vekcommon::SerialRateSupported(rate)) {
                continue;
            }
            SwitchRate(rate);
            r = Transact(request, answer);
            if (r != vekcom_error::kTimeout) {
                break;
            }
        }
        if (r == vekcom_error::kTimeout) {
            SwitchRate(configured);
        }
    }
    if (r != vekcom_error::kOk) {
        return r;
    }
    if (answer.result == vekcom_error::kOk) {
        station = static_cast<uint16_t>(answer.value);
        m_deflating = m_settings.compress && (answer.capabilities & sf::kCanInflate) != 0;
        m_canDigest = (answer.capabilities & sf::kCanDigest) != 0;
    }
    return answer.result;
}

void SerialChannel::SwitchRate(uint32_t rate) {
    // A real UART garbles the bytes still in its buffer when the rate changes under them.
    m_port->Drain();
    // A port that fails here leaves a line that will not answer: the next call ends in
    // kTimeout.
    m_port->SetRate(rate);
    m_settings.rate = rate;
}

int SerialChannel::FindRateAfterSwitch(uint32_t rate) {
    const uint32_t old = m_settings.rate;
    int32_t status = 0;
    SwitchRate(rate);
    if (Simple(sf::kCallStatus, 0, &status) != vekcom_error::kTimeout) {
        return vekcom_error::kOk;  // it took the command and only its answer was lost
    }
    SwitchRate(old);
    if (Simple(sf::kCallStatus, 0, &status) != vekcom_error::kTimeout) {
        // Still at the old rate: the command never arrived, or its refusal was lost.
        return vekcom_error::kRateRefused;
    }
    return vekcom_error::kTimeout;
}

int SerialChannel::Close(int mode) {
    const int r = Simple(sf::kCallClose, mode, nullptr);
    m_port.reset();
    return r;
}

int SerialChannel::ReadStatus(int mode, int32_t& status) {
    int32_t value = 0;
    const int r = Simple(sf::kCallStatus, mode, &value);
    if (r == vekcom_error::kOk) {
        status = value;
    }
    return r;
}

int SerialChannel::Stop(int mode) {
    return Simple(sf::kCallStop, mode, nullptr);
}

int SerialChannel::Command(int code, const uint8_t* payload, int length) {
    if (length < 0 || static_cast<std::size_t>(length) > sf::kMaxBody) {
        return vekcom_error::kBadArgument;
    }
    const bool rateSwitch = code == vek_command::kSetLineSpeed && length == 4;
    uint32_t rate = 0;
    if (rateSwitch) {
        rate = (static_cast<uint32_t>(payload[0]) << 24) |
               (static_cast<uint32_t>(payload[1]) << 16) |
               (static_cast<uint32_t>(payload[2]) << 8) | payload[3];
        // A rate this port cannot run would leave the line dead once the controller took
        // it: refuse it here, so the caller goes on to its next rate. Rates that are no
        // rate at all are the controller's to refuse.
        if (rate >= 1 && rate <= 0x7FFFFFFFu && !vekcommon::SerialRateSupported(rate)) {
            return vekcom_error::kRateRefused;
        }
    }
    sf::Request request;
    request.call = sf::kCallCommand;
    request.code = code;
    request.body = payload;
    request.bodySize = static_cast<std::size_t>(length);
    const int r = Call(request, nullptr);
    // A command starts or ends a download: the next deflated chunk begins a new stream.
    m_streamInStep = false;
    if (rateSwitch && r == vekcom_error::kOk) {
        // The controller switches once its answer has left; the answer is read, so both
        // ends now run at the new rate.
        SwitchRate(rate);
    } else if (rateSwitch && r == vekcom_error::kTimeout && m_port != nullptr) {
        // The answer may be lost after the controller switched: find out where it is, so
        // that a line fault never passes for a failure of the next step.
        return FindRateAfterSwitch(rate);
    }
    return r;
}

int SerialChannel::Data(uint32_t address, const uint8_t* data, int count) {
    if (count < 0 || static_cast<std::size_t>(count) > sf::kMaxBody) {
        return vekcom_error::kChunkTooLong;
    }
    sf::Request request;
    // A chunk that continues the last one leaves its address out.
    const bool continues = m_nextKnown && address == m_nextAddress;
    request.address = address;
    const bool deflated =
        m_deflating && count > 0 && Deflate(data, static_cast<std::size_t>(count), request);
    if (deflated) {
        request.call = sf::kCallDataDeflated;
        request.flags |= continues ? 0 : sf::kDeflatedAddress;
        ++m_counters.deflatedChunks;
    } else {
        request.call = continues ? sf::kCallDataNext : sf::kCallData;
        request.body = data;
        request.bodySize = static_cast<std::size_t>(count);
    }
    const int r = Call(request, nullptr);
    // Without an answer it is not known whether the controller carried the request out.
    m_nextKnown = r != vekcom_error::kTimeout;
    m_nextAddress = address + static_cast<uint32_t>(count);
    if (deflated && r != vekcom_error::kOk) {
        m_streamInStep = false;
    }
    return r;
}

int SerialChannel::Digest(uint8_t kind, uint32_t address, uint32_t length, uint32_t& crc) {
    return DigestCall<sf::Request>(sf::kCallDigest, kind, address, length, crc,
                                   [this](sf::Request& request, int32_t* value, uint32_t busyMs) {
                                       return Call(request, value, busyMs);
                                   });
}

bool SerialChannel::Deflate(const uint8_t* data, std::size_t count, sf::Request& request) {
    const bool restart = !m_streamInStep;
    // From here this end's stream holds the chunk: out of step unless the controller
    // inflates it too.
    m_streamInStep = false;
    if (!m_deflater.Compress(data, count, restart, m_deflated)) {
        return false;
    }
    // The flags byte and the count are the price of the deflated form; the address costs the
    // same in both.
    if (m_deflated.size() + 3 >= count) {
        return false;
    }
    request.flags = restart ? sf::kDeflatedRestart : 0;
    request.count = static_cast<uint16_t>(count);
    request.body = m_deflated.data();
    request.bodySize = m_deflated.size();
    m_streamInStep = true;  // until an answer other than 0 says otherwise
    return true;
}

}  // namespace vekcom
