// A ChannelSetup as an ini section: one readable key per field, the library's own keys, and
// the options of the built-in emulator.
#pragma once

#include <string>

#include "emulator/EmulatorConfig.h"
#include "link/ChannelSetup.h"
#include "vekcom/IniFile.h"

// The setup of a fresh install: the built-in emulated controller on COM1 at 9600 baud,
// station 0 (serial channel, Kym mode off).
ChannelSetup DefaultSetup();

// Fills `setup` and `emulator` from the section. A missing section gives DefaultSetup() and
// the default emulator. In a section that exists, a missing key keeps that field's default
// (Emulator: 0, the section describes a real channel). A value that does not parse, or an
// unknown key, keeps the field's default and gives kIniValueInvalid with a description of
// the first problem in `problem`; the code is also stored in the setup's library bytes.
int ReadSetupFromIni(const IniFile& ini, const std::string& section, ChannelSetup& setup,
                     EmulatorConfig& emulator, std::string& problem);

// Writes every key of the setup (the connected flag excepted: it is the library's report
// of a live channel, not a setting) and the emulator options that differ from defaults.
void WriteSetupToIni(IniFile& ini, const std::string& section, const ChannelSetup& setup,
                     const EmulatorConfig& emulator);
