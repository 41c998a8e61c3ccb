// kestrel's checks of the files it is named before it opens them: only regular files are
// opened (the open of a FIFO would wait for a writer for ever), and the run log must not be
// one of the run's inputs.
#pragma once

#include <string>

#include "firmware/FileAccess.h"

// Opens through `files` only what is a regular file; anything else that exists at the path
// (a FIFO, a device, a folder) cannot be opened, as a file held by another program cannot.
class RegularFilesOnly : public FileSystem {
public:
    explicit RegularFilesOnly(FileSystem& files) : m_files(files) {}
    std::unique_ptr<ExclusiveFile> OpenExclusive(const std::string& path) override;
    bool Exists(const std::string& path) override { return m_files.Exists(path); }

private:
    FileSystem& m_files;
};

// True when both paths exist and name the same file (also through links or other names).
bool SameExistingFile(const std::string& a, const std::string& b);

// True when something other than a regular file exists at `path`.
bool ExistsButNotRegular(const std::string& path);
