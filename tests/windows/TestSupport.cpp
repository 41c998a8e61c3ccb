/*
 * Locates this test program's folder from its module path, derives Kestrel.exe's path from that
 * folder unless KESTREL_EXE overrides it, and tests whether a path names an existing file that is
 * not a directory.
 */
#include "tests/windows/TestSupport.h"

#include <windows.h>

#include <cstdlib>

#include "win32/app/VersionInfo.h"

std::string TestProgramFolder() {
    std::string path = ModuleFileName(nullptr);
    const std::string::size_type slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string KestrelExePath() {
    if (const char* given = std::getenv("KESTREL_EXE")) {
        return given;
    }
    return TestProgramFolder() + "\\..\\..\\win32\\Kestrel.exe";
}

bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}
