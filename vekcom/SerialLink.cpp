#include "vekcom/SerialLink.h"

#include <random>

#include "vekcommon/ErrorCodes.h"
#include "vekcom/SerialChannel.h"
#include "vekcommon/SerialPort.h"
#include "vekcom/SetupBytes.h"

namespace vekcom {

int OpenSerialLink(const ChannelSetup& setup, ClockSource& clock, std::unique_ptr<Channel>& channel,
                   std::string& problem) {
    const std::string portName = "COM" + std::to_string(setup.comPort());
    std::string device = SerialDevice(setup);
    if (device.empty()) {
        device = vekcommon::DefaultSerialDevice(setup.comPort());
    }
    const std::string where = device.empty() ? portName : portName + ", " + device;
    if (setup.baudRate() <= 0) {
        problem = where + ": baud rate " + std::to_string(setup.baudRate()) + " is not valid";
        return vekcom_error::kPortOpenFailed;
    }
    std::string reason;
    std::unique_ptr<vekcommon::SerialPort> port =
        vekcommon::OpenSerialPort(device, static_cast<uint32_t>(setup.baudRate()), reason);
    if (port == nullptr) {
        problem = where + ": " + reason;
        return vekcom_error::kPortOpenFailed;
    }
    SerialChannel::Settings settings;
    settings.rate = static_cast<uint32_t>(setup.baudRate());
    settings.answerMs = SerialTimeoutMs(setup) == 0 ? 1 : SerialTimeoutMs(setup);
    settings.retries = SerialRetries(setup);
    // A fresh link id and starting number per link: the controller takes the CONNECT of a
    // new id for a new link whatever its number, and no late frame of an earlier link
    // passes for one of this link's.
    std::random_device random;
    uint32_t link = 0;
    while (link == 0) {
        link = static_cast<uint32_t>(random());
    }
    const auto first = static_cast<uint8_t>(random());
    channel = std::make_unique<SerialChannel>(std::move(port), settings, clock, first, link);
    return vekcom_error::kOk;
}

}  // namespace vekcom
