#include "win32/app/Win32StringTable.h"

#include <vector>

std::string Win32StringTable::Text(int id) const {
    if (id < 0 || id > 0xFFFF) {
        return std::string();
    }
    // LoadStringA truncates to the buffer; a text that fills it may have been cut, so try
    // again with a larger one.
    std::vector<char> buffer(512);
    while (buffer.size() <= 65536) {
        const int got = LoadStringA(m_instance, static_cast<UINT>(id), buffer.data(),
                                    static_cast<int>(buffer.size()));
        if (got <= 0) {
            return std::string();
        }
        if (static_cast<std::size_t>(got) + 1 < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(got));
        }
        buffer.resize(buffer.size() * 2);
    }
    return std::string();
}
