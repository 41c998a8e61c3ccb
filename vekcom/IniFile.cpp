/*
 * Keeps an ini file as a list of parsed lines, each with its raw text, so writing back reproduces
 * every line that was not changed. Load reads the bytes up to a size bound and hands them to
 * Parse. Parse sorts each line into section, key or other and records the first problem. Get,
 * Keys, Set and Remove work on that list from the header index FindSection gives. Text and Save
 * rebuild the file, writing only set keys anew.
 */
#include "vekcom/IniFile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>

#include "vekcommon/NumberText.h"
#include "vekcommon/SameName.h"
#include "vekcommon/UniqueFile.h"

namespace vekcom {

namespace {

// A value is one line: line breaks become blanks.
std::string OneLine(std::string v) {
    // Breaks are replaced, not removed, so "a\r\nb" becomes "a  b" and the value cannot split into
    // two lines on writing.
    for (char& c : v) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return v;
}

}  // namespace

IniFile::LoadResult IniFile::Load(const std::string& path) {
    m_lines.clear();
    m_problem.clear();
    vekcommon::UniqueFile file = vekcommon::OpenFile(path, "rb");
    if (!file) {
        // Only ENOENT counts as a missing file; any other failed open counts as unreadable.
        return errno == ENOENT ? LoadResult::kMissing : LoadResult::kUnreadable;
    }
    std::string text;
    char buffer[4096];
    std::size_t n = 0;
    // Reading stops once the text passes the bound, so at most one buffer beyond it is held. A
    // file of exactly kMaxFileBytes is read whole and accepted.
    while (text.size() <= kMaxFileBytes &&
           (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        text.append(buffer, n);
    }
    // The read error is checked before the size, so a failing read is reported as unreadable even
    // after part of the text arrived.
    if (std::ferror(file.get()) != 0) {
        return LoadResult::kUnreadable;
    }
    if (text.size() > kMaxFileBytes) {
        return LoadResult::kTooLarge;
    }
    Parse(text);
    return LoadResult::kOk;
}

void IniFile::Report(std::size_t lineNumber, const std::string& text) {
    if (m_problem.empty()) {
        m_problem = "line " + std::to_string(lineNumber) + ": " + text;
    }
}

void IniFile::Parse(const std::string& text) {
    // Cleared here as well, so Parse can be called on its own to replace whatever was loaded
    // before.
    m_lines.clear();
    m_problem.clear();
    static constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
    std::size_t pos = 0;
    // Every mark is skipped, so that the first line is read the same after a write (which
    // writes none).
    while (text.compare(pos, 3, kByteOrderMark) == 0) {
        pos += 3;
    }
    // Lower-case names of the keys seen in the current section.
    std::vector<std::string> sectionKeys;
    std::size_t lineNumber = 0;
    while (pos < text.size()) {
        ++lineNumber;
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string raw = text.substr(pos, end - pos);
        // CR LF, LF or a lone CR ends the line.
        pos = end;
        if (pos < text.size()) {
            // "a\r\nb" skips the CR LF as one break, while "a\n\rb" gives two breaks and so an
            // empty line between them. A break at the very end adds no empty line, since the loop
            // ends at the text's size.
            pos += text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n' ? 2 : 1;
        }

        Line line;
        line.raw = raw;
        const std::string t = vekcommon::TrimBlanks(raw);
        if (t.empty() || t[0] == ';' || t[0] == '#') {
            // Blank or comment.
        } else if (t[0] == '[') {
            // The closing bracket is stripped only when present, so "[ab" still yields a name
            // before the check below rejects it. "[]" and "[ ]" give empty names and are reported.
            line.name =
                vekcommon::TrimBlanks(t.substr(1, t.size() - 1 - (t.back() == ']' ? 1 : 0)));
            // A rejected header stays kOther and does not clear sectionKeys, so the keys after it
            // still count as the previous section's.
            if (t.size() < 2 || t.back() != ']' || line.name.empty()) {
                Report(lineNumber, "not a section header: " + t);
            } else {
                line.kind = Line::kSection;
                sectionKeys.clear();
            }
        } else if (t.find('=') != std::string::npos && t.find('=') > 0) {
            line.kind = Line::kKey;
            const std::size_t eq = t.find('=');
            line.name = vekcommon::TrimBlanks(t.substr(0, eq));
            line.value = vekcommon::TrimBlanks(t.substr(eq + 1));
            // One pair of quotes is removed, so a value written as two quote marks reads back
            // empty.
            if (line.value.size() >= 2 && line.value.front() == '"' && line.value.back() == '"') {
                line.value = line.value.substr(1, line.value.size() - 2);
            }
            // Folded with std::tolower byte by byte to find repeats. The repeated key is still
            // kept as a line, and Get returns the first one.
            std::string folded = line.name;
            for (char& c : folded) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            for (const std::string& seen : sectionKeys) {
                if (seen == folded) {
                    Report(lineNumber, "key " + line.name + " is given twice in its section");
                }
            }
            sectionKeys.push_back(folded);
        } else {
            Report(lineNumber, "not a section, key=value or comment: " + t);
        }
        m_lines.push_back(line);
    }
}

std::size_t IniFile::FindSection(const std::string& section) const {
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        // The first header with a matching name wins. Keys under a later header of the same name
        // are reached by no lookup, since the scans stop at the next header.
        if (m_lines[i].kind == Line::kSection && vekcommon::SameName(m_lines[i].name, section)) {
            return i;
        }
    }
    // Callers scan from the result plus one, so for a missing section their loops start past the
    // end and run zero times.
    return m_lines.size();
}

bool IniFile::HasAnySection() const {
    for (const Line& line : m_lines) {
        if (line.kind == Line::kSection) {
            return true;
        }
    }
    return false;
}

bool IniFile::HasSection(const std::string& section) const {
    return FindSection(section) < m_lines.size();
}

std::optional<std::string> IniFile::Get(const std::string& section, const std::string& key) const {
    for (std::size_t i = FindSection(section) + 1; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == Line::kSection) {
            break;
        }
        if (m_lines[i].kind == Line::kKey && vekcommon::SameName(m_lines[i].name, key)) {
            return m_lines[i].value;
        }
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> IniFile::Keys(const std::string& section) const {
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t i = FindSection(section) + 1; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == Line::kSection) {
            break;
        }
        if (m_lines[i].kind == Line::kKey) {
            out.emplace_back(m_lines[i].name, m_lines[i].value);
        }
    }
    return out;
}

