// A ChannelSetup as an ini section: one readable key per field, the library's own keys, and
// the options of the built-in emulator.
#pragma once

#include <string>

#include "emulator/EmulatorConfig.h"
#include "vekcommon/ChannelSetup.h"
#include "vekcom/IniFile.h"

namespace vekcom {

// The setup without any settings: the real serial channel COM1 at 9600 baud, station 0
// (Kym mode off). The built-in emulated controller serves a channel only when a section
// says Emulator=1, so that a missing file never turns a download into a rehearsal.
ChannelSetup DefaultSetup();

// Fills `setup` and `emulator` from the section. A missing section gives DefaultSetup() and
// the default emulator options. In a section that exists, a missing key keeps that field's default
// (Emulator: 0, the section describes a real channel). A value that does not parse, or an
// unknown key, keeps the field's default and gives kIniValueInvalid with a description of
// the first problem in `problem`; the code is also stored in the setup's library bytes.
int ReadSetupFromIni(const IniFile& ini, const std::string& section, ChannelSetup& setup,
                     vekemu::EmulatorConfig& emulator, std::string& problem);

// Writes every key of the setup (the connected flag excepted: it is the library's report
// of a live channel, not a setting) and the emulator options that differ from defaults.
void WriteSetupToIni(IniFile& ini, const std::string& section, const ChannelSetup& setup,
                     const vekemu::EmulatorConfig& emulator);

}  // namespace vekcom
