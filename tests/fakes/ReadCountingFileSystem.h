// A file system that passes every call on to another and counts, per path, the opens that
// succeeded and the bytes read: how often a run reads its files.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "firmware/FileAccess.h"

class ReadCountingFileSystem : public FileSystem {
public:
    explicit ReadCountingFileSystem(FileSystem& inner) : m_inner(inner) {}

    std::map<std::string, int> opens;
    std::map<std::string, uint64_t> bytesRead;

    std::unique_ptr<ExclusiveFile> OpenExclusive(const std::string& path) override {
        std::unique_ptr<ExclusiveFile> file = m_inner.OpenExclusive(path);
        if (!file) {
            return file;
        }
        ++opens[path];
        return std::make_unique<CountedFile>(std::move(file), bytesRead[path]);
    }
    bool Exists(const std::string& path) override { return m_inner.Exists(path); }

private:
    class CountedFile : public ExclusiveFile {
    public:
        CountedFile(std::unique_ptr<ExclusiveFile> file, uint64_t& bytes)
            : m_file(std::move(file)), m_bytes(bytes) {}
        bool Size(uint64_t& size) override { return m_file->Size(size); }
        bool Seek(uint64_t offset) override { return m_file->Seek(offset); }
        int64_t Read(void* buffer, std::size_t count) override {
            const int64_t read = m_file->Read(buffer, count);
            if (read > 0) {
                m_bytes += static_cast<uint64_t>(read);
            }
            return read;
        }

    private:
        std::unique_ptr<ExclusiveFile> m_file;
        uint64_t& m_bytes;
    };

    FileSystem& m_inner;
};
