#include <gtest/gtest.h>

#include "vekcom/ErrorCodes.h"
#include "vekcom/SetupBytes.h"
#include "vekcom/SetupIni.h"

namespace {

// A setup with a distinct, non-default value in every field the ini stores.
ChannelSetup EveryFieldSet() {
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
    SetUsesEmulator(s, true);
    SetUdpTimeoutMs(s, 250);
    SetUdpRetries(s, 0);
    s.SetLe32(setup_bytes::kSerialTimeoutOffset, 60000);
    s.SetLe32(setup_bytes::kSerialRetriesOffset, 20);
    s.SetText(setup_bytes::kSerialDeviceOffset, setup_bytes::kSerialDeviceSize,
              "/dev/serial/by-id/" + std::string(109, 'd'));
    return s;
}

TEST(SetupIni, EveryFieldAndTheLibraryBytesRoundTrip) {
    const ChannelSetup original = EveryFieldSet();
    EmulatorConfig emulator;
    emulator.eraseMs = 1234;
    emulator.transcriptPath = "C:\\t t\\transcript.txt";
    IniFile ini;
    WriteSetupToIni(ini, "Channel", original, emulator);

    IniFile reread;
    reread.Parse(ini.Text());
    ChannelSetup back;
    EmulatorConfig emulatorBack;
    std::string problem;
    EXPECT_EQ(ReadSetupFromIni(reread, "Channel", back, emulatorBack, problem), 0) << problem;
    EXPECT_EQ(back, original);
    EXPECT_EQ(emulatorBack, emulator);
    EXPECT_EQ(reread.Get("Channel", "IpAddress"), "192.168.10.1");
}

TEST(SetupIni, ConnectedIsNotASetting) {
    ChannelSetup s = EveryFieldSet();
    s.setConnected(1);
    IniFile ini;
    WriteSetupToIni(ini, "C", s, {});
    ChannelSetup back;
    EmulatorConfig e;
    std::string problem;
    ReadSetupFromIni(ini, "C", back, e, problem);
    EXPECT_EQ(back.connected(), 0u);
}

TEST(SetupIni, MissingSectionGivesTheDefaultSetup) {
    IniFile ini;
    ini.Parse("[Other]\nChannelType=5\n");
    ChannelSetup s = EveryFieldSet();
    EmulatorConfig e;
    e.eraseMs = 9;
    std::string problem;
    EXPECT_EQ(ReadSetupFromIni(ini, "GoOnline", s, e, problem), 0);
    EXPECT_EQ(s, DefaultSetup());
    EXPECT_EQ(e, EmulatorConfig());
    EXPECT_TRUE(UsesEmulator(s));
    EXPECT_EQ(s.channelType(), ChannelSetup::kSerial);
    EXPECT_EQ(s.comPort(), 1);
    EXPECT_EQ(s.baudRate(), 9600);
    EXPECT_EQ(s.station(), 0);
    EXPECT_EQ(s.kymMode(), 0u);
}

TEST(SetupIni, AnExistingSectionDescribesARealChannelUnlessItSaysEmulator) {
    IniFile ini;
    ini.Parse("[Udp]\nChannelType=5\nIpAddress=127.0.0.1\nIpPort=5000\n[Emu]\nEmulator=1\n");
    ChannelSetup s;
    EmulatorConfig e;
    std::string problem;
    ASSERT_EQ(ReadSetupFromIni(ini, "Udp", s, e, problem), 0);
    EXPECT_FALSE(UsesEmulator(s));
    EXPECT_EQ(s.ipPort(), 5000);
    EXPECT_EQ(s.baudRate(), 9600);  // missing keys keep the defaults
    ASSERT_EQ(ReadSetupFromIni(ini, "Emu", s, e, problem), 0);
    EXPECT_TRUE(UsesEmulator(s));
}

struct BadValue {
    const char* key;
    const char* value;
};

// One character more than the setup can hold.
const std::string kDeviceTooLong(setup_bytes::kSerialDeviceSize, 'd');

const BadValue kBadValues[] = {
    {"ChannelType", "udp"},      {"ChannelType", "40000"},
    {"ComPort", "1.5"},          {"KymMode", "-1"},
    {"BaudRate", "9600 baud"},   {"BaudRate", ""},
    {"BaudRate", "99999999999"}, {"Station", "65536"},
    {"IpPort", "0x10000"},       {"IpAddress", "1.2.3"},
    {"IpAddress", "1.2.3.256"},  {"IpAddress", "1.2.3.4.5"},
    {"IpAddress", " 1.2.3.4x"},  {"Emulator", "yes"},
    {"UdpRetries", "21"},        {"UdpTimeoutMs", "0"},
    {"EmulatorEraseMs", "soon"}, {"EmulatorTypo", "1"},
    {"Bauds", "9600"},           {"SerialRetries", "21"},
    {"SerialTimeoutMs", "0"},    {"SerialDevice", kDeviceTooLong.c_str()},
};

TEST(SetupIni, ValuesThatDoNotParseAreReportedAndKeepTheDefault) {
    for (const BadValue& bad : kBadValues) {
        IniFile ini;
        ini.Parse(std::string("[S]\nComPort=4\n") + bad.key + "=" + bad.value + "\nStation=9\n");
        ChannelSetup s;
        EmulatorConfig e;
        std::string problem;
        EXPECT_EQ(ReadSetupFromIni(ini, "S", s, e, problem), vekcom_error::kIniValueInvalid)
            << bad.key << "=" << bad.value;
        EXPECT_NE(problem.find(bad.key), std::string::npos) << problem;
        EXPECT_EQ(SetupProblem(s), vekcom_error::kIniValueInvalid);
        // The other keys are still read; the bad one keeps its default.
        EXPECT_EQ(s.station(), 9) << bad.key;
        ChannelSetup expected = DefaultSetup();
        SetUsesEmulator(expected, false);
        if (std::string(bad.key) != "ComPort") {
            EXPECT_EQ(s.comPort(), 4);
        }
        EXPECT_EQ(s.baudRate(), expected.baudRate()) << bad.key;
        EXPECT_EQ(s.ipAddress(), expected.ipAddress()) << bad.key;
        EXPECT_EQ(e, EmulatorConfig()) << bad.key;
    }
}

TEST(SetupIni, TextsLongerThanTheirFieldAreReported) {
    IniFile ini;
    ini.Parse("[S]\nModemName=" + std::string(68, 'x') + "\nPhoneNumber=" + std::string(151, '1') +
              "\n");
    ChannelSetup s;
    EmulatorConfig e;
    std::string problem;
    EXPECT_EQ(ReadSetupFromIni(ini, "S", s, e, problem), vekcom_error::kIniValueInvalid);
    EXPECT_NE(problem.find("ModemName"), std::string::npos);
    EXPECT_EQ(s.modemName(), "");
    EXPECT_EQ(s.phoneNumber(), std::string(151, '1'));  // 151 characters and the NUL fit
}

TEST(SetupIni, DottedAddressIsMostSignificantByteFirst) {
    uint32_t a = 0;
    ASSERT_TRUE(ParseDottedAddress("1.2.3.4", a));
    EXPECT_EQ(a, 0x01020304u);
    EXPECT_EQ(DottedAddress(0x01020304u), "1.2.3.4");
    EXPECT_EQ(DottedAddress(0xFFFFFFFFu), "255.255.255.255");
    EXPECT_FALSE(ParseDottedAddress("", a));
    EXPECT_FALSE(ParseDottedAddress("1..3.4", a));
    EXPECT_FALSE(ParseDottedAddress("0001.2.3.4", a));
}

}  // namespace
