/*
 * Maps a ChannelSetup to and from an ini section through one table, kFieldKeys, which pairs each
 * key with its field's byte offset, width, size and allowed range. ReadSetupFromIni starts from
 * DefaultSetup() and the default emulator options, then passes each key of the section to
 * ApplyField. WriteSetupToIni prints each table entry with FieldText, so reading and writing share
 * the same offsets and widths. The key Emulator, and keys that begin with it, are handled outside
 * the table: the first is the emulator flag, the others are emulator options. Only the first
 * problem found is kept as text, and its code also goes into the setup's library bytes.
 */
#include "vekcom/SetupIni.h"

#include <limits>

#include "vekcom/SetupBytes.h"
#include "vekcommon/DottedAddress.h"
#include "vekcommon/ErrorCodes.h"
#include "vekcommon/NumberText.h"
#include "vekcommon/SameName.h"

namespace vekcom {

namespace {

enum class Width { kI16, kU16, kI32, kU32, kText, kAddress };

// lo and hi bound the parsed integer, both inclusive; text and address entries leave them 0
// because ApplyField does not use them for those widths.
struct FieldKey {
    const char* key;
    Width width;
    std::size_t offset;
    std::size_t size;  // text fields: bytes including the NUL
    long long lo;
    long long hi;
};

// The bounds are held as long long so that the whole uint32_t range, up to 4294967295, fits in the
// same field type as the negative int16_t and int32_t minimums.
constexpr long long kI16Min = std::numeric_limits<int16_t>::min();
constexpr long long kI16Max = std::numeric_limits<int16_t>::max();
constexpr long long kI32Min = std::numeric_limits<int32_t>::min();
constexpr long long kI32Max = std::numeric_limits<int32_t>::max();
constexpr long long kU16Max = std::numeric_limits<uint16_t>::max();
constexpr long long kU32Max = std::numeric_limits<uint32_t>::max();

// Keys in the order they are written.
const FieldKey kFieldKeys[] = {
    {"ChannelType", Width::kI16, ChannelSetup::kChannelTypeOffset, 2, kI16Min, kI16Max},
    {"ComPort", Width::kI16, ChannelSetup::kComPortOffset, 2, kI16Min, kI16Max},
    {"KymMode", Width::kU32, ChannelSetup::kKymModeOffset, 4, 0, kU32Max},
    {"SettingA", Width::kU32, ChannelSetup::kSettingAOffset, 4, 0, kU32Max},
    {"SettingB", Width::kU32, ChannelSetup::kSettingBOffset, 4, 0, kU32Max},
    {"BaudRate", Width::kI32, ChannelSetup::kBaudRateOffset, 4, kI32Min, kI32Max},
    {"DontClose", Width::kU32, ChannelSetup::kDontCloseOffset, 4, 0, kU32Max},
    {"AutoStation", Width::kU32, ChannelSetup::kAutoStationOffset, 4, 0, kU32Max},
    {"ModemName", Width::kText, ChannelSetup::kModemNameOffset, ChannelSetup::kModemNameSize, 0, 0},
    {"Waiting", Width::kU32, ChannelSetup::kWaitingOffset, 4, 0, kU32Max},
    {"PhoneNumber", Width::kText, ChannelSetup::kPhoneNumberOffset, ChannelSetup::kPhoneNumberSize,
     0, 0},
    {"Station", Width::kU16, ChannelSetup::kStationOffset, 2, 0, kU16Max},
    {"FdlStation", Width::kU16, ChannelSetup::kFdlStationOffset, 2, 0, kU16Max},
    {"IpPort", Width::kU16, ChannelSetup::kIpPortOffset, 2, 0, kU16Max},
    {"IpAddress", Width::kAddress, ChannelSetup::kIpAddressOffset, 4, 0, 0},
    // The library's own keys.
    {"UdpTimeoutMs", Width::kU32, setup_bytes::kUdpTimeoutOffset, 4, 1, 60000},
    {"UdpRetries", Width::kU32, setup_bytes::kUdpRetriesOffset, 4, 0, 20},
    {"SerialDevice", Width::kText, setup_bytes::kSerialDeviceOffset, setup_bytes::kSerialDeviceSize,
     0, 0},
    {"SerialTimeoutMs", Width::kU32, setup_bytes::kSerialTimeoutOffset, 4, 1, 60000},
    {"SerialRetries", Width::kU32, setup_bytes::kSerialRetriesOffset, 4, 0, 20},
};
constexpr const char* kEmulatorKey = "Emulator";

// Stores the value; false when it does not parse or fit.
bool ApplyField(const FieldKey& f, const std::string& value, ChannelSetup& setup) {
    // Each branch parses into a local first and writes the setup only on success, so a rejected
    // value leaves the field as it was.
    long long n = 0;
    switch (f.width) {
        case Width::kText:
            // The size counts the NUL, so the text must be shorter than it: SerialDevice, with 128
            // bytes, takes at most 127 characters.
            if (value.size() >= f.size) {
                return false;
            }
            setup.SetText(f.offset, f.size, value);
            return true;
        case Width::kAddress: {
            uint32_t a = 0;
            if (!vekcommon::ParseDottedAddress(value, a)) {
                return false;
            }
            setup.SetLe32(f.offset, a);
            return true;
        }
        case Width::kI16:
        case Width::kU16:
            if (!vekcommon::ParseBoundedInteger(value, f.lo, f.hi, n)) {
                return false;
            }
            // A negative int16 value is stored as its two's-complement bits, so ComPort=-1 becomes
            // 0xFFFF; FieldText casts it back to int16_t and writes -1 again.
            setup.SetLe16(f.offset, static_cast<uint16_t>(n));
            return true;
        case Width::kI32:
        case Width::kU32:
            if (!vekcommon::ParseBoundedInteger(value, f.lo, f.hi, n)) {
                return false;
            }
            setup.SetLe32(f.offset, static_cast<uint32_t>(n));
            return true;
    }
    return false;
}

// Turns a field back into text that ApplyField accepts, printing it signed or unsigned according
// to its width so that negative fields survive a write and a read.
std::string FieldText(const FieldKey& f, const ChannelSetup& setup) {
    switch (f.width) {
        case Width::kText:
            return setup.GetText(f.offset, f.size);
        case Width::kAddress:
            return vekcommon::DottedAddress(setup.GetLe32(f.offset));
        case Width::kI16:
            return std::to_string(static_cast<int16_t>(setup.GetLe16(f.offset)));
        case Width::kU16:
            return std::to_string(setup.GetLe16(f.offset));
        case Width::kI32:
            return std::to_string(static_cast<int32_t>(setup.GetLe32(f.offset)));
        case Width::kU32:
            return std::to_string(setup.GetLe32(f.offset));
    }
    return {};
}

}  // namespace

// The serial answer time and retries are written with SetLe32 directly, since SetupBytes.h offers
// only getters for them.
ChannelSetup DefaultSetup() {
    ChannelSetup s;
    s.setChannelType(ChannelSetup::kSerial);
    s.setComPort(1);
    s.setKymMode(0);
    s.setBaudRate(9600);
    s.setStation(0);
    s.setIpAddress(0x7F000001);  // 127.0.0.1, the emulator program's default address
    SetUsesEmulator(s, false);
    SetUdpTimeoutMs(s, setup_bytes::kDefaultUdpTimeoutMs);
    SetUdpRetries(s, setup_bytes::kDefaultUdpRetries);
    s.SetLe32(setup_bytes::kSerialTimeoutOffset, setup_bytes::kDefaultSerialTimeoutMs);
    s.SetLe32(setup_bytes::kSerialRetriesOffset, setup_bytes::kDefaultSerialRetries);
    return s;
}

int ReadSetupFromIni(const IniFile& ini, const std::string& section, ChannelSetup& setup,
                     vekemu::EmulatorConfig& emulator, std::string& problem) {
    // Both outputs are reset first, so nothing from an earlier setup survives, and each key the
    // section lacks keeps its default.
    setup = DefaultSetup();
    emulator = vekemu::EmulatorConfig();
    // A line that breaks the file's form, or a key given twice, makes the file doubtful
    // whichever section is read; it is reported first.
    problem = ini.Problem();
    if (!ini.HasSection(section)) {
        // A missing section is not an error in itself: the code is kOk unless the file has a
        // problem of its own.
        const int code = problem.empty() ? vekcom_error::kOk : vekcom_error::kIniValueInvalid;
        SetSetupProblem(setup, code);
        return code;
    }
    // Keeps only the first message; once it is set, problem stays non-empty and the result is
    // kIniValueInvalid.
    const auto report = [&](const std::string& text) {
        if (problem.empty()) {
            problem = "section [" + section + "]: " + text;
        }
    };
    for (const auto& [key, value] : ini.Keys(section)) {
        bool known = false;
        for (const FieldKey& f : kFieldKeys) {
            if (vekcommon::SameName(key, f.key)) {
                known = true;
                // A bad value is reported, but the key still counts as known, so it is not
                // reported a second time as unknown.
                if (!ApplyField(f, value, setup)) {
                    report("value '" + value + "' of key " + f.key + " is not valid");
                }
            }
        }
        if (vekcommon::SameName(key, kEmulatorKey)) {
            known = true;
            // Only the exact texts 0 and 1 are accepted here, without the bounded integer parsing
            // the table keys get.
            if (value == "0" || value == "1") {
                SetUsesEmulator(setup, value == "1");
            } else {
                report("value '" + value + "' of key Emulator is not valid (0 or 1)");
            }
        } else if (!known && key.size() > 8 &&
                   vekcommon::SameName(key.substr(0, 8), kEmulatorKey)) {
            // A key longer than the 8 characters of Emulator that begins with them, such as
            // EmulatorSomething, is passed whole to ApplyEmulatorOption; the bare key Emulator was
            // already taken by the branch above.
            known = true;
            std::string error;
            if (!vekemu::ApplyEmulatorOption(emulator, key, value, error)) {
                report(error);
            }
        }
        if (!known) {
            report("unknown key " + key);
        }
    }
    const int code = problem.empty() ? vekcom_error::kOk : vekcom_error::kIniValueInvalid;
    SetSetupProblem(setup, code);
    return code;
}

void WriteSetupToIni(IniFile& ini, const std::string& section, const ChannelSetup& setup,
                     const vekemu::EmulatorConfig& emulator) {
    // Every table key is written, so a section written here reads back into the same bytes.
    for (const FieldKey& f : kFieldKeys) {
        ini.Set(section, f.key, FieldText(f, setup));
    }
    ini.Set(section, kEmulatorKey, UsesEmulator(setup) ? "1" : "0");
    // Emulator options at their defaults are removed, so the section says what differs.
    for (const vekemu::EmulatorOption& o : vekemu::EmulatorOptions()) {
        ini.Remove(section, o.key);
    }
    for (const auto& [key, value] : vekemu::EmulatorOptionValues(emulator)) {
        ini.Set(section, key, value);
    }
}

}  // namespace vekcom
