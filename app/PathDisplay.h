// Paths as the operator sees and compares them: shortened for the list, the status and the
// progress heading, and compared as the platform compares text.
#pragma once

#include <string>

// The display form of `path` cut to `maxLength` characters: the end of the directory is
// kept after "...", the file name and extension always stay whole.
std::string ShortenPath(const std::string& path, int maxLength);

// The duplicate test's comparison: the platform's case-insensitive comparison of multi-byte
// text, with no normalisation of separators or relative parts.
bool PathsEqualIgnoringCase(const std::string& a, const std::string& b);
