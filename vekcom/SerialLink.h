// Opens the serial channel a setup describes: its port (the setup's device, else the default
// device of its COM port) at its baud rate, with its answer time and retransmissions.
#pragma once

#include <memory>
#include <string>

#include "emulator/VekEmulator.h"
#include "vekcommon/ChannelSetup.h"
#include "vekcom/Channel.h"

namespace vekcom {

// 0 with `channel` set, or kPortOpenFailed with `problem` naming the port and the reason.
int OpenSerialLink(const ChannelSetup& setup, ClockSource& clock, std::unique_ptr<Channel>& channel,
                   std::string& problem);

}  // namespace vekcom
