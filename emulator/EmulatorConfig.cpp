/*
 * Parses, checks and writes back the emulator's named options through one table that pairs each
 * command-line name with its ini key. ApplyEmulatorOption finds the table entry by either spelling
 * and parses the value into a copy of the config. It commits the copy only when the whole value
 * passed, so a failed call leaves the caller's config as it was. Values that parse but would make
 * the program's exit code ambiguous are refused with a reason. EmulatorOptionValues goes the other
 * way: it emits ini key and value pairs for the fields that differ from a default config, in text
 * that ApplyEmulatorOption reads back.
 */
#include "emulator/EmulatorConfig.h"

#include <limits>

#include "vekcommon/NumberText.h"
#include "vekcommon/SameName.h"

namespace vekemu {

// Field-by-field equality over every member, the paths included. A field added to EmulatorConfig
// must also be added here, or two configs that differ only in that field compare equal.
bool EmulatorConfig::operator==(const EmulatorConfig& o) const {
    return status == o.status && stopError == o.stopError && startAnswer == o.startAnswer &&
           refusedRates == o.refusedRates && refuseAllRates == o.refuseAllRates &&
           eraseMs == o.eraseMs && eraseResult == o.eraseResult && eraseNever == o.eraseNever &&
           pollMs == o.pollMs && refuseChunk == o.refuseChunk &&
           refuseChunkError == o.refuseChunkError && endError == o.endError &&
           deadAfter == o.deadAfter && delayMs == o.delayMs && station == o.station &&
           noDigest == o.noDigest && flipKind == o.flipKind && flipAddress == o.flipAddress &&
           loseChunk == o.loseChunk && shiftChunk == o.shiftChunk &&
           transcriptPath == o.transcriptPath && imageDir == o.imageDir;
}

namespace {

// The columns are name, ini key and help text, and lookup matches on either of the first two. The
// branches in ApplyEmulatorOption test the name column, so renaming an entry here needs the
// matching branch renamed too.
const std::vector<EmulatorOption> kOptions = {
    {"status", "EmulatorStatus", "status read before a stop (3, 4, 9: not running)"},
    {"stop-error", "EmulatorStopError", "answer of the stop command"},
    {"start-answer", "EmulatorStartAnswer", "KIND:ANSWER[,...] answers of the start command"},
    {"refuse-rates", "EmulatorRefuseRates", "RATE[,...] or all: line speeds refused"},
    {"erase-ms", "EmulatorEraseMs", "erase duration in milliseconds"},
    {"erase-result", "EmulatorEraseResult", "erase poll answer once the erase is over"},
    {"erase-never", "EmulatorEraseNever", "1: the erase never ends"},
    {"poll-ms", "EmulatorPollMs", "answer time of an erase poll while erasing"},
    {"refuse-chunk", "EmulatorRefuseChunk", "N: refuse the Nth data chunk"},
    {"refuse-chunk-error", "EmulatorRefuseChunkError", "code of that refusal"},
    {"end-error", "EmulatorEndError", "answer of the end commands"},
    {"dead-after", "EmulatorDeadAfter", "N: no answer after call number N"},
    {"delay-ms", "EmulatorDelayMs", "delay added to every call"},
    {"station", "EmulatorStation", "station found by auto station"},
    {"no-digest", "EmulatorNoDigest", "1: the controller cannot report its flash's CRC"},
    {"flip-bit", "EmulatorFlipBit", "KIND:ADDRESS flip bit 0 of that flash byte once written"},
    {"lose-chunk", "EmulatorLoseChunk", "N: answer the Nth data chunk 0 but write nothing"},
    {"shift-chunk", "EmulatorShiftChunk", "N: write the Nth data chunk 16 bytes higher"},
    {"transcript", "EmulatorTranscript", "transcript file"},
    {"image-dir", "EmulatorImageDir", "folder of the flash image files"},
};

// A whole decimal or 0x-hexadecimal integer within [lo, hi]; a value given on the command
// line may come with blanks around it.
bool ParseInteger(const std::string& text, long long lo, long long hi, long long& out) {
    // Trimming happens here, so every numeric option tolerates blanks around it, including the
    // list items split out of start-answer and refuse-rates and each side of a KIND:VALUE pair.
    return vekcommon::ParseBoundedInteger(vekcommon::TrimBlanks(text), lo, hi, out);
}

// Splits on every comma, with no trimming, and keeps empty pieces: "a,,b" gives "a", "", "b", and
// "9600," gives "9600" and an empty last item that the caller still has to parse.
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (c == ',') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

// Answer codes fit in 0..255; kU32 is the upper bound for flash addresses and millisecond values,
// so the later casts to uint32_t are exact.
constexpr long long kCodeMin = 0;
constexpr long long kCodeMax = 255;
constexpr long long kU32 = std::numeric_limits<uint32_t>::max();

// The program passes a refused chunk's code and a start answer other than 0 and 1 through as
// its exit code. A refusal code of 0 would read as an accepted chunk, 1 is an answer and no
// error code, and 100..113 would read as one of the program's own outcomes: a faulted run
// could not be told from a good one, or from another outcome.
constexpr long long kProgramCodeMin = 100;
constexpr long long kProgramCodeMax = 113;

// Both bounds are inclusive: 100 and 113 are program outcomes, while 99 and 114 are not.
bool IsProgramOutcome(long long code) {
    return code >= kProgramCodeMin && code <= kProgramCodeMax;
}

}  // namespace

const std::vector<EmulatorOption>& EmulatorOptions() {
    return kOptions;
}

// The whole table is scanned without stopping, so if a string matched two entries, the later entry
// would win.
bool ApplyEmulatorOption(EmulatorConfig& config, const std::string& nameOrKey,
                         const std::string& value, std::string& error) {
    const EmulatorOption* option = nullptr;
    for (const EmulatorOption& o : kOptions) {
        if (vekcommon::SameName(nameOrKey, o.name) || vekcommon::SameName(nameOrKey, o.key)) {
            option = &o;
        }
    }
    if (option == nullptr) {
        error = "unknown emulator option '" + nameOrKey + "'";
        return false;
    }
    // From here on, the branch is chosen by the table's canonical name, so "EmulatorEraseMs" and
    // "erase-ms" take the same path; messages still quote nameOrKey as the caller wrote it.
    const std::string name = option->name;
    const auto bad = [&]() {
        error = "emulator option " + nameOrKey + ": value '" + value + "' is not valid";
        return false;
    };
    // A value that parses but would make a faulted run look like another outcome.
    const auto refused = [&](const std::string& why) {
        error = "emulator option " + nameOrKey + ": value '" + value + "' is refused (" + why + ")";
        return false;
    };
    // Working on a copy means a list that fails partway, such as start-answer "3:0,x", leaves the
    // caller's map neither cleared nor partly filled.
    EmulatorConfig c = config;
    long long n = 0;
    if (name == "transcript") {
        c.transcriptPath = value;
    } else if (name == "image-dir") {
        c.imageDir = value;
    } else if (name == "start-answer") {
        // The value replaces the whole map rather than adding to it, and an empty value clears
        // every answer. For example, "3:2,5:7" gives {3:2, 5:7}, and "3:2,3:4" gives {3:4} because
        // the later item for a kind overwrites the earlier one.
        c.startAnswer.clear();
        if (!value.empty()) {
            for (const std::string& item : SplitList(value)) {
                const std::size_t colon = item.find(':');
                long long kind = 0;
                long long answer = 0;
                // Each item needs a colon, a kind in 0..127 and an answer in 0..255, so "7" alone
                // and "200:1" are both bad.
                if (colon == std::string::npos ||
                    !ParseInteger(item.substr(0, colon), 0, 127, kind) ||
                    !ParseInteger(item.substr(colon + 1), kCodeMin, kCodeMax, answer)) {
                    return bad();
                }
                if (IsProgramOutcome(answer)) {
                    return refused("answers 100 to 113 read as the program's own outcomes");
                }
                c.startAnswer[static_cast<int>(kind)] = static_cast<int>(answer);
            }
        }
    } else if (name == "refuse-rates") {
        // As with start-answer, the set is replaced. A repeated rate collapses into one entry
        // ("9600,9600" keeps one), and 0 or a negative rate is bad.
        c.refusedRates.clear();
        c.refuseAllRates = false;
        if (vekcommon::SameName(value, "all")) {
            c.refuseAllRates = true;
        } else if (!value.empty()) {
            for (const std::string& item : SplitList(value)) {
                if (!ParseInteger(item, 1, std::numeric_limits<int32_t>::max(), n)) {
                    return bad();
                }
                c.refusedRates.insert(static_cast<int32_t>(n));
            }
        }
    } else if (name == "status") {
        // Unlike the other integers, status accepts the full int32 range, negatives included.
        if (!ParseInteger(value, std::numeric_limits<int32_t>::min(),
                          std::numeric_limits<int32_t>::max(), n)) {
            return bad();
        }
        c.status = static_cast<int32_t>(n);
    } else if (name == "erase-never" || name == "no-digest") {
        // Only 0 or 1 is accepted; "2" is bad rather than read as true.
        if (!ParseInteger(value, 0, 1, n)) {
            return bad();
        }
        (name == "erase-never" ? c.eraseNever : c.noDigest) = n != 0;
    } else if (name == "flip-bit" && vekcommon::TrimBlanks(value).empty()) {
        // A blank value clears the fault. The address goes back to 0 as well, so a cleared config
        // compares equal to a default one.
        c.flipKind = -1;
        c.flipAddress = 0;
    } else if (name == "flip-bit") {
        // The colon is searched in the untrimmed value, and each side is trimmed by ParseInteger.
        // For example, "2:0x1000" gives kind 2 and address 4096.
        const std::size_t colon = value.find(':');
        long long kind = 0;
        if (colon == std::string::npos || !ParseInteger(value.substr(0, colon), 0, 127, kind) ||
            !ParseInteger(value.substr(colon + 1), 0, kU32, n)) {
            return bad();
        }
        c.flipKind = static_cast<int>(kind);
        c.flipAddress = static_cast<uint32_t>(n);
    } else if (name == "station") {
        if (!ParseInteger(value, 0, 65535, n)) {
            return bad();
        }
        c.station = static_cast<uint16_t>(n);
    } else if (name == "refuse-chunk" || name == "dead-after" || name == "lose-chunk" ||
               name == "shift-chunk") {
        // The lower bound of 0 makes the cast to uint64_t exact; per the header, 0 means none or
        // never for these counters.
        if (!ParseInteger(value, 0, std::numeric_limits<long long>::max(), n)) {
            return bad();
        }
        // The final arm catches shift-chunk, so the order of the tests decides which field an
        // unlisted name would reach.
        uint64_t& field = name == "refuse-chunk" ? c.refuseChunk
                          : name == "dead-after" ? c.deadAfter
                          : name == "lose-chunk" ? c.loseChunk
                                                 : c.shiftChunk;
        field = static_cast<uint64_t>(n);
    } else if (name == "erase-ms" || name == "poll-ms" || name == "delay-ms") {
        if (!ParseInteger(value, 0, kU32, n)) {
            return bad();
        }
        if (name == "poll-ms" && n == 0) {
            // Polls answered at once while the erase runs flood the line and the transcript.
            return refused("an erase poll must take at least 1 ms");
        }
        uint32_t& field = name == "erase-ms" ? c.eraseMs : name == "poll-ms" ? c.pollMs : c.delayMs;
        field = static_cast<uint32_t>(n);
    } else {
        // The remaining options are answer codes.
        if (!ParseInteger(value, kCodeMin, kCodeMax, n)) {
            return bad();
        }
        if (name == "erase-result" && n == 0) {
            // 0 is "still erasing": the erase would never end, polled without a pause.
            return refused("0 means the erase never ends; use erase-never");
        }
        // Accepted codes are 2..99 and 114..255; the default of 32 lies in that range.
        if (name == "refuse-chunk-error" && (n <= 1 || IsProgramOutcome(n))) {
            return refused(
                "0 reads as an accepted chunk, 1 is an answer and no error, 100 to 113 read as "
                "the program's own outcomes");
        }
        // Any name that reaches this branch and is not stop-error, erase-result or end-error
        // writes refuseChunkError. A table entry added without its own branch would therefore land
        // here.
        int& field = name == "stop-error"     ? c.stopError
                     : name == "erase-result" ? c.eraseResult
                     : name == "end-error"    ? c.endError
                                              : c.refuseChunkError;
        field = static_cast<int>(n);
    }
    // Reached only after every check passed; this single assignment is the commit.
    config = c;
    return true;
}

std::vector<std::pair<std::string, std::string>> EmulatorOptionValues(
    const EmulatorConfig& config) {
    // Fields are compared against a default-constructed config, so an unchanged config yields an
    // empty list. The map, the set, the flip and the paths are tested by their content instead.
    const EmulatorConfig d;
    std::vector<std::pair<std::string, std::string>> out;
    const auto add = [&](const char* key, const std::string& v) { out.emplace_back(key, v); };
    if (config.status != d.status) {
        add("EmulatorStatus", std::to_string(config.status));
    }
    if (config.stopError != d.stopError) {
        add("EmulatorStopError", std::to_string(config.stopError));
    }
    if (!config.startAnswer.empty()) {
        std::string v;
        // The map iterates in ascending kind order, so the text is "3:2,5:7" whatever order the
        // answers were set in.
        for (const auto& [kind, answer] : config.startAnswer) {
            v += (v.empty() ? "" : ",") + std::to_string(kind) + ":" + std::to_string(answer);
        }
        add("EmulatorStartAnswer", v);
    }
    // When both "all" and listed rates are set, only "all" is written. ApplyEmulatorOption clears
    // the list when it sets "all", so the two agree for configs it built.
    if (config.refuseAllRates) {
        add("EmulatorRefuseRates", "all");
    } else if (!config.refusedRates.empty()) {
        std::string v;
        for (int32_t r : config.refusedRates) {
            v += (v.empty() ? "" : ",") + std::to_string(r);
        }
        add("EmulatorRefuseRates", v);
    }
    if (config.eraseMs != d.eraseMs) {
        add("EmulatorEraseMs", std::to_string(config.eraseMs));
    }
    if (config.eraseResult != d.eraseResult) {
        add("EmulatorEraseResult", std::to_string(config.eraseResult));
    }
    if (config.eraseNever) {
        add("EmulatorEraseNever", "1");
    }
    if (config.pollMs != d.pollMs) {
        add("EmulatorPollMs", std::to_string(config.pollMs));
    }
    if (config.refuseChunk != d.refuseChunk) {
        add("EmulatorRefuseChunk", std::to_string(config.refuseChunk));
    }
    if (config.refuseChunkError != d.refuseChunkError) {
        add("EmulatorRefuseChunkError", std::to_string(config.refuseChunkError));
    }
    if (config.endError != d.endError) {
        add("EmulatorEndError", std::to_string(config.endError));
    }
    if (config.deadAfter != d.deadAfter) {
        add("EmulatorDeadAfter", std::to_string(config.deadAfter));
    }
    if (config.delayMs != d.delayMs) {
        add("EmulatorDelayMs", std::to_string(config.delayMs));
    }
    if (config.station != d.station) {
        add("EmulatorStation", std::to_string(config.station));
    }
    if (config.noDigest) {
        add("EmulatorNoDigest", "1");
    }
    // The test is on flipKind, so an address left over without a kind is not written. Kind 2 at
    // 4096 is written as "2:4096" in decimal, which ParseInteger reads back.
    if (config.flipKind >= 0) {
        add("EmulatorFlipBit",
            std::to_string(config.flipKind) + ":" + std::to_string(config.flipAddress));
    }
    if (config.loseChunk != d.loseChunk) {
        add("EmulatorLoseChunk", std::to_string(config.loseChunk));
    }
    if (config.shiftChunk != d.shiftChunk) {
        add("EmulatorShiftChunk", std::to_string(config.shiftChunk));
    }
    if (!config.transcriptPath.empty()) {
        add("EmulatorTranscript", config.transcriptPath);
    }
    if (!config.imageDir.empty()) {
        add("EmulatorImageDir", config.imageDir);
    }
    return out;
}

}  // namespace vekemu
