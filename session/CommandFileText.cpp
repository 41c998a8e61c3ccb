/*
 * Reads a command file whole, decides once for the whole file whether it is UTF-8, then splits it
 * into lines and converts each UTF-8 line to the narrow text. A byte-order mark forces UTF-8;
 * without one, the bytes must hold something beyond ASCII and also be valid UTF-8. After a failed
 * read only the completed lines are kept, and readError tells the caller.
 */
#include "session/CommandFileText.h"

#include <cstdint>

#include "firmware/FileAccess.h"

namespace {

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
constexpr std::size_t kUtf8BomBytes = 3;

bool IsPlainAscii(const std::string& bytes) {
    for (const char c : bytes) {
        if ((static_cast<unsigned char>(c) & 0x80u) != 0) {
            return false;
        }
    }
    return true;
}

// Each "\n" ends a line and a "\r" just before it is dropped; text after the last "\n" forms a
// final line, so "a\r\nb" gives "a" and "b", while "a\n" gives only "a".
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         end = text.find('\n', start)) {
        std::size_t lineEnd = end;
        if (lineEnd > start && text[lineEnd - 1] == '\r') {
            --lineEnd;
        }
        lines.push_back(text.substr(start, lineEnd - start));
        start = end + 1;
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

}  // namespace

bool IsValidUtf8(const std::string& bytes) {
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        uint32_t code = 0;
        uint32_t least = 0;
        // The lead byte fixes the sequence length, its payload bits and the smallest code point
        // that length may encode; for example, C0 80 decodes to 0, below 0x80, and is refused as
        // overlong.
        if ((b0 & 0xE0u) == 0xC0u) {
            length = 2;
            code = b0 & 0x1Fu;
            least = 0x80;
        } else if ((b0 & 0xF0u) == 0xE0u) {
            length = 3;
            code = b0 & 0x0Fu;
            least = 0x800;
        } else if ((b0 & 0xF8u) == 0xF0u) {
            length = 4;
            code = b0 & 0x07u;
            least = 0x10000;
        } else {
            return false;  // a continuation byte first, or a byte that UTF-8 never uses
        }
        if (n - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto b = static_cast<unsigned char>(bytes[i + k]);
            if ((b & 0xC0u) != 0x80u) {
                return false;
            }
            code = (code << 6) | (b & 0x3Fu);
        }
        if (code < least || code > 0x10FFFFu || (code >= 0xD800u && code <= 0xDFFFu)) {
            return false;
        }
        i += length;
    }
    return true;
}

CommandFileText ReadCommandFileText(ExclusiveFile& file) {
    CommandFileText result;
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const int64_t got = file.Read(buffer, sizeof buffer);
        if (got < 0) {
            result.readError = true;
            break;
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }

    if (result.readError) {
        // After a read error the text after the last line end is no whole line, and a
        // character cut off there says nothing about the file's encoding.
        const std::size_t lastEnd = bytes.rfind('\n');
        // With no line end at all, everything read is dropped.
        bytes.erase(lastEnd == std::string::npos ? 0 : lastEnd + 1);
    }
    // A file shorter than three bytes compares unequal here, so it has no mark.
    const bool hasBom = bytes.compare(0, kUtf8BomBytes, kUtf8Bom) == 0;
    if (hasBom) {
        bytes.erase(0, kUtf8BomBytes);
    }
    // Text in a narrow code page is rarely valid UTF-8 once it holds anything beyond ASCII,
    // so the whole file's bytes decide.
    const bool utf8 = hasBom || (!IsPlainAscii(bytes) && IsValidUtf8(bytes));
    for (std::string& line : SplitLines(bytes)) {
        if (!utf8) {
            result.lines.emplace_back(std::move(line));
            continue;
        }
        std::string narrow;
        if (Utf8ToNarrow(line, narrow)) {
            result.lines.emplace_back(std::move(narrow));
        } else {
            // A line the narrow text cannot hold stays in place as an empty optional, so later
            // lines keep their positions.
            result.lines.emplace_back(std::nullopt);
        }
    }
    return result;
}
