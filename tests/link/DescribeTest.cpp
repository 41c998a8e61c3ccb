/*
 * Checks the text ControllerLink::Describe builds from the link's working channel setup. The first
 * line is "Connected to" or "Connecting to", chosen by the connected flag, and the second names
 * the channel by type, often followed by the bus mode and station. Each table row edits the
 * working setup through its own setup function on a fresh fake library, app and link, so no row
 * sees another's settings. Two further tests check that the saved setup is ignored and that a
 * third line appears when the fake library reports its built-in emulator.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/FirmwareDownloadApp.h"
#include "link/ControllerLink.h"
#include "tests/fakes/VekLibraryFake.h"

namespace {

// One table row: the name reported when it fails, the edit applied to the link's working setup,
// and the exact text Describe must return.
struct DescribeCase {
    const char* name;
    std::function<void(ChannelSetup&)> setup;
    std::string expected;
};

// Sets only the type, port and rate, so every other field keeps its ChannelSetup default, which
// the expected texts show as station 0 in Orvex mode.
ChannelSetup Serial(int16_t port, int32_t baud) {
    ChannelSetup s;
    s.setChannelType(ChannelSetup::kSerial);
    s.setComPort(port);
    s.setBaudRate(baud);
    return s;
}

// Fills every field a modem description prints, so rows can reuse it and then change only the type
// or a flag.
void Modem(ChannelSetup& s) {
    s.setChannelType(ChannelSetup::kModem);
    s.setComPort(2);
    s.setModemName("Hayes 56k");
    s.setPhoneNumber("0123 456");
    s.setStation(7);
}

// Packs the four octets with the first as the most significant byte, so Ip(1, 2, 3, 4) is
// 0x01020304, which the UDP row expects printed as 1.2.3.4.
uint32_t Ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return (uint32_t{a} << 24) | (uint32_t{b} << 16) | (uint32_t{c} << 8) | d;
}

// Across the rows, a non-zero Kym value replaces "Orvex mode to station N" with "Kym mode" only
// for serial and USB. Modem, RAS and Tarn keep the Orvex text, and an unknown type prints only
// "Invalid port".
const DescribeCase kCases[] = {
    {"serial, station 0, not connected", [](ChannelSetup& s) { s = Serial(1, 9600); },
     "Connecting to\r\nCOM1 at 9600 bauds in Orvex mode to station 0"},
    {"serial in Kym mode",
     [](ChannelSetup& s) {
         s = Serial(1, 9600);
         s.setKymMode(1);
     },
     "Connecting to\r\nCOM1 at 9600 bauds in Kym mode"},
    {"serial, auto station, not connected",
     [](ChannelSetup& s) {
         s = Serial(3, 115200);
         s.setAutoStation(1);
         // Station 12 is set on purpose: an unconnected auto-station channel must print "with Auto
         // station" and not the number.
         s.setStation(12);
     },
     "Connecting to\r\nCOM3 at 115200 bauds in Orvex mode with Auto station"},
    {"serial, auto station, connected shows the station",
     [](ChannelSetup& s) {
         s = Serial(3, 115200);
         s.setAutoStation(1);
         // Once connected, the real station is printed even with auto station on, and the 16-bit
         // maximum 65535 appears unchanged.
         s.setStation(65535);
         s.setConnected(1);
     },
     "Connected to\r\nCOM3 at 115200 bauds in Orvex mode to station 65535"},
    {"modem dialling", Modem,
     "Connecting to\r\nHayes 56k on COM2 (T:0123 456) in Orvex mode to station 7"},
    {"modem waiting",
     [](ChannelSetup& s) {
         Modem(s);
         s.setWaiting(1);
     },
     "Connecting to\r\nHayes 56k on COM2 (Waiting) in Orvex mode to station 7"},
    {"modem in Kym mode still shows the bus mode, and Don't close",
     [](ChannelSetup& s) {
         Modem(s);
         s.setKymMode(1);
         s.setDontClose(1);
     },
     "Connecting to\r\nHayes 56k on COM2 (T:0123 456) in Orvex mode to station 7 Don't close"},
    {"RAS with Don't close",
     [](ChannelSetup& s) {
         Modem(s);
         s.setChannelType(ChannelSetup::kRasDialUp);
         s.setModemName("Office %s line");  // texts are never taken as formats
         s.setDontClose(1);
     },
     "Connecting to\r\nRAS Office %s line on COM2 (T:0123 456) in Orvex mode to station 7 Don't "
     "close"},
    {"PC104 ignores Don't close",
     [](ChannelSetup& s) {
         // No port or rate is set, and the expected text shows that PC104 prints neither, and no
         // Don't close either.
         s.setChannelType(ChannelSetup::kPc104);
         s.setStation(3);
         s.setDontClose(1);
     },
     "Connecting to\r\nPC104 in Orvex mode to station 3"},
    {"Tarn shows the bus mode even with Kym set",
     [](ChannelSetup& s) {
         s.setChannelType(ChannelSetup::kTarn);
         s.setComPort(4);
         s.setBaudRate(19200);
         s.setKymMode(1);
     },
     "Connecting to\r\nTarn on COM4 at 19200 bauds in Orvex mode to station 0"},
    {"UDP, most significant byte first",
     [](ChannelSetup& s) {
         s.setChannelType(ChannelSetup::kUdp);
         s.setIpAddress(Ip(1, 2, 3, 4));
         s.setIpPort(80);
     },
     "Connecting to\r\nudp 1.2.3.4:80 in Orvex mode to station 0"},
    {"USB in Kym mode, connected",
     [](ChannelSetup& s) {
         s.setChannelType(ChannelSetup::kUsb);
         s.setKymMode(5);
         s.setConnected(1);
     },
     "Connected to\r\nUSB in Kym mode"},
    {"USB without Kym, auto station",
     [](ChannelSetup& s) {
         s.setChannelType(ChannelSetup::kUsb);
         s.setAutoStation(1);
     },
     "Connecting to\r\nUSB in Orvex mode with Auto station"},
    {"Wendel gateway",
     [](ChannelSetup& s) {
         s.setChannelType(ChannelSetup::kWendelGateway);
         s.setIpAddress(Ip(192, 168, 255, 0));
         s.setIpPort(65535);
         s.setFdlStation(2);
         s.setStation(9);
     },
     "Connecting to\r\nWendel 192.168.255.0:65535 fdl station 2 in Orvex mode to station 9"},
    {"type 8 is invalid", [](ChannelSetup& s) { s.setChannelType(8); },
     "Connecting to\r\nInvalid port"},
    {"type -1 is invalid",
     [](ChannelSetup& s) {
         // A negative type is as invalid as 8, and the Don't close flag adds nothing to the
         // invalid text.
         s.setChannelType(-1);
         s.setDontClose(1);
     },
     "Connecting to\r\nInvalid port"},
    {"negative port and speed print as signed", [](ChannelSetup& s) { s = Serial(-1, -5); },
     "Connecting to\r\nCOM-1 at -5 bauds in Orvex mode to station 0"},
    {"names filling their whole field end at the field",
     [](ChannelSetup& s) {
         // Writes 'M' into every byte of the modem name field through the raw buffer, leaving no
         // terminator inside the field. The expected text has " on COM2" right after the 68 M's,
         // so the name must be read only up to the end of its field.
         Modem(s);
         for (std::size_t i = 0; i < ChannelSetup::kModemNameSize; ++i) {
             s.Data()[ChannelSetup::kModemNameOffset + i] = 'M';
         }
     },
     "Connecting to\r\n" + std::string(68, 'M') +
         " on COM2 (T:0123 456) in Orvex mode to station 7"},
};

// Each row builds its own library, app and link, so a flag set by one row cannot leak into the
// next.
TEST(Describe, EveryChannelTypeAndMode) {
    for (const DescribeCase& c : kCases) {
        VekLibraryFake library;
        FirmwareDownloadApp app;
        ControllerLink link(library, app);
        c.setup(link.m_workingSetup);
        EXPECT_EQ(link.Describe(), c.expected) << c.name;
    }
}

TEST(Describe, DescribesTheWorkingSetupNotTheSavedOne) {
    VekLibraryFake library;
    FirmwareDownloadApp app;
    ControllerLink link(library, app);
    // The two setups differ in port, rate and connected state, so the expected text can only come
    // from the working one.
    link.m_savedSetup = Serial(1, 9600);
    link.m_workingSetup = Serial(2, 115200);
    link.m_workingSetup.setConnected(1);
    EXPECT_EQ(link.Describe(), "Connected to\r\nCOM2 at 115200 bauds in Orvex mode to station 0");
}

TEST(Describe, ALastLineSaysWhenTheBuiltInEmulatorServesTheChannel) {
    // One pass for each emulator setting. With the emulator, the same description gains a final
    // line after a CR LF; without it, nothing is added.
    for (const bool emulator : {false, true}) {
        VekLibraryFake library;
        library.builtInEmulator = emulator;
        FirmwareDownloadApp app;
        ControllerLink link(library, app);
        link.m_workingSetup = Serial(1, 9600);
        const std::string description =
            "Connecting to\r\nCOM1 at 9600 bauds in Orvex mode to station 0";
        EXPECT_EQ(link.Describe(),
                  emulator ? description + "\r\nbuilt-in emulated controller (no hardware)"
                           : description);
    }
}

}  // namespace
