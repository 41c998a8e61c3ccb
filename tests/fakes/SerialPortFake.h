// A serial port in memory. Reads return the bytes queued in `input`; a read that finds none
// moves the clock on by its whole wait, as a silent line would. Writes are recorded and
// handed to `onWrite`, the other end of the line when a test joins two ports.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "vekcommon/Clock.h"
#include "vekcommon/SerialPort.h"

class SerialPortFake : public vekcommon::SerialPort {
public:
    explicit SerialPortFake(ClockSource& clock) : m_clock(clock) {}

    std::deque<uint8_t> input;
    std::vector<std::vector<uint8_t>> writes;  // each Write's bytes
    std::vector<uint32_t> rates;               // each SetRate's rate
    std::vector<int> drainsAtRates;            // the drains before each SetRate
    uint32_t rate = 9600;
    bool acceptsRates = true;
    int drains = 0;
    std::function<void(const std::vector<uint8_t>&)> onWrite;

    bool SetRate(uint32_t r) override {
        rates.push_back(r);
        drainsAtRates.push_back(drains);
        if (acceptsRates) {
            rate = r;
        }
        return acceptsRates;
    }
    bool Write(const uint8_t* data, std::size_t size) override {
        writes.emplace_back(data, data + size);
        if (onWrite) {
            onWrite(writes.back());
        }
        return true;
    }
    std::size_t Read(uint8_t* buffer, std::size_t capacity, uint32_t timeoutMs) override {
        if (input.empty()) {
            m_clock.Sleep(timeoutMs);
            return 0;
        }
        std::size_t n = 0;
        while (n < capacity && !input.empty()) {
            buffer[n++] = input.front();
            input.pop_front();
        }
        return n;
    }
    void Drain() override { ++drains; }
    void DiscardInput() override { input.clear(); }

private:
    ClockSource& m_clock;
};
