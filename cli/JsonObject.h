// One JSON object on one line, built member by member: texts escaped as JSON requires (bytes
// that are not valid UTF-8 become U+FFFD, so a path in another code page still gives valid
// JSON), integers as they are, fractions with three decimals.
#pragma once

#include <cstdint>
#include <string>

class JsonObject {
public:
    JsonObject& Add(const char* name, const std::string& text);
    JsonObject& Add(const char* name, const char* text) { return Add(name, std::string(text)); }
    JsonObject& Add(const char* name, int64_t value);
    JsonObject& Add(const char* name, int value) { return Add(name, static_cast<int64_t>(value)); }
    JsonObject& Add(const char* name, uint32_t value) {
        return Add(name, static_cast<int64_t>(value));
    }
    JsonObject& Add(const char* name, uint64_t value) {
        return Add(name, static_cast<int64_t>(value));
    }
    JsonObject& Add(const char* name, double value);
    JsonObject& Add(const char* name, bool value);
    // `json` is inserted as it stands: an array or object built elsewhere.
    JsonObject& AddRaw(const char* name, const std::string& json);

    // The finished object, "{...}", without a line end.
    std::string Text() const { return "{" + m_members + "}"; }

private:
    void Name(const char* name);
    std::string m_members;
};

// `text` as a JSON string literal, quotes included.
std::string JsonString(const std::string& text);
