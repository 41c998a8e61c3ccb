// The text of a command file: its bytes read whole, its encoding told apart and its lines
// split off. A file in UTF-8 (with or without a byte-order mark) is recognised when its
// bytes are valid UTF-8 and not plain ASCII, and its lines are converted to the platform's
// narrow text, in which the rest of the program handles paths; any other file is taken in
// the narrow text as it stands.
#pragma once

#include <optional>
#include <string>
#include <vector>

class ExclusiveFile;

struct CommandFileText {
    // In file order. None for a line that the narrow text cannot hold.
    std::vector<std::optional<std::string>> lines;
    // A read failed; `lines` holds the lines completed before it.
    bool readError = false;
};

// Reads `file` to its end and splits it into lines. Lines end at "\n" or "\r\n" and do not
// hold their line end; a last line without one is still a line.
CommandFileText ReadCommandFileText(ExclusiveFile& file);

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no sequence cut off.
bool IsValidUtf8(const std::string& bytes);

// Converts UTF-8 `text` to the platform's narrow text (the ANSI code page on Windows,
// UTF-8 natively). False when `text` is not valid UTF-8 or holds a character the narrow
// text cannot hold. Implemented once per platform.
bool Utf8ToNarrow(const std::string& text, std::string& narrow);
