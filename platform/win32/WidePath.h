// Paths of the narrow core handed to the wide file API: converted from the ANSI code page
// and, when the full path is too long for the classic limit of 260 characters, given the
// "\\?\" prefix that lifts it.
#pragma once

#include <string>

// The wide form of `path` to open, converted as the ANSI API converts; empty for an empty
// path.
std::wstring WideOpenPath(const std::string& path);