void IniFile::Set(const std::string& section, const std::string& key, const std::string& value) {
    std::size_t s = FindSection(section);
    if (s == m_lines.size()) {
        Line header;
        header.kind = Line::kSection;
        header.name = section;
        header.raw = "[" + section + "]";
        m_lines.push_back(header);
    }
    // When a header was just appended, `s` is its index, so the key goes right after it at the end
    // of the file.
    std::size_t insertAt = s + 1;
    for (std::size_t i = s + 1; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == Line::kSection) {
            break;
        }
        if (m_lines[i].kind == Line::kKey) {
            if (vekcommon::SameName(m_lines[i].name, key)) {
                m_lines[i].value = OneLine(value);
                m_lines[i].raw.clear();  // written anew
                return;
            }
            // The insert point follows the last key, not the last line. Setting y in "[a]", "x=1",
            // "", "[b]" puts y after x=1 and before the blank line.
            insertAt = i + 1;
        }
    }
    Line line;
    line.kind = Line::kKey;
    line.name = key;
    line.value = OneLine(value);
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(insertAt), line);
}

void IniFile::Remove(const std::string& section, const std::string& key) {
    const std::size_t s = FindSection(section);
    // `i` advances only when nothing was erased, because erase moves the next line into place `i`.
    for (std::size_t i = s + 1; i < m_lines.size();) {
        if (m_lines[i].kind == Line::kSection) {
            break;
        }
        if (m_lines[i].kind == Line::kKey && vekcommon::SameName(m_lines[i].name, key)) {
            m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

std::string IniFile::Text() const {
    std::string out;
    for (const Line& line : m_lines) {
        if (line.kind == Line::kKey && line.raw.empty()) {
            // Quotes keep blanks at the ends of a value, and a value's own enclosing quotes.
            const bool quote =
                !line.value.empty() && (line.value != vekcommon::TrimBlanks(line.value) ||
                                        (line.value.front() == '"' && line.value.back() == '"'));
            // A value of " a" is written as name=" a", and Parse's trim and quote strip give " a"
            // again. A value of "q" in quotes is written with a second pair and reads back with
            // its quotes.
            out += line.name + "=" + (quote ? "\"" + line.value + "\"" : line.value);
        } else {
            out += line.raw;
        }
        // Every line is written with CR LF whatever break it had when read, since `raw` holds no
        // break.
        out += "\r\n";
    }
    return out;
}

bool IniFile::Save(const std::string& path) const {
    const std::string text = Text();
    vekcommon::UniqueFile file = vekcommon::OpenFile(path, "wb");
    if (!file) {
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    // The file is closed even when the write fell short. Save is true only when the write and the
    // close both succeeded.
    return vekcommon::CloseFile(file) && written;
}

}  // namespace vekcom
