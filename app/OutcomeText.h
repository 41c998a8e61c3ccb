// The words an outcome is told in, the same on every channel that tells it: the console's
// message lines, the JSON outcome and the run log's outcome entry.
#pragma once

#include <string>

// Said of every run that the built-in emulated controller served, so that a rehearsal is
// never taken for an update of a real controller.
constexpr const char* kEmulatedNote = "into the built-in emulated controller, no hardware";

// What a failure means when the program shows no message for it; empty for codes that
// always come with one.
std::string SilentOutcomeText(int exitCode);

// The outcome of a run told in one text: its last message when it has one, otherwise the
// silent text of its exit code ("Download failed" when there is none, "no message" for a
// success without one).
std::string OutcomeText(int exitCode, const std::string& lastMessage);
