// A small ini file reader and writer, the same on every platform. Sections and keys are
// matched without regard to case; lines are "[section]", "key=value", comments starting
// with ';' or '#', and blank lines. Lines end at CR LF, LF or a lone CR; byte-order marks at
// the start are skipped. Any other line, and a key given twice in one section, is a problem
// of the file (Problem). Writing changes only the keys it is given, so comments, other
// sections and unknown keys stay as they were.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vekcom {

class IniFile {
public:
    enum class LoadResult { kOk, kMissing, kUnreadable, kTooLarge };
    // A settings file is small; anything larger is not read at all (kTooLarge).
    static constexpr std::size_t kMaxFileBytes = 1u << 20;

    // Reads the file; kMissing when there is none (not an error for a settings file).
    LoadResult Load(const std::string& path);
    void Parse(const std::string& text);

    // The first line that breaks the file's form, as "line N: ..."; empty when there is none.
    const std::string& Problem() const { return m_problem; }

    bool HasSection(const std::string& section) const;
    // False for a file of only comments and blank lines (or nothing at all).
    bool HasAnySection() const;
    // The value of the first matching key of the first matching section: blanks around it
    // removed, and one pair of enclosing double quotes.
    std::optional<std::string> Get(const std::string& section, const std::string& key) const;
    // Every key of the section with its value, in file order.
    std::vector<std::pair<std::string, std::string>> Keys(const std::string& section) const;
    // Replaces the key's value, or adds the key at the end of the section, or adds the
    // section at the end of the file.
    void Set(const std::string& section, const std::string& key, const std::string& value);
    // Removes every matching key of the section.
    void Remove(const std::string& section, const std::string& key);

    std::string Text() const;
    bool Save(const std::string& path) const;

private:
    struct Line {
        enum Kind { kOther, kSection, kKey } kind = kOther;
        std::string name;  // section or key name
        std::string value;
        // The line as read; empty for a key that was set, which is written as "name=value".
        // Lines are written back as read, so that a line reads back the same.
        std::string raw;
    };
    // Index of the section's header line, or lines.size() when it is missing.
    std::size_t FindSection(const std::string& section) const;

    // Records the first problem of the file.
    void Report(std::size_t lineNumber, const std::string& text);

    std::vector<Line> m_lines;
    std::string m_problem;
};

}  // namespace vekcom
