// Case-insensitive text comparison of the Windows build: the runtime's multi-byte aware
// comparison, so text in the process's code page compares as Windows users expect.
#include <mbstring.h>

#include "app/TextCompare.h"

int CompareTextNoCase(const char* a, const char* b) {
    return _mbsicmp(reinterpret_cast<const unsigned char*>(a),
                    reinterpret_cast<const unsigned char*>(b));
}
