// What the emulated controller does and which faults it shows. The same named options come
// from the emulator program's command line and from the library's ini section, through one
// table, so both channels offer the same faults under the same meanings.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vekemu {

struct EmulatorConfig {
    int32_t status = 3;              // status read before a stop; after an accepted stop it is 3
    int stopError = 0;               // answer of the stop command (0 accepts)
    std::map<int, int> startAnswer;  // kind (flag removed) -> answer of command 16; default 0
    std::set<int32_t> refusedRates;  // line speeds answered with the rate-refused code
    bool refuseAllRates = false;
    uint32_t eraseMs = 0;       // erase duration, counted from the start command
    int eraseResult = 1;        // answer of the erase poll once the duration has passed
    bool eraseNever = false;    // the erase never ends: every poll answers 0
    uint32_t pollMs = 10;       // answer time of an erase poll while the erase runs
    uint64_t refuseChunk = 0;   // refuse the Nth data chunk received (1-based; 0: none)
    int refuseChunkError = 32;  // code of that refusal
    int endError = 0;           // answer of the end commands (0 accepts)
    uint64_t deadAfter = 0;     // no answer to any call after call number N (0: never)
    uint32_t delayMs = 0;       // added to every call (a slow line)
    uint16_t station = 1;       // station number found by a connect with auto station
    bool noDigest = false;      // the controller cannot report the CRC of its flash
    // After a data call writes the byte at flipAddress of kind flipKind, bit 0 of that byte
    // is flipped (a cell that did not program); flipKind -1: none.
    int flipKind = -1;
    uint32_t flipAddress = 0;
    uint64_t loseChunk = 0;      // the Nth data call is answered 0 but not written (0: none)
    uint64_t shiftChunk = 0;     // the Nth data call is written 16 bytes above its address
    std::string transcriptPath;  // one line per call; empty: none
    std::string imageDir;        // flash-<kind>.txt per target kind; empty: none

    bool operator==(const EmulatorConfig& o) const;
};

// One named option. `key` is the ini key, `name` the command-line option without "--".
struct EmulatorOption {
    const char* name;
    const char* key;
    const char* help;
};

const std::vector<EmulatorOption>& EmulatorOptions();

// Applies one option by its name or ini key (case-insensitive). False with `error` set
// when the name is unknown or the value does not parse; the config is then unchanged.
bool ApplyEmulatorOption(EmulatorConfig& config, const std::string& nameOrKey,
                         const std::string& value, std::string& error);

// Every option that differs from the defaults, as (ini key, value) pairs that
// ApplyEmulatorOption reads back to the same config.
std::vector<std::pair<std::string, std::string>> EmulatorOptionValues(const EmulatorConfig& config);

}  // namespace vekemu
