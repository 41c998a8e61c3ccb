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
    std::set<std::string> full;  // paths whose writes fail, as on a full disk
    LocalTime now{2026, 3, 4, 5, 6, 7, 8};
    int opens = 0;

    std::unique_ptr<AppendFile> OpenForAppend(const std::string& path) override {
        ++opens;
        if (refused.count(path) != 0) {
            return nullptr;
        }
        return std::make_unique<File>(files[path], full.count(path) != 0);
    }
    LocalTime Now() override { return now; }
    unsigned long RunId() override { return runId; }
    unsigned long runId = 4242;

private:
    class File : public AppendFile {
    public:
        File(std::vector<std::string>& lines, bool full) : m_lines(lines), m_full(full) {}
        bool AppendLine(const std::string& line, bool lineEndFirst) override {
            if (m_full) {
                return false;
            }
            if (lineEndFirst) {
                m_lines.push_back("");
            }
            m_lines.push_back(line);
            return true;
        }
        bool EndsInsideALine() override { return false; }

    private:
        std::vector<std::string>& m_lines;
        bool m_full;
    };
};
