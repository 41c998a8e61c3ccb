/*
 * Moves connection settings between a ChannelSetup and the text fields of the connection form.
 * FormFromSetup turns the stored numbers into strings. FieldEnabled decides from the channel type
 * which fields apply. ApplyForm parses only the enabled fields back into a copy of the setup. The
 * copy replaces the caller's setup only when every enabled field parses; otherwise it reports the
 * first bad field and its message.
 */
#include "vekcom/ConnectionForm.h"

#include <limits>

#include "vekcom/SetupBytes.h"
#include "vekcom/SetupIni.h"
#include "vekcommon/DottedAddress.h"
#include "vekcommon/NumberText.h"

namespace vekcom {

namespace {

// Indexed by channel type, so the order must match the numbers FieldEnabled tests: 0 serial, 1
// modem, 2 RAS dial-up, 4 Tarn, 5 UDP, 7 the gateway.
const char* const kTypeNames[kChannelTypeCount] = {
    "Serial port", "Modem", "RAS dial-up", "PC104", "Tarn", "UDP", "USB", "Wendel gateway",
};

}  // namespace

// An out-of-range type yields an empty name instead of reading past the table.
const char* ChannelTypeName(int type) {
    return type >= 0 && type < kChannelTypeCount ? kTypeNames[type] : "";
}

ConnectionForm FormFromSetup(const ChannelSetup& s) {
    ConnectionForm f;
    const int type = s.channelType();
    // An unknown stored type becomes -1. That disables every field in FieldEnabled and makes
    // ApplyForm ask for a channel type.
    f.channelType = type >= 0 && type < kChannelTypeCount ? type : -1;
    f.emulator = UsesEmulator(s);
    f.comPort = std::to_string(s.comPort());
    f.baudRate = std::to_string(s.baudRate());
    f.station = std::to_string(s.station());
    f.autoStation = s.autoStation() != 0;
    f.ipAddress = vekcommon::DottedAddress(s.ipAddress());
    f.ipPort = std::to_string(s.ipPort());
    f.modemName = s.modemName();
    f.phoneNumber = s.phoneNumber();
    f.waiting = s.waiting() != 0;
    f.dontClose = s.dontClose() != 0;
    f.fdlStation = std::to_string(s.fdlStation());
    return f;
}

bool FieldEnabled(const ConnectionForm& form, FormField field) {
    const int t = form.channelType;
    switch (field) {
        case FormField::kComPort:
            return t == 0 || t == 1 || t == 2 || t == 4;
        case FormField::kBaudRate:
            return t == 0 || t == 4;
        case FormField::kStation:
            // The station is typed by hand only while automatic station is off.
            return t >= 0 && !form.autoStation;
        case FormField::kAutoStation:
            return t >= 0;
        case FormField::kIpAddress:
        case FormField::kIpPort:
            return t == 5 || t == 7;
        case FormField::kModemName:
        case FormField::kDontClose:
            return t == 1 || t == 2;
        case FormField::kPhoneNumber:
            // With waiting set, a modem takes no phone number; RAS dial-up always takes one.
            return t == 2 || (t == 1 && !form.waiting);
        case FormField::kWaiting:
            return t == 1;
        case FormField::kFdlStation:
            return t == 7;
    }
    // Reached only for a field value outside the listed cases.
    return false;
}

bool ApplyForm(const ConnectionForm& f, ChannelSetup& setup, std::string& error,
               FormField& badField) {
    if (f.channelType < 0 || f.channelType >= kChannelTypeCount) {
        error = "Choose a channel type.";
        // The missing type is reported against the COM port field.
        badField = FormField::kComPort;
        return false;
    }
    // Editing a copy means a failing field leaves `setup` untouched, even when earlier fields had
    // already parsed.
    ChannelSetup s = setup;
    s.setChannelType(static_cast<int16_t>(f.channelType));
    SetUsesEmulator(s, f.emulator);
    const auto bad = [&](FormField field, const std::string& text) {
        error = text;
        badField = field;
        return false;
    };
    // One parse result shared by every numeric field; each successful parse writes it before it is
    // stored.
    long long n = 0;
    // A disabled field is skipped, so the setup keeps its earlier value for it; nothing is
    // cleared.
    if (FieldEnabled(f, FormField::kComPort)) {
        if (!vekcommon::ParseBoundedInteger(f.comPort, 1, 255, n, vekcommon::NumberForm::kDigits)) {
            return bad(FormField::kComPort, "The COM port must be a number from 1 to 255.");
        }
        s.setComPort(static_cast<int16_t>(n));
    }
    if (FieldEnabled(f, FormField::kBaudRate)) {
        // The upper bound is the int32_t maximum, so the parsed rate always fits the cast to
        // int32_t below.
        if (!vekcommon::ParseBoundedInteger(f.baudRate, 1, std::numeric_limits<int32_t>::max(), n,
                                            vekcommon::NumberForm::kDigits)) {
            return bad(FormField::kBaudRate, "The baud rate must be a positive number.");
        }
        s.setBaudRate(static_cast<int32_t>(n));
    }
    if (FieldEnabled(f, FormField::kStation)) {
        if (!vekcommon::ParseBoundedInteger(f.station, 0, 65535, n,
                                            vekcommon::NumberForm::kDigits)) {
            return bad(FormField::kStation, "The station must be a number from 0 to 65535.");
        }
        s.setStation(static_cast<uint16_t>(n));
    }
    if (FieldEnabled(f, FormField::kAutoStation)) {
        s.setAutoStation(f.autoStation ? 1 : 0);
    }
    if (FieldEnabled(f, FormField::kIpAddress)) {
        uint32_t a = 0;
        if (!vekcommon::ParseDottedAddress(f.ipAddress, a)) {
            return bad(FormField::kIpAddress,
                       "The IP address must be four numbers from 0 to 255, as in 127.0.0.1.");
        }
        s.setIpAddress(a);
    }
    if (FieldEnabled(f, FormField::kIpPort)) {
        if (!vekcommon::ParseBoundedInteger(f.ipPort, 1, 65535, n,
                                            vekcommon::NumberForm::kDigits)) {
            return bad(FormField::kIpPort, "The IP port must be a number from 1 to 65535.");
        }
        s.setIpPort(static_cast<uint16_t>(n));
    }
    if (FieldEnabled(f, FormField::kModemName)) {
        // The name must be shorter than kModemNameSize; a name of that length or longer is
        // rejected.
        if (f.modemName.size() >= ChannelSetup::kModemNameSize) {
            return bad(FormField::kModemName,
                       "The modem name is too long (at most 67 characters).");
        }
        s.setModemName(f.modemName);
    }
    if (FieldEnabled(f, FormField::kPhoneNumber)) {
        if (f.phoneNumber.size() >= ChannelSetup::kPhoneNumberSize) {
            return bad(FormField::kPhoneNumber,
                       "The phone number is too long (at most 151 characters).");
        }
        s.setPhoneNumber(f.phoneNumber);
    }
    if (FieldEnabled(f, FormField::kWaiting)) {
        s.setWaiting(f.waiting ? 1 : 0);
    }
    if (FieldEnabled(f, FormField::kDontClose)) {
        s.setDontClose(f.dontClose ? 1 : 0);
    }
    // The fieldbus station is checked only for the gateway type (7) and must lie in 0 to 65535.
    if (FieldEnabled(f, FormField::kFdlStation)) {
        if (!vekcommon::ParseBoundedInteger(f.fdlStation, 0, 65535, n,
                                            vekcommon::NumberForm::kDigits)) {
            return bad(FormField::kFdlStation,
                       "The fieldbus station must be a number from 0 to 65535.");
        }
        s.setFdlStation(static_cast<uint16_t>(n));
    }
    // Only here, after every enabled field has parsed, does the caller's setup change.
    setup = s;
    return true;
}

}  // namespace vekcom
