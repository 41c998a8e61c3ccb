// Where on the controller a segment is downloaded to.
#pragma once

#include <cstdint>

enum class TargetKind : uint8_t {
    Firmware = 0,
    Boot = 1,
    Flashcard = 2,
    FwFlashcard = 3,
};

// Display name of a kind, looked up by its two low bits: "Firmware", "Boot", "Flashcard",
// "FW-Flashcard".
const char* TargetKindName(TargetKind kind);
