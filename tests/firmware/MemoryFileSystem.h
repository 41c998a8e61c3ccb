// Files held in memory, with device errors injected on a chosen read or positioning call,
// and a record of every read asked for.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "firmware/FileAccess.h"

class MemoryFileSystem : public FileSystem {
public:
    struct Faults {
        int failingRead = -1;  // index (from 0) of the Read call that fails; -1 none
        int failingSeek = -1;  // index (from 0) of the Seek call that fails; -1 none
        bool failingSize = false;
    };

    std::map<std::string, std::vector<uint8_t>> files;
    Faults faults;
    int reads = 0;
    int seeks = 0;
    std::vector<std::size_t> readSizes;  // `count` of every Read call

    std::unique_ptr<ExclusiveFile> OpenExclusive(const std::string& path) override {
        auto it = files.find(path);
        if (it == files.end()) {
            return nullptr;
        }
        return std::make_unique<File>(*this, it->second);
    }
    bool Exists(const std::string& path) override { return files.count(path) != 0; }

private:
    class File : public ExclusiveFile {
    public:
        File(MemoryFileSystem& owner, const std::vector<uint8_t>& bytes)
            : m_owner(owner), m_bytes(bytes) {}
        bool Size(uint64_t& size) override {
            if (m_owner.faults.failingSize) {
                return false;
            }
            size = m_bytes.size();
            return true;
        }
        bool Seek(uint64_t offset) override {
            if (m_owner.seeks++ == m_owner.faults.failingSeek) {
                return false;
            }
            m_position = offset;
            return true;
        }
        int64_t Read(void* buffer, std::size_t count) override {
            m_owner.readSizes.push_back(count);
            if (m_owner.reads++ == m_owner.faults.failingRead) {
                return -1;
            }
            if (m_position >= m_bytes.size()) {
                return 0;
            }
            const std::size_t n =
                static_cast<std::size_t>(std::min<uint64_t>(count, m_bytes.size() - m_position));
            std::memcpy(buffer, m_bytes.data() + m_position, n);
            m_position += n;
            return static_cast<int64_t>(n);
        }

    private:
        MemoryFileSystem& m_owner;
        const std::vector<uint8_t>& m_bytes;
        uint64_t m_position = 0;
    };
};
