// Case-insensitive text comparison of the native build: ASCII letters only, so the result
// never depends on the process's locale.
#include "app/TextCompare.h"

namespace {

unsigned char FoldAscii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

}  // namespace

int CompareTextNoCase(const char* a, const char* b) {
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    for (;; ++x, ++y) {
        const unsigned char cx = FoldAscii(*x);
        const unsigned char cy = FoldAscii(*y);
        if (cx != cy || cx == 0) {
            return cx < cy ? -1 : (cx > cy ? 1 : 0);
        }
    }
}
