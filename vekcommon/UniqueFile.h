// An owned C stream, closed when its owner goes, as the Win32 handles are owned by
// win32/UniqueHandle.h.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// std::fopen with an owner; empty when the file cannot be opened.
inline UniqueFile OpenFile(const std::string& path, const char* mode) {
    return UniqueFile(std::fopen(path.c_str(), mode));
}

// Closes the stream now, for writers that must know whether everything reached the file;
// false when it failed or there was no stream.
inline bool CloseFile(UniqueFile& file) {
    return file != nullptr && std::fclose(file.release()) == 0;
}
