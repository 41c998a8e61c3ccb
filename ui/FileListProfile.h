// The main dialog's file list as the user's profile keeps it: section "Files", entry "Count"
// and one entry "File<i>" per path, from 0, in list order.
#pragma once

#include <functional>
#include <string>
#include <vector>

class Profile;

// Loaded lists stop at this many entries, so a damaged "Count" cannot keep the dialog
// reading the profile for hours.
constexpr int kMaxProfileListEntries = 32767;

// Hands each stored path, in order, to `take` until it returns false.
void LoadProfileFileList(Profile& profile, const std::function<bool(const std::string&)>& take);

// Stores `paths`. An empty list deletes the section first; entries beyond a shorter list
// stay, and loading never reads them.
void SaveProfileFileList(Profile& profile, const std::vector<std::string>& paths);
