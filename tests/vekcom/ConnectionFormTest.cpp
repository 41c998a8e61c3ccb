/*
 * Tests the connection form logic without any window. FormFromSetup fills a ConnectionForm from a
 * ChannelSetup, and FieldEnabled decides from the channel type and the form's checkboxes which
 * fields count. ApplyForm checks the form and writes back only the enabled fields; on a bad value
 * it names that field and leaves the setup as it was.
 */
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "vekcom/ConnectionForm.h"
#include "vekcom/SetupBytes.h"
#include "vekcom/SetupIni.h"

namespace {

using F = vekcom::FormField;

TEST(ConnectionForm, EachChannelTypeEnablesTheFieldsItUses) {
    struct Row {
        int type;
        std::vector<F> enabled;
    };
    // All eleven fields are checked for every row, so any field left out of a row's list must come
    // out disabled.
    const F all[] = {F::kComPort,   F::kBaudRate,  F::kStation,   F::kAutoStation,
                     F::kIpAddress, F::kIpPort,    F::kModemName, F::kPhoneNumber,
                     F::kWaiting,   F::kDontClose, F::kFdlStation};
    // Type -1 stands for a type outside 0 to 7 and enables nothing.
    const Row rows[] = {
        {0, {F::kComPort, F::kBaudRate, F::kStation, F::kAutoStation}},
        {1,
         {F::kComPort, F::kStation, F::kAutoStation, F::kModemName, F::kPhoneNumber, F::kWaiting,
          F::kDontClose}},
        {2,
         {F::kComPort, F::kStation, F::kAutoStation, F::kModemName, F::kPhoneNumber,
          F::kDontClose}},
        {3, {F::kStation, F::kAutoStation}},
        {4, {F::kComPort, F::kBaudRate, F::kStation, F::kAutoStation}},
        {5, {F::kStation, F::kAutoStation, F::kIpAddress, F::kIpPort}},
        {6, {F::kStation, F::kAutoStation}},
        {7, {F::kStation, F::kAutoStation, F::kIpAddress, F::kIpPort, F::kFdlStation}},
        {-1, {}},
    };
    for (const Row& row : rows) {
        vekcom::ConnectionForm form;
        form.channelType = row.type;
        for (const F field : all) {
            const bool expected =
                std::find(row.enabled.begin(), row.enabled.end(), field) != row.enabled.end();
            EXPECT_EQ(vekcom::FieldEnabled(form, field), expected)
                << "type " << row.type << " field " << static_cast<int>(field);
        }
    }
}

// Type 1 normally enables both fields; the auto station box turns off the station field and the
// waiting box turns off the phone number.
TEST(ConnectionForm, AutoStationAndWaitingDisableWhatTheyReplace) {
    vekcom::ConnectionForm form;
    form.channelType = 1;
    form.autoStation = true;
    form.waiting = true;
    EXPECT_FALSE(vekcom::FieldEnabled(form, F::kStation));
    EXPECT_FALSE(vekcom::FieldEnabled(form, F::kPhoneNumber));
}

// Only a field that is enabled for the chosen type may change the setup. The form is changed to
// UDP (type 5), which leaves the modem name disabled, so the setup must keep "kept". The emulator
// flag is written back even though it is not a FormField.
TEST(ConnectionForm, AcceptedFormWritesTheEnabledFieldsOnly) {
    ChannelSetup setup = vekcom::DefaultSetup();
    vekcom::SetUsesEmulator(setup, true);
    setup.setModemName("kept");
    // This byte must survive ApplyForm, which shows that the setup is edited in place.
    setup.Data()[100] = 0x5A;  // a library byte the form does not know
    vekcom::ConnectionForm form = vekcom::FormFromSetup(setup);
    EXPECT_EQ(form.comPort, "1");
    EXPECT_EQ(form.baudRate, "9600");
    EXPECT_EQ(form.ipAddress, "127.0.0.1");
    form.channelType = 5;
    form.emulator = false;
    form.ipAddress = "10.1.2.3";
    form.ipPort = "4000";
    form.station = "17";
    form.modemName = "ignored: not used by UDP";
    std::string error;
    F bad = F::kComPort;
    ASSERT_TRUE(vekcom::ApplyForm(form, setup, error, bad)) << error;
    EXPECT_EQ(setup.channelType(), 5);
    EXPECT_FALSE(vekcom::UsesEmulator(setup));
    EXPECT_EQ(setup.ipAddress(), 0x0A010203u);
    EXPECT_EQ(setup.ipPort(), 4000);
    EXPECT_EQ(setup.station(), 17);
    EXPECT_EQ(setup.modemName(), "kept");
    EXPECT_EQ(setup.Data()[100], 0x5A);
}

// Each case sets a single bad value in a field that its channel type enables.
TEST(ConnectionForm, BadValuesNameTheirFieldAndLeaveTheSetup) {
    struct Case {
        int type;
        F field;
        std::string value;
    };
    // The values cover zero, non-digits, empty text, very large numbers, a three-part address, a
    // negative number and overlong texts of 68 and 152 characters.
    const Case cases[] = {
        {0, F::kComPort, "0"},
        {0, F::kComPort, "COM1"},
        {0, F::kBaudRate, ""},
        {0, F::kBaudRate, "3000000000"},
        {0, F::kStation, "70000"},
        {5, F::kIpAddress, "1.2.3"},
        {5, F::kIpPort, "0"},
        {7, F::kFdlStation, "-1"},
        {1, F::kModemName, std::string(68, 'x')},
        {2, F::kPhoneNumber, std::string(152, '1')},
    };
    for (const Case& c : cases) {
        ChannelSetup setup = vekcom::DefaultSetup();
        const ChannelSetup before = setup;
        vekcom::ConnectionForm form = vekcom::FormFromSetup(setup);
        form.channelType = c.type;
        form.ipPort = "4000";  // the default setup has none, and only one field is bad
        switch (c.field) {
            case F::kComPort:
                form.comPort = c.value;
                break;
            case F::kBaudRate:
                form.baudRate = c.value;
                break;
            case F::kStation:
                form.station = c.value;
                break;
            case F::kIpAddress:
                form.ipAddress = c.value;
                break;
            case F::kIpPort:
                form.ipPort = c.value;
                break;
            case F::kFdlStation:
                form.fdlStation = c.value;
                break;
            case F::kModemName:
                form.modemName = c.value;
                break;
            case F::kPhoneNumber:
                form.phoneNumber = c.value;
                break;
            default:
                break;
        }
        std::string error;
        // No case names kAutoStation, so this check passes only when ApplyForm overwrites the bad
        // field.
        F bad = F::kAutoStation;
        EXPECT_FALSE(vekcom::ApplyForm(form, setup, error, bad)) << c.value;
        EXPECT_EQ(bad, c.field) << c.value;
        EXPECT_FALSE(error.empty());
        // Nothing may be written before the bad value is found, not even the fields that were
        // valid.
        EXPECT_EQ(setup, before);
    }
}

}  // namespace
