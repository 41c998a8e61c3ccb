/*
 * Turns each KESTREL_MESSAGE entry of resources/messages.def into one case of a switch. A single
 * static instance serves every caller, and an unknown id falls to an empty string.
 */
#include "app/StringTable.h"

#include "resources/resource_ids.h"

namespace {

class CompiledStrings : public StringTable {
public:
    std::string Text(int id) const override {
        switch (id) {
#define KESTREL_MESSAGE(id, text) \
    case id:                      \
        return text;
#include "resources/messages.def"
#undef KESTREL_MESSAGE
            default:
                return std::string();
        }
    }
};

}  // namespace

const StringTable& BuiltInStrings() {
    // Built on first call and kept for the life of the process, so every caller gets a reference
    // to the same table.
    static const CompiledStrings strings;
    return strings;
}

std::string FormatText(const std::string& text, const std::string& argument) {
    const std::string::size_type at = text.find("%s");
    if (at == std::string::npos) {
        return text;
    }
    // The +2 skips the two marker characters: "Open %s now" with "a%b" gives "Open a%b now", and
    // any later "%s" is copied unchanged.
    return text.substr(0, at) + argument + text.substr(at + 2);
}
