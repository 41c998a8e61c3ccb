// libFuzzer target: an input is a section name, a value and the text of a channel settings
// file. The text is read as the library reads it, written back and read again, and the second
// read must mean what the first meant (the same sections, keys and values, and the same
// channel setup). Then the setup read from the section, and a value under a text key, are
// written into it and must read back as written. A broken promise stops the run.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "emulator/EmulatorConfig.h"
#include "vekcommon/ChannelSetup.h"
#include "vekcom/IniFile.h"
#include "vekcom/SetupBytes.h"
#include "vekcom/SetupIni.h"
#include "vekcommon/SameName.h"

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// What a setup means to the library: every field through its accessor (a text ends at its
// first NUL) and the library's own settings; not the ini problem mark, which no file holds.
std::string Meaning(const ChannelSetup& s) {
    return std::to_string(s.channelType()) + "|" + std::to_string(s.comPort()) + "|" +
           std::to_string(s.kymMode()) + "|" + std::to_string(s.settingA()) + "|" +
           std::to_string(s.settingB()) + "|" + std::to_string(s.baudRate()) + "|" +
           std::to_string(s.dontClose()) + "|" + std::to_string(s.autoStation()) + "|" +
           s.modemName() + "|" + std::to_string(s.waiting()) + "|" + s.phoneNumber() + "|" +
           std::to_string(s.station()) + "|" + std::to_string(s.fdlStation()) + "|" +
           std::to_string(s.ipPort()) + "|" + std::to_string(s.ipAddress()) + "|" +
           std::to_string(vekcom::UsesEmulator(s)) + "|" + std::to_string(vekcom::UdpTimeoutMs(s)) +
           "|" + std::to_string(vekcom::UdpRetries(s));
}

struct SectionRead {
    bool present = false;
    std::vector<std::pair<std::string, std::string>> keys;
    int code = 0;
    ChannelSetup setup;
    vekemu::EmulatorConfig emulator;
    std::string problem;
};

SectionRead Read(const vekcom::IniFile& ini, const std::string& section) {
    SectionRead r;
    r.present = ini.HasSection(section);
    r.keys = ini.Keys(section);
    r.code = vekcom::ReadSetupFromIni(ini, section, r.setup, r.emulator, r.problem);
    return r;
}

bool SameMeaning(const SectionRead& a, const SectionRead& b) {
    return a.present == b.present && a.keys == b.keys && a.code == b.code &&
           Meaning(a.setup) == Meaning(b.setup) && a.emulator == b.emulator &&
           a.problem == b.problem;
}

// The name as the writer puts it in a header reads back as the same section.
bool WritableSectionName(const std::string& name) {
    for (const char c : name) {
        if (c == ']' || c == '\r' || c == '\n') {
            return false;
        }
    }
    vekcom::IniFile probe;
    probe.Parse("[" + name + "]\r\n");
    return probe.HasSection(name) && probe.Keys(name).empty();
}

// A value as Set stores it: one line.
std::string OneLine(std::string v) {
    for (char& c : v) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string section = input.ConsumeRandomLengthString(64);
    const std::string value = input.ConsumeRandomLengthString(256);
    const std::string text = input.ConsumeRemainingBytesAsString();
    const std::string sections[] = {section, "GoOnline"};

    // Reading, writing unchanged and reading again keeps the meaning, and a second write
    // gives the same text as the first.
    vekcom::IniFile first;
    first.Parse(text);
    vekcom::IniFile second;
    second.Parse(first.Text());
    Require(second.Text() == first.Text());
    for (const std::string& name : sections) {
        Require(SameMeaning(Read(first, name), Read(second, name)));
    }

    if (!WritableSectionName(section)) {
        return 0;
    }
    // The setup read from the section, written into it, reads back the same; the other
    // section looked at keeps its meaning.
    const SectionRead before = Read(first, section);
    const SectionRead other = Read(first, "GoOnline");
    vekcom::IniFile written = first;
    vekcom::WriteSetupToIni(written, section, before.setup, before.emulator);
    vekcom::IniFile reread;
    reread.Parse(written.Text());
    // (Keys the reader refused, and unknown ones, stay in the section as they were.) A
    // missing section read as the default setup; written, it says so, Emulator=1 included.
    const SectionRead after = Read(reread, section);
    Require(after.present);
    // A file that read without a problem reads back as it was written. (From a file with a
    // problem the reading stopped at it; the write may mend it, as for a key given twice in the
    // section written, and the next reading then takes more of the file.)
    if (before.problem.empty()) {
        Require(after.problem.empty());
        Require(Meaning(after.setup) == Meaning(before.setup));
        Require(after.emulator == before.emulator);
        if (!vekcommon::SameName(section, "GoOnline")) {
            Require(SameMeaning(Read(reread, "GoOnline"), other));
        }
    }

    // Any value under a key reads back as written, line breaks made blanks.
    written.Set(section, "PhoneNumber", value);
    reread.Parse(written.Text());
    Require(reread.Get(section, "PhoneNumber") == OneLine(value));
    return 0;
}
