// The logic of the settings dialog: the setup's fields as the texts and check marks the
// dialog shows, which fields matter for each channel type, and the checked way back into
// the setup. The Win32 dialog only moves these values in and out of its controls.
#pragma once

#include <string>

#include "vekcommon/ChannelSetup.h"

namespace vekcom {

enum class FormField {
    kComPort,
    kBaudRate,
    kStation,
    kAutoStation,
    kIpAddress,
    kIpPort,
    kModemName,
    kPhoneNumber,
    kWaiting,
    kDontClose,
    kFdlStation,
};

struct ConnectionForm {
    int channelType = 0;  // 0..7; -1 when the setup's type is none of them
    bool emulator = false;
    std::string comPort;
    std::string baudRate;
    std::string station;
    bool autoStation = false;
    std::string ipAddress;
    std::string ipPort;
    std::string modemName;
    std::string phoneNumber;
    bool waiting = false;
    bool dontClose = false;
    std::string fdlStation;
};

// Display names of the channel types 0..7, for the type list.
const char* ChannelTypeName(int type);
constexpr int kChannelTypeCount = 8;

ConnectionForm FormFromSetup(const ChannelSetup& setup);

// Whether the field matters for the type (a modem that waits for a call dials no number).
bool FieldEnabled(const ConnectionForm& form, FormField field);

// Checks every enabled field and, when all are valid, writes them into `setup` (fields that
// are not enabled keep their values). False with `error` naming the first bad field and
// `badField` set; `setup` is then unchanged.
bool ApplyForm(const ConnectionForm& form, ChannelSetup& setup, std::string& error,
               FormField& badField);

}  // namespace vekcom
