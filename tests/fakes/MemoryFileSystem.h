// Files held in memory for every test of the file readers. Faults come two ways:
//  - per file (Entry): a file can exist and still refuse to open (held by another program),
//    refuse from its n-th open on (taken away later), or fail its reads from one offset to
//    another from its n-th open on;
//  - over all files (Faults): the n-th Read or Seek call fails, every Seek fails, or the
//    size cannot be read.
// A file's bytes may be changed while a reader has it open (the file changed after it was
// checked): open files read the entry's current bytes. Calls are counted and recorded, and
// open files counted, so a test sees what was asked and that readers close.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "firmware/FileAccess.h"

class MemoryFileSystem : public FileSystem {
public:
    using Bytes = std::vector<uint8_t>;

    struct Entry {
        Bytes bytes;
        bool locked = false;                // exists, but every open fails
        int opensAllowed = -1;              // opens that succeed before the rest fail; -1: all
        int failReadsFromOpen = 0;          // from this open on (1-based), reads fail; 0: never
        int64_t failReadsAtOffset = 0;      // ... once the position reaches this offset
        int64_t failReadsUntilOffset = -1;  // ... and until it reaches this one; -1: the end
        int opens = 0;
    };

    struct Faults {
        int failingRead = -1;    // index (from 0) of the Read call that fails; -1 none
        int failingSeek = -1;    // index (from 0) of the Seek call that fails; -1 none
        bool seeksFail = false;  // every Seek fails
        bool failingSize = false;
    };

    std::map<std::string, Entry> files;
    Faults faults;
    int reads = 0;
    int seeks = 0;
    std::vector<std::size_t> readSizes;  // `count` of every Read call
    std::vector<std::string> existsQueries;
    std::vector<std::string> openAttempts;
    int openNow = 0;

    // Adds the file, or replaces the bytes of a file already there (its knobs stay).
    Entry& Add(const std::string& path, Bytes bytes) {
        Entry& entry = files[path];
        entry.bytes = std::move(bytes);
        return entry;
    }
    Entry& AddText(const std::string& path, const std::string& text) {
        return Add(path, Bytes(text.begin(), text.end()));
    }

    std::unique_ptr<ExclusiveFile> OpenExclusive(const std::string& path) override {
        openAttempts.push_back(path);
        auto it = files.find(path);
        if (it == files.end() || it->second.locked || it->second.opensAllowed == 0) {
            return nullptr;
        }
        Entry& entry = it->second;
        if (entry.opensAllowed > 0) {
            --entry.opensAllowed;
        }
        ++entry.opens;
        const bool failing = entry.failReadsFromOpen > 0 && entry.opens >= entry.failReadsFromOpen;
        return std::make_unique<File>(*this, entry, failing ? entry.failReadsAtOffset : -1,
                                      entry.failReadsUntilOffset);
    }
    bool Exists(const std::string& path) override {
        existsQueries.push_back(path);
        return files.count(path) != 0;
    }

private:
    class File : public ExclusiveFile {
    public:
        File(MemoryFileSystem& owner, const Entry& entry, int64_t failAt, int64_t failUntil)
            : m_owner(owner), m_entry(entry), m_failAt(failAt), m_failUntil(failUntil) {
            ++m_owner.openNow;
        }
        ~File() override { --m_owner.openNow; }
        bool Size(uint64_t& size) override {
            if (m_owner.faults.failingSize) {
                return false;
            }
            size = m_entry.bytes.size();
            return true;
        }
        bool Seek(uint64_t offset) override {
            if (m_owner.seeks++ == m_owner.faults.failingSeek || m_owner.faults.seeksFail) {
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
            const auto position = static_cast<int64_t>(m_position);
            if (m_failAt >= 0 && position >= m_failAt &&
                (m_failUntil < 0 || position < m_failUntil)) {
                return -1;
            }
            const uint64_t size = m_entry.bytes.size();
            uint64_t n = m_position >= size ? 0 : std::min<uint64_t>(count, size - m_position);
            if (m_failAt >= 0 && position < m_failAt) {
                n = std::min<uint64_t>(n, static_cast<uint64_t>(m_failAt) - m_position);
            }
            if (n > 0) {
                std::memcpy(buffer, m_entry.bytes.data() + m_position, n);
            }
            m_position += n;
            return static_cast<int64_t>(n);
        }

    private:
        MemoryFileSystem& m_owner;
        const Entry& m_entry;
        int64_t m_failAt;
        int64_t m_failUntil;
        uint64_t m_position = 0;
    };
};
