/*
 * Turns byte counts into the time a serial line and the controller's flash reads would take, and
 * sleeps until an answer would have finished leaving the wire.
 */
#include "emulator/LineTiming.h"

#include <algorithm>
#include <thread>

namespace vekemu {

std::chrono::microseconds LineTiming::WireTime(std::size_t bytes) const {
    // Ten bits per byte: 100 bytes at 9600 baud take 10*100*1000000/9600 = 104166 microseconds.
    return std::chrono::microseconds(10ull * bytes * 1000000ull / m_rate);
}

std::chrono::microseconds LineTiming::FlashReadTime(uint64_t bytes) const {
    return std::chrono::microseconds(bytes * 1000000ull / m_flashReadRate);
}

void LineTiming::BeforeAnswer(Clock::time_point requestStart, std::size_t requestBytes,
                              std::size_t answerBytes, uint64_t flashReadBytes) const {
    const Clock::time_point arrived = requestStart + WireTime(requestBytes);
    // When handling already took longer than the request's arrival, the wait counts from now;
    // otherwise it counts from the arrival.
    const Clock::time_point start = std::max(arrived, Clock::now());
    std::this_thread::sleep_until(start + std::chrono::microseconds(m_latencyUs) +
                                  FlashReadTime(flashReadBytes) + WireTime(answerBytes));
}

}  // namespace vekemu
