// The terminal's progress line for one erase or one segment transfer.
#pragma once

#include <cstdint>
#include <string>

struct ProgressState {
    bool erase = false;       // an erase (no file, no byte counts) or a transfer
    std::string file;         // the file whose segment is sent
    std::string target;       // "Firmware", "Boot", "Flashcard" or "FW-Flashcard"
    uint64_t bytes = 0;       // data bytes sent so far
    uint64_t totalBytes = 0;  // data bytes of the segment; 0 when unknown
    uint64_t elapsedMs = 0;   // since the erase or transfer began
};

// Whole percent of the segment sent; 0 while the total is unknown.
int ProgressPercent(const ProgressState& state);
// Bytes per second over the elapsed time; 0 before any time has passed.
double ProgressRate(const ProgressState& state);
// Seconds until the segment is sent at the present rate; negative while unknown.
double ProgressSecondsLeft(const ProgressState& state);

// One line without a line end, e.g.
// "vek-firmware.blk  Firmware  42%  12.0/28.5 KiB  380.2 KiB/s  0:03 left" or
// "Erasing Firmware  3.2 s".
std::string FormatProgressLine(const ProgressState& state);
