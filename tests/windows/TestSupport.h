// Helpers shared by the Windows tests: where Kestrel.exe lies, and temporary files.
#pragma once

#include <string>

// Kestrel.exe of the same build: KESTREL_EXE when set, otherwise win32\Kestrel.exe two
// folders above this test program.
std::string KestrelExePath();

// The folder of this test program, without a trailing backslash.
std::string TestProgramFolder();

bool FileExists(const std::string& path);
