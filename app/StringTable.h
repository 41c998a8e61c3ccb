// The program's message texts by string-table id, and the one-"%s" formatting they use.
#pragma once

#include <string>

class StringTable {
public:
    virtual ~StringTable() = default;
    // The text of message `id`; empty when the table has no such id.
    virtual std::string Text(int id) const = 0;
};

// The texts compiled into the core from resources/messages.def, the same file the resource
// script reads. Native builds and tests use it directly.
const StringTable& BuiltInStrings();

// Replaces the first "%s" of `text` with `argument`, copying everything else as it stands.
// The argument is never interpreted as a format, so paths with '%' are shown as they are.
std::string FormatText(const std::string& text, const std::string& argument);
