/*
 * Reads and writes the dialog's path list through the profile. Loading reads the stored count,
 * caps it, and fetches each numbered entry in turn. Saving writes each path under its index and
 * then the count.
 */
#include "ui/FileListProfile.h"

#include <cstddef>

#include "app/Profile.h"

namespace {

constexpr const char* kFilesSection = "Files";
constexpr const char* kCountEntry = "Count";

std::string FileEntryName(std::size_t index) {
    return "File" + std::to_string(index);
}

}  // namespace

void LoadProfileFileList(Profile& profile, const std::function<bool(const std::string&)>& take) {
    int count = profile.GetInt(kFilesSection, kCountEntry, 0);
    // A negative stored count makes the loop run zero times, so nothing is loaded.
    if (count > kMaxProfileListEntries) {
        count = kMaxProfileListEntries;
    }
    for (int i = 0; i < count; ++i) {
        // An entry with no value arrives as an empty string and is still handed to `take`; only
        // `take` decides when loading stops.
        if (!take(
                profile.GetString(kFilesSection, FileEntryName(static_cast<std::size_t>(i)), ""))) {
            break;
        }
    }
}

void SaveProfileFileList(Profile& profile, const std::vector<std::string>& paths) {
    const std::size_t count = paths.size();
    if (count == 0) {
        profile.DeleteSection(kFilesSection);
    }
    for (std::size_t i = 0; i < count; ++i) {
        profile.WriteString(kFilesSection, FileEntryName(i), paths[i]);
    }
    // The count is written after the entries, so an empty list still ends with a Count of 0.
    profile.WriteInt(kFilesSection, kCountEntry, static_cast<int>(count));
}
