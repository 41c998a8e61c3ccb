/*
 * Turns texts and values into JSON text. JsonString escapes a string, passing valid UTF-8
 * sequences through and replacing every other byte at or above 0x80 with U+FFFD. JsonObject
 * appends one name:value member per call to a member string that Text wraps in braces. Names are
 * escaped like texts, but AddRaw's value is not.
 */
#include "cli/JsonObject.h"

#include <cmath>
#include <cstdio>

namespace {

// Length of the valid UTF-8 sequence at `at`, or 0 when the bytes there are not one.
std::size_t Utf8Length(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    uint32_t min = 0;
    uint32_t code = 0;
    // Leads 0xC0 and 0xC1 are refused because they could only start overlong forms, and 0xF5
    // upward because they cannot start a value at or below U+10FFFF. Example: 0xC3 then 0xA9 gives
    // code 0x03, then (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80, so the length is 2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, min = 0x80, code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, min = 0x800, code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, min = 0x10000, code = lead & 0x07u;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid, and this check keeps the loop below
    // inside the string.
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0u) != 0x80u) {
            return 0;
        }
        code = (code << 6) | (byte(at + i) & 0x3Fu);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid.
    if (code < min || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
        return 0;
    }
    return length;
}

}  // namespace

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = Utf8Length(text, i);
            if (length == 0) {
                out += "\\ufffd";
                ++i;
            } else {
                out.append(text, i, length);
                i += length;
            }
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    return out + "\"";
}

void JsonObject::Name(const char* name) {
    // A comma goes before every member but the first. A name added twice gives two members, since
    // nothing checks for duplicates.
    if (!m_members.empty()) {
        m_members += ",";
    }
    m_members += JsonString(name) + ":";
}

JsonObject& JsonObject::Add(const char* name, const std::string& text) {
    Name(name);
    m_members += JsonString(text);
    return *this;
}

JsonObject& JsonObject::Add(const char* name, int64_t value) {
    Name(name);
    m_members += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::Add(const char* name, double value) {
    Name(name);
    if (!std::isfinite(value)) {
        m_members += "null";  // JSON has no infinity or NaN
        return *this;
    }
    char buffer[64];
    // Three decimals, rounded by printf: 380.25 becomes 380.250.
    std::snprintf(buffer, sizeof buffer, "%.3f", value);
    m_members += buffer;
    return *this;
}

JsonObject& JsonObject::Add(const char* name, bool value) {
    Name(name);
    m_members += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::AddRaw(const char* name, const std::string& json) {
    Name(name);
    m_members += json;
    return *this;
}
