/*
 * Checks paths with stat, which follows symbolic links, before they are opened or compared.
 */
#include "cli/RegularFiles.h"

#include <sys/stat.h>

std::unique_ptr<ExclusiveFile> RegularFilesOnly::OpenExclusive(const std::string& path) {
    if (ExistsButNotRegular(path)) {
        return nullptr;
    }
    return m_files.OpenExclusive(path);
}

bool SameExistingFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    // Same device and inode means the same file; an empty path, or one stat cannot read, gives
    // false.
    return !a.empty() && !b.empty() && ::stat(a.c_str(), &first) == 0 &&
           ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool ExistsButNotRegular(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}
