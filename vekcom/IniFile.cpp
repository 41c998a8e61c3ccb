#include "vekcom/IniFile.h"
#include "emulator/SameName.h"

#include <cctype>
#include <cerrno>
#include <cstdio>

namespace {

constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";

std::string Trim(const std::string& s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) {
        ++b;
    }
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) {
        --e;
    }
    return s.substr(b, e - b);
}

// A value is one line: line breaks become blanks.
std::string OneLine(std::string v) {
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
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return errno == ENOENT ? LoadResult::kMissing : LoadResult::kUnreadable;
    }
    std::string text;
    char buffer[4096];
    std::size_t n = 0;
    bool tooLong = false;
    while (!tooLong && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        text.append(buffer, n);
        tooLong = text.size() > kMaxFileBytes;
    }
    const bool failed = std::ferror(f) != 0 || tooLong;
    std::fclose(f);
    if (failed) {
        return LoadResult::kUnreadable;
    }
    Parse(text);
    return LoadResult::kOk;
}

void IniFile::Parse(const std::string& text) {
    m_lines.clear();
    std::size_t pos = 0;
    // The mark is written back with the file, so the lines after it keep their meaning.
    m_byteOrderMark = text.compare(0, 3, kByteOrderMark) == 0;
    if (m_byteOrderMark) {
        pos = 3;
    }
    while (pos < text.size()) {
        // CRLF, LF and a lone CR all end a line: no value holds a line break, which writing
        // would turn into a blank.
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string raw = text.substr(pos, end - pos);
        pos = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);

        Line line;
        line.raw = raw;
        const std::string t = Trim(raw);
        if (!t.empty() && t[0] == '[' && t.find(']') != std::string::npos) {
            line.kind = Line::kSection;
            line.name = Trim(t.substr(1, t.find(']') - 1));
        } else if (!t.empty() && t[0] != ';' && t[0] != '#' && t.find('=') != std::string::npos) {
            line.kind = Line::kKey;
            const std::size_t eq = t.find('=');
            line.name = Trim(t.substr(0, eq));
            line.value = Trim(t.substr(eq + 1));
            if (line.value.size() >= 2 && line.value.front() == '"' && line.value.back() == '"') {
                line.value = line.value.substr(1, line.value.size() - 2);
            }
        }
        m_lines.push_back(line);
    }
}

std::size_t IniFile::FindSection(const std::string& section) const {
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == Line::kSection && SameName(m_lines[i].name, section)) {
            return i;
        }
    }
    return m_lines.size();
}

bool IniFile::HasSection(const std::string& section) const {
    return FindSection(section) < m_lines.size();
}

std::optional<std::string> IniFile::Get(const std::string& section, const std::string& key) const {
    for (std::size_t i = FindSection(section) + 1; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == Line::kSection) {
            break;
        }
        if (m_lines[i].kind == Line::kKey && SameName(m_lines[i].name, key)) {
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
    std::size_t insertAt = s + 1;
    for (std::size_t i = s + 1; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == Line::kSection) {
            break;
        }
        if (m_lines[i].kind == Line::kKey) {
            if (SameName(m_lines[i].name, key)) {
                m_lines[i].value = OneLine(value);
                return;
            }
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
    for (std::size_t i = s + 1; i < m_lines.size();) {
        if (m_lines[i].kind == Line::kSection) {
            break;
        }
        if (m_lines[i].kind == Line::kKey && SameName(m_lines[i].name, key)) {
            m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

std::string IniFile::Text() const {
    std::string out = m_byteOrderMark ? kByteOrderMark : "";
    for (const Line& line : m_lines) {
        if (line.kind == Line::kKey) {
            // Quotes keep blanks at the ends of a value, and a value's own enclosing quotes.
            const bool quote =
                !line.value.empty() && (line.value != Trim(line.value) ||
                                        (line.value.front() == '"' && line.value.back() == '"'));
            out += line.name + "=" + (quote ? "\"" + line.value + "\"" : line.value);
        } else {
            out += line.raw;
        }
        out += "\r\n";
    }
    return out;
}

bool IniFile::Save(const std::string& path) const {
    const std::string text = Text();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fclose(f) == 0 && ok;
    return ok;
}
