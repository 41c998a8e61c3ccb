// One open link to a controller, whatever carries it. Every operation returns 0 or a
// library error code; no answer at all is vekcom_error::kTimeout.
#pragma once

#include <cstdint>

class Channel {
public:
    virtual ~Channel() = default;
    // Greets the controller; `station` receives the station number it reports.
    virtual int Connect(int mode, uint16_t& station) = 0;
    virtual int Close(int mode) = 0;
    virtual int ReadStatus(int mode, int32_t& status) = 0;
    virtual int Stop(int mode) = 0;
    virtual int Command(int code, const uint8_t* payload, int length) = 0;
    virtual int Data(uint32_t address, const uint8_t* data, int count) = 0;
};
