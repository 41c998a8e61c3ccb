// In-memory profile and local-machine registry that record what was written.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "app/Profile.h"

// Keeps profile entries in one map keyed by (section, entry) pairs, so reads return the stored
// text or the caller's default and writes always succeed; MachineRegistryFake serves registry
// strings from nested maps and refuses missing, non-string or too-long values.
class ProfileFake : public Profile {
public:
    std::map<std::pair<std::string, std::string>, std::string> entries;
    int reads = 0;

    bool Has(const std::string& section, const std::string& entry) const {
        return entries.count({section, entry}) != 0;
    }
    std::string GetString(const std::string& section, const std::string& entry,
                          const std::string& defaultValue) override {
        ++reads;
        auto it = entries.find({section, entry});
        return it == entries.end() ? defaultValue : it->second;
    }
    int GetInt(const std::string& section, const std::string& entry, int defaultValue) override {
        ++reads;
        auto it = entries.find({section, entry});
        // Stored text is parsed with std::stoi, so "12" written by WriteInt reads back as 12.
        return it == entries.end() ? defaultValue : std::stoi(it->second);
    }
    bool WriteString(const std::string& section, const std::string& entry,
                     const std::string& value) override {
        entries[{section, entry}] = value;
        return true;
    }
    bool WriteInt(const std::string& section, const std::string& entry, int value) override {
        entries[{section, entry}] = std::to_string(value);
        return true;
    }
    bool DeleteSection(const std::string& section) override {
        for (auto it = entries.begin(); it != entries.end();) {
            // erase returns the iterator after the removed element, so the loop removes every
            // entry of the section without skipping any, and other sections' entries stay.
            it = it->first.first == section ? entries.erase(it) : std::next(it);
        }
        return true;
    }
};

class MachineRegistryFake : public MachineRegistry {
public:
    // key name -> value name -> value; `nonString` marks values of another type.
    std::map<std::string, std::map<std::string, std::string>> keys;
    std::map<std::string, bool> nonString;
    std::optional<std::string> ReadString(const std::string& keyName, const std::string& valueName,
                                          std::size_t maxBytes) override {
        auto key = keys.find(keyName);
        if (key == keys.end()) {
            return std::nullopt;
        }
        auto value = key->second.find(valueName);
        // maxBytes counts a terminating null, so a 5-character value needs maxBytes of at least 6;
        // indexing nonString by value name adds a false entry when the name is absent.
        if (value == key->second.end() || nonString[valueName] ||
            value->second.size() + 1 > maxBytes) {
            return std::nullopt;
        }
        return value->second;
    }
};
