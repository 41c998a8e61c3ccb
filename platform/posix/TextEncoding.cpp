// Text conversion of the native build, whose narrow text is UTF-8.
#include "session/CommandFileText.h"

bool Utf8ToNarrow(const std::string& text, std::string& narrow) {
    if (!IsValidUtf8(text)) {
        return false;
    }
    narrow = text;
    return true;
}
