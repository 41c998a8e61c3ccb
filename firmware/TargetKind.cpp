#include "firmware/TargetKind.h"

#include <cstdint>

namespace {

// Indexed by the kind's two low bits, so every byte value has a name.
const char* const kTargetKindNames[4] = {"Firmware", "Boot", "Flashcard", "FW-Flashcard"};

}  // namespace

const char* TargetKindName(TargetKind kind) {
    return kTargetKindNames[static_cast<uint8_t>(kind) & 3u];
}
