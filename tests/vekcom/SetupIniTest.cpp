/*
 * Tests the ini round trip of a channel setup. WriteSetupToIni puts the stored fields of a
 * ChannelSetup and an EmulatorConfig under a named section of an IniFile. ReadSetupFromIni fills
 * them back from that section and returns 0, or kIniValueInvalid with a message naming the bad key
 * or line. A missing section or key leaves the default value, and a bad value is reported while
 * the other keys are still applied. Further cases fix the number syntax and the dotted address
 * form.
 */
#include <gtest/gtest.h>

#include "vekcommon/ErrorCodes.h"
#include "vekcom/SetupBytes.h"
#include "vekcom/SetupIni.h"
#include "vekcommon/DottedAddress.h"

namespace {

// A setup with a distinct, non-default value in every field the ini stores.
ChannelSetup EveryFieldSet() {
    // Each value sits away from its default and near an edge: negative numbers, all bits set, the
    // top of 16 bits, and a modem name of 67 characters, the longest the field takes. A write or
    // read that clips, sign-extends or truncates would break the equality check.
    ChannelSetup s;
    s.setChannelType(-3);
    s.setComPort(7);
    s.setKymMode(0x80000001u);
    s.setSettingA(2);
    s.setSettingB(0xFFFFFFFFu);
    s.setBaudRate(-19200);
    s.setDontClose(5);
    s.setAutoStation(1);
    s.setModemName(std::string(67, 'm'));
    s.setWaiting(3);
    s.setPhoneNumber("0049 (89) 123-45");
    s.setStation(65535);
    s.setFdlStation(126);
    s.setIpPort(4000);
    s.setIpAddress(0xC0A80A01);
    // These settings have no setter; the serial timeout, retries and device below are written
    // straight into the setup bytes at their offsets. A UdpRetries of 0 is kept, while 21 is
    // refused further down.
    vekcom::SetUsesEmulator(s, true);
    vekcom::SetUdpTimeoutMs(s, 250);
    vekcom::SetUdpRetries(s, 0);
    s.SetLe32(vekcom::setup_bytes::kSerialTimeoutOffset, 60000);
    s.SetLe32(vekcom::setup_bytes::kSerialRetriesOffset, 20);
    s.SetText(vekcom::setup_bytes::kSerialDeviceOffset, vekcom::setup_bytes::kSerialDeviceSize,
              "/dev/serial/by-id/" + std::string(109, 'd'));
    return s;
}

// The written text is parsed into a fresh IniFile, so the read sees only what the text holds.
// Comparing whole objects catches any field the ini drops. The address is stored as dotted text,
// not as a number.
TEST(SetupIni, EveryFieldAndTheLibraryBytesRoundTrip) {
    const ChannelSetup original = EveryFieldSet();
    vekemu::EmulatorConfig emulator;
    emulator.eraseMs = 1234;
    // Backslashes and a space check that a text value comes through writing and parsing unchanged.
    emulator.transcriptPath = "C:\\t t\\transcript.txt";
    vekcom::IniFile ini;
    vekcom::WriteSetupToIni(ini, "Channel", original, emulator);

    vekcom::IniFile reread;
    reread.Parse(ini.Text());
    ChannelSetup back;
    vekemu::EmulatorConfig emulatorBack;
    std::string problem;
    EXPECT_EQ(vekcom::ReadSetupFromIni(reread, "Channel", back, emulatorBack, problem), 0)
        << problem;
    EXPECT_EQ(back, original);
    EXPECT_EQ(emulatorBack, emulator);
    EXPECT_EQ(reread.Get("Channel", "IpAddress"), "192.168.10.1");
}

TEST(SetupIni, ConnectedIsNotASetting) {
    ChannelSetup s = EveryFieldSet();
    // Connected is set to 1 but reads back as 0: it does not survive the round trip as a setting.
    s.setConnected(1);
    vekcom::IniFile ini;
    vekcom::WriteSetupToIni(ini, "C", s, {});
    ChannelSetup back;
    vekemu::EmulatorConfig e;
    std::string problem;
    vekcom::ReadSetupFromIni(ini, "C", back, e, problem);
    EXPECT_EQ(back.connected(), 0u);
}

TEST(SetupIni, MissingSectionGivesTheDefaultSetup) {
    vekcom::IniFile ini;
    ini.Parse("[Other]\nChannelType=5\n");
    // The setup and the emulator options start filled with other values. The read must overwrite
    // them with the defaults, not leave them as they were.
    ChannelSetup s = EveryFieldSet();
    vekemu::EmulatorConfig e;
    e.eraseMs = 9;
    std::string problem;
    EXPECT_EQ(vekcom::ReadSetupFromIni(ini, "GoOnline", s, e, problem), 0);
    EXPECT_EQ(s, vekcom::DefaultSetup());
    EXPECT_EQ(e, vekemu::EmulatorConfig());
    // The real serial line: the emulator serves only a section that says Emulator=1.
    EXPECT_FALSE(vekcom::UsesEmulator(s));
    EXPECT_EQ(s.channelType(), ChannelSetup::kSerial);
    EXPECT_EQ(s.comPort(), 1);
    EXPECT_EQ(s.baudRate(), 9600);
    EXPECT_EQ(s.station(), 0);
    EXPECT_EQ(s.kymMode(), 0u);
}

TEST(SetupIni, AnExistingSectionDescribesARealChannelUnlessItSaysEmulator) {
    vekcom::IniFile ini;
    // Emulator=1 in another section has no effect on Udp: only the section that is read decides.
    ini.Parse("[Udp]\nChannelType=5\nIpAddress=127.0.0.1\nIpPort=5000\n[Emu]\nEmulator=1\n");
    ChannelSetup s;
    vekemu::EmulatorConfig e;
    std::string problem;
    ASSERT_EQ(vekcom::ReadSetupFromIni(ini, "Udp", s, e, problem), 0);
    EXPECT_FALSE(vekcom::UsesEmulator(s));
    EXPECT_EQ(s.ipPort(), 5000);
    EXPECT_EQ(s.baudRate(), 9600);  // missing keys keep the defaults
    ASSERT_EQ(vekcom::ReadSetupFromIni(ini, "Emu", s, e, problem), 0);
    EXPECT_TRUE(vekcom::UsesEmulator(s));
}

struct BadValue {
    const char* key;
    const char* value;
};

// One character more than the setup can hold.
const std::string kDeviceTooLong(vekcom::setup_bytes::kSerialDeviceSize, 'd');

// Each entry is one bad key and value. The cases cover a non-number, a value past the field's
// range, trailing text, an empty value, malformed addresses, limits on retries and timeouts,
// unknown keys and an over-long device.
const BadValue kBadValues[] = {
    {"ChannelType", "udp"},
    {"ChannelType", "40000"},
    {"ComPort", "1.5"},
    {"KymMode", "-1"},
    {"BaudRate", "9600 baud"},
    {"BaudRate", ""},
    {"BaudRate", "99999999999"},
    {"Station", "65536"},
    {"IpPort", "0x10000"},
    {"IpAddress", "1.2.3"},
    {"IpAddress", "1.2.3.256"},
    {"IpAddress", "1.2.3.4.5"},
    {"IpAddress", " 1.2.3.4x"},
    {"Emulator", "yes"},
    {"UdpRetries", "21"},
    {"UdpTimeoutMs", "0"},
    {"EmulatorEraseMs", "soon"},
    {"EmulatorTypo", "1"},
    {"Bauds", "9600"},
    {"SerialRetries", "21"},
    {"SerialTimeoutMs", "0"},
    {"SerialDevice", kDeviceTooLong.c_str()},
    // Emulator options that would make a faulted run pass.
    {"EmulatorRefuseChunkError", "0"},
    {"EmulatorEraseResult", "0"},
};

TEST(SetupIni, ValuesThatDoNotParseAreReportedAndKeepTheDefault) {
    for (const BadValue& bad : kBadValues) {
        vekcom::IniFile ini;
        // ComPort=4 comes before the bad line and Station=9 after it, so the checks show that
        // reading goes on past the error.
        ini.Parse(std::string("[S]\nComPort=4\n") + bad.key + "=" + bad.value + "\nStation=9\n");
        ChannelSetup s;
        vekemu::EmulatorConfig e;
        std::string problem;
        EXPECT_EQ(vekcom::ReadSetupFromIni(ini, "S", s, e, problem), vekcom_error::kIniValueInvalid)
            << bad.key << "=" << bad.value;
        EXPECT_NE(problem.find(bad.key), std::string::npos) << problem;
        // The setup that was read carries the error, so SetupProblem reports the same code later.
        EXPECT_EQ(vekcom::SetupProblem(s), vekcom_error::kIniValueInvalid);
        // The other keys are still read; the bad one keeps its default.
        EXPECT_EQ(s.station(), 9) << bad.key;
        ChannelSetup expected = vekcom::DefaultSetup();
        // A present section reads as a real channel, so the expected value is the default with the
        // emulator flag cleared.
        vekcom::SetUsesEmulator(expected, false);
        // When ComPort is the bad key, the file names ComPort twice, so its value is not checked.
        if (std::string(bad.key) != "ComPort") {
            EXPECT_EQ(s.comPort(), 4);
        }
        EXPECT_EQ(s.baudRate(), expected.baudRate()) << bad.key;
        EXPECT_EQ(s.ipAddress(), expected.ipAddress()) << bad.key;
        EXPECT_EQ(e, vekemu::EmulatorConfig()) << bad.key;
    }
}

TEST(SetupIni, TextsLongerThanTheirFieldAreReported) {
    vekcom::IniFile ini;
    ini.Parse("[S]\nModemName=" + std::string(68, 'x') + "\nPhoneNumber=" + std::string(151, '1') +
              "\n");
    ChannelSetup s;
    vekemu::EmulatorConfig e;
    std::string problem;
    EXPECT_EQ(vekcom::ReadSetupFromIni(ini, "S", s, e, problem), vekcom_error::kIniValueInvalid);
    EXPECT_NE(problem.find("ModemName"), std::string::npos);
    // The refused text keeps the empty default, not a cut-down prefix.
    EXPECT_EQ(s.modemName(), "");
    // PhoneNumber=151 characters is accepted while ModemName=68 is refused, so each field has its
    // own limit.
    EXPECT_EQ(s.phoneNumber(), std::string(151, '1'));  // 151 characters and the NUL fit
}

// The first number goes into the top byte, and DottedAddress turns the value back into text. An
// empty string, an empty part and a four-digit part fail to parse.
TEST(SetupIni, DottedAddressIsMostSignificantByteFirst) {
    uint32_t a = 0;
    ASSERT_TRUE(vekcommon::ParseDottedAddress("1.2.3.4", a));
    EXPECT_EQ(a, 0x01020304u);
    EXPECT_EQ(vekcommon::DottedAddress(0x01020304u), "1.2.3.4");
    EXPECT_EQ(vekcommon::DottedAddress(0xFFFFFFFFu), "255.255.255.255");
    EXPECT_FALSE(vekcommon::ParseDottedAddress("", a));
    EXPECT_FALSE(vekcommon::ParseDottedAddress("1..3.4", a));
    EXPECT_FALSE(vekcommon::ParseDottedAddress("0001.2.3.4", a));
}

struct NumberCase {
    const char* key;
    std::string value;
    long long expected;  // the field's value when `valid`
    bool valid;
};

// Numbers are decimal or 0x hexadecimal and the whole value counts.
const NumberCase kNumberCases[] = {
    {"ComPort", "020", 20, true},  // a leading zero does not make octal
    {"ComPort", "08", 8, true},
    {"BaudRate", "0x2580", 9600, true},
    {"BaudRate", "0X2580", 9600, true},
    {"BaudRate", "+9600", 9600, true},
    {"ChannelType", "-0x10", -16, true},
    {"KymMode", "0xFFFFFFFF", 0xFFFFFFFF, true},
    {"ComPort",
     std::string("2\0"
                 "0",
                 3),
     0, false},  // a NUL byte inside the value
    {"ComPort", std::string("2\0", 2), 0, false},
    {"BaudRate", "0x", 0, false},
    {"BaudRate", "0x-5", 0, false},
    {"BaudRate", "0b101", 0, false},
    {"BaudRate", "1e3", 0, false},
    {"BaudRate", "- 5", 0, false},
    {"BaudRate", "99999999999999999999999", 0, false},
    {"Station", "0o17", 0, false},
};

TEST(SetupIni, NumbersAreWholeDecimalOrHexadecimalValues) {
    for (const NumberCase& c : kNumberCases) {
        const std::string label = std::string(c.key) + "=" + c.value;
        vekcom::IniFile ini;
        ini.Parse("[S]\n" + std::string(c.key) + "=" + c.value + "\n");
        ChannelSetup s;
        vekemu::EmulatorConfig e;
        std::string problem;
        const int code = vekcom::ReadSetupFromIni(ini, "S", s, e, problem);
        // For a bad value, only the code and the key's presence in the message are checked.
        if (!c.valid) {
            EXPECT_EQ(code, vekcom_error::kIniValueInvalid) << label;
            EXPECT_NE(problem.find(c.key), std::string::npos) << problem;
            continue;
        }
        EXPECT_EQ(code, 0) << label << ": " << problem;
        const std::string key = c.key;
        // Selects the field the key sets. KymMode is unsigned and is widened explicitly, and any
        // other key falls through to Station.
        const long long got = key == "ComPort"       ? s.comPort()
                              : key == "BaudRate"    ? s.baudRate()
                              : key == "ChannelType" ? s.channelType()
                              : key == "KymMode"     ? static_cast<long long>(s.kymMode())
                                                     : s.station();
        EXPECT_EQ(got, c.expected) << label;
    }
}

TEST(SetupIni, AFileOfBadFormGivesTheInvalidValueCodeWithTheLineWhicheverSectionIsRead) {
    const char* const sections[] = {"S", "Missing"};
    for (const char* section : sections) {
        vekcom::IniFile ini;
        ini.Parse("[S]\nComPort=4\nComPort=5\n[T]\nStation 3\n");
        ChannelSetup s;
        vekemu::EmulatorConfig e;
        std::string problem;
        EXPECT_EQ(vekcom::ReadSetupFromIni(ini, section, s, e, problem),
                  vekcom_error::kIniValueInvalid)
            << section;
        EXPECT_EQ(vekcom::SetupProblem(s), vekcom_error::kIniValueInvalid) << section;
        EXPECT_NE(problem.find("line 3"), std::string::npos) << problem;
    }
}

}  // namespace
