// Opening and closing an owned C stream (UniqueFile).
#pragma once

#include <cstdio>
#include <string>

#include "vekcommon/UniqueResource.h"

namespace vekcommon {

// std::fopen with an owner; empty when the file cannot be opened.
inline UniqueFile OpenFile(const std::string& path, const char* mode) {
    return UniqueFile(std::fopen(path.c_str(), mode));
}

// Closes the stream now, for writers that must know whether everything reached the file;
// false when it failed or there was no stream.
inline bool CloseFile(UniqueFile& file) {
    return file && std::fclose(file.release()) == 0;
}

}  // namespace vekcommon
