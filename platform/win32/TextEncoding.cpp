// Text conversion of the Windows build, whose narrow text is the ANSI code page: UTF-8 to
// UTF-16 to the code page, refusing a character the code page has no exact place for (no
// best-fit look-alike, no default character), which would name another file.
#include <windows.h>

#include "session/CommandFileText.h"

bool Utf8ToNarrow(const std::string& text, std::string& narrow) {
    if (text.empty()) {
        narrow.clear();
        return true;
    }
    const int size = static_cast<int>(text.size());
    const int wideLength =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (wideLength <= 0) {
        return false;
    }
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, &wide[0], wideLength);

    BOOL defaultUsed = FALSE;
    const int narrowLength = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(),
                                                 wideLength, nullptr, 0, nullptr, &defaultUsed);
    if (narrowLength <= 0 || defaultUsed) {
        return false;
    }
    std::string out(static_cast<std::size_t>(narrowLength), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength, &out[0],
                        narrowLength, nullptr, &defaultUsed);
    if (defaultUsed) {
        return false;
    }
    narrow = std::move(out);
    return true;
}
