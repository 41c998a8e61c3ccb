// Line timing for the emulator's transports: makes a pseudo-terminal or a loopback socket
// take as long as a serial wire would. A request of N bytes takes N * 10 / rate seconds to
// arrive (8N1: ten bits a byte), the controller then takes its answer latency, and the
// answer of M bytes takes M * 10 / rate seconds to leave; only then is it handed over. A flash
// digest also takes the time to read its range back at the flash read rate before it answers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vekemu {

class LineTiming {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr uint32_t kDefaultFlashReadRate = 1000000;  // bytes a second

    LineTiming(uint32_t configuredRate, uint32_t latencyUs,
               uint32_t flashReadRate = kDefaultFlashReadRate)
        : m_configuredRate(configuredRate),
          m_rate(configuredRate),
          m_latencyUs(latencyUs),
          m_flashReadRate(flashReadRate == 0 ? kDefaultFlashReadRate : flashReadRate) {}

    // Waits until the answer would have left the wire, for a request whose first byte came
    // at `requestStart` and that read `flashReadBytes` bytes of flash back.
    void BeforeAnswer(Clock::time_point requestStart, std::size_t requestBytes,
                      std::size_t answerBytes, uint64_t flashReadBytes = 0) const;
    // The time the controller takes to read `bytes` of flash back.
    std::chrono::microseconds FlashReadTime(uint64_t bytes) const;

    // The line speed from the next request on (an accepted command 3), and back to the
    // configured one (a closed link).
    void SwitchTo(uint32_t rate) { m_rate = rate == 0 ? m_configuredRate : rate; }
    void Reset() { m_rate = m_configuredRate; }
    uint32_t Rate() const { return m_rate; }

private:
    std::chrono::microseconds WireTime(std::size_t bytes) const;

    uint32_t m_configuredRate;
    uint32_t m_rate;
    uint32_t m_latencyUs;
    uint32_t m_flashReadRate;
};

}  // namespace vekemu
