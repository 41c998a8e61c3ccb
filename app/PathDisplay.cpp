#include "app/PathDisplay.h"

#include "app/TextCompare.h"

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

}  // namespace

std::string ShortenPath(const std::string& path, int maxLength) {
    const long long length = static_cast<long long>(path.size());
    if (length <= maxLength) {
        return path;
    }
    // Split as the platform does: drive letter and colon, directory up to and including the
    // last separator, then name and extension (from the last dot of the last component).
    std::size_t pos = 0;
    std::string drive;
    if (path.size() >= 2 && path[1] == ':') {
        drive = path.substr(0, 2);
        pos = 2;
    }
    std::size_t nameStart = pos;
    for (std::size_t i = pos; i < path.size(); ++i) {
        if (IsSeparator(path[i])) {
            nameStart = i + 1;
        }
    }
    const std::string directory = path.substr(pos, nameStart - pos);
    const std::string nameAndExtension = path.substr(nameStart);

    const long long keep = static_cast<long long>(directory.size()) + maxLength - length - 3;
    std::string newDirectory = "...";
    if (keep > 0) {
        newDirectory += directory.substr(directory.size() - static_cast<std::size_t>(keep));
    }
    std::string result = drive + newDirectory;
    if (!IsSeparator(result.back())) {
        result += '\\';
    }
    return result + nameAndExtension;
}

bool PathsEqualIgnoringCase(const std::string& a, const std::string& b) {
    return CompareTextNoCase(a.c_str(), b.c_str()) == 0;
}
