// The run log's files and clock in memory: every file's lines by path, a clock that moves
// only when told, and paths that refuse to open.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/JournalPlatform.h"

class JournalPlatformFake : public JournalPlatform {
public:
    std::map<std::string, std::vector<std::string>> files;  // lines by path
    std::set<std::string> refused;                          // paths that cannot be opened
    LocalTime now{2026, 3, 4, 5, 6, 7, 8};
    int opens = 0;

    std::unique_ptr<AppendFile> OpenForAppend(const std::string& path) override {
        ++opens;
        if (refused.count(path) != 0) {
            return nullptr;
        }
        return std::make_unique<File>(files[path]);
    }
    LocalTime Now() override { return now; }

private:
    class File : public AppendFile {
    public:
        explicit File(std::vector<std::string>& lines) : m_lines(lines) {}
        bool AppendLine(const std::string& line) override {
            m_lines.push_back(line);
            return true;
        }

    private:
        std::vector<std::string>& m_lines;
    };
};
