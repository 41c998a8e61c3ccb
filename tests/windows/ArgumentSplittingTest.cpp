// The command line as Windows hands it over: this program starts itself with a command-line
// text, and its --print-options entry point splits it with the C runtime exactly as
// Kestrel.exe's WinMain does and prints what the options made of it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/UniqueHandle.h"
#include "win32/app/VersionInfo.h"

namespace {

// Runs this program with `tail` after "--print-options"; its output with CRs removed.
std::string RunPrintOptions(const std::string& tail) {
    // The pipe's handles are created inheritable so that the child can write its standard output
    // and error into the write end.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        // A failure returns a marker text instead of asserting, so the test's comparison fails and
        // shows which step went wrong.
        return "<no pipe>";
    }
    // Both ends are owned from here on, so they are closed on every return path, including the
    // "<not started>" one.
    unique_hfile reader(readEnd);
    unique_hfile writer(writeEnd);
    // Only the write end has to reach the child, so inheritance is taken off the read end again.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    // The program's own path is quoted so that blanks in it do not split it, and `tail` is
    // appended verbatim, so the child's C runtime does all the splitting under test.
    std::string commandLine = "\"" + ModuleFileName(nullptr) + "\" --print-options " + tail;
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    // CreateProcessA may write into the command-line buffer, so it gets the string's writable
    // storage; handle inheritance must be TRUE for the STARTF_USESTDHANDLES handles to be valid in
    // the child.
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return "<not started>";
    }
    unique_hfile processHandle(process.hProcess);
    unique_hfile threadHandle(process.hThread);
    // The parent's copy of the write end has to be closed before reading, because ReadFile only
    // reports the end of the output once no writer is left; without this the loop below would
    // block after the child exits.
    writer.reset();

    std::string output;
    char buffer[512];
    DWORD got = 0;
    // Reading stops when ReadFile fails, which happens once the child's end is gone, or when it
    // returns zero bytes.
    while (ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
        output.append(buffer, got);
    }
    // By now the output is complete; the wait of up to 30 seconds only lets the child finish, and
    // its result is not checked.
    WaitForSingleObject(process.hProcess, 30000);
    std::string text;
    // Carriage returns are dropped, so the expected texts can use plain "\n" line ends.
    for (char c : output) {
        if (c != '\r') {
            text += c;
        }
    }
    return text;
}

struct SplitCase {
    const char* name;
    const char* commandLine;
    const char* expected;
};

// gtest calls this overload to print a parameter, so a failing case is shown by its name.
void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class ArgumentSplitting : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ArgumentSplitting, OptionsSeeTheRuntimesArguments) {
    // In `a.txt ""` the empty quoted last argument still counts (count=2) and becomes an empty
    // file taken without a switch (byswitch=0); in `/c "C:\My Files\\"` the doubled backslash
    // before the quote yields one backslash and the quote closes the argument.
    EXPECT_EQ(RunPrintOptions(GetParam().commandLine), GetParam().expected);
}

// The name generator turns each case's name into the test name, so the names must stay unique and
// made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    QuotedAndEmpty, ArgumentSplitting,
    ::testing::Values(
        SplitCase{"EmptyQuotedFileIsPresentButEmpty", R"(/f "")",
                  "count=2\nboot=0 fwflashcard=0 multiflashcard=0 nogui=0 nobar=0\n"
                  "file=[] byswitch=1\nini=none section=none\n"},
        SplitCase{"EmptyQuotedLastArgumentIsTheFile", R"(a.txt "")",
                  "count=2\nboot=0 fwflashcard=0 multiflashcard=0 nogui=0 nobar=0\n"
                  "file=[] byswitch=0\nini=none section=none\n"},
        SplitCase{"QuotesGroupBlanks", R"(/f "my list.txt")",
                  "count=2\nboot=0 fwflashcard=0 multiflashcard=0 nogui=0 nobar=0\n"
                  "file=[my list.txt] byswitch=1\nini=none section=none\n"},
        SplitCase{"QuotedBareLastArgument", R"("C:\My Files\list.txt")",
                  "count=1\nboot=0 fwflashcard=0 multiflashcard=0 nogui=0 nobar=0\n"
                  "file=[C:\\My Files\\list.txt] byswitch=0\nini=none section=none\n"},
        SplitCase{"QuotedSwitchIsStillASwitch", R"("/f" a.txt)",
                  "count=2\nboot=0 fwflashcard=0 multiflashcard=0 nogui=0 nobar=0\n"
                  "file=[a.txt] byswitch=1\nini=none section=none\n"},
        SplitCase{"TrailingBackslashBeforeQuote", R"(/c "C:\My Files\\" /is "Go Online")",
                  "count=4\nboot=0 fwflashcard=0 multiflashcard=0 nogui=0 nobar=0\n"
                  "file=none byswitch=1\nini=[C:\\My Files\\] section=[Go Online]\n"},
        SplitCase{"QuotesInsideAnArgument", R"(/f a"b c"d)",
                  "count=2\nboot=0 fwflashcard=0 multiflashcard=0 nogui=0 nobar=0\n"
                  "file=[ab cd] byswitch=1\nini=none section=none\n"},
        SplitCase{"EscapedQuote", R"(/f "say \"hi\".txt")",
                  "count=2\nboot=0 fwflashcard=0 multiflashcard=0 nogui=0 nobar=0\n"
                  "file=[say \"hi\".txt] byswitch=1\nini=none section=none\n"},
        // The case-insensitive switches go through the runtime's multi-byte comparison.
        SplitCase{"SwitchCaseAsOnEveryPlatform", "/BOOT -FwFlashCard /no_gui /MultiFlashCard",
                  "count=4\nboot=1 fwflashcard=1 multiflashcard=1 nogui=0 nobar=0\n"
                  "file=none byswitch=1\nini=none section=none\n"},
        SplitCase{"RunsOfBlanksSeparateOnce", "/NO_BAR   \t /BOOT",
                  "count=2\nboot=1 fwflashcard=0 multiflashcard=0 nogui=1 nobar=1\n"
                  "file=none byswitch=1\nini=none section=none\n"}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

}  // namespace
