// kestrel's command line: the program's switches through its own parser, kestrel's long
// options, and paths that begin with "/".
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace {

std::string Text(const char* p) {
    return p == nullptr ? "<none>" : p;
}

struct LineCase {
    const char* name;
    std::vector<const char*> args;
    std::string file;  // "<none>" when no command file was named
    bool fileBySwitch;
    std::string ini;
    std::string section;
    bool boot, fwflashcard, multiflashcard, noGui, noProgress, json;
};

// Named by its row in test listings.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLineTable : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineTable, GivesTheProgramsOptions) {
    const LineCase& c = GetParam();
    KestrelCommandLine line;
    ParseKestrelCommandLine(line, c.args);
    EXPECT_EQ(Text(line.options.m_pszFile), c.file);
    if (line.options.m_pszFile != nullptr) {
        EXPECT_EQ(line.options.m_bFileBySwitch, c.fileBySwitch);
    }
    EXPECT_EQ(Text(line.options.m_pszChannelIni), c.ini);
    EXPECT_EQ(Text(line.options.m_pszChannelSection), c.section);
    EXPECT_EQ(line.options.m_bBoot, c.boot);
    EXPECT_EQ(line.options.m_bFwFlashcard, c.fwflashcard);
    EXPECT_EQ(line.options.m_bMultiFlashcard, c.multiflashcard);
    EXPECT_EQ(line.options.m_bNoGui, c.noGui);
    EXPECT_EQ(line.noProgress, c.noProgress);
    EXPECT_EQ(line.json, c.json);
    EXPECT_FALSE(line.help);
    EXPECT_FALSE(line.version);
}

// Each row: name, arguments, then the command file, whether it came by switch, the ini file and
// section, and the flags boot, fwflashcard, multiflashcard, NO_GUI, no progress line, JSON.
// clang-format off
const LineCase kLines[] = {
    {"plain_command_file",
     {"list.txt"},
     "list.txt", false, "<none>", "<none>", false, false, false, false, false, false},
    {"windows_script_line",
     {"/NO_GUI", "/c", "ch.ini", "/is", "Line3", "/f", "list.txt"},
     "list.txt", true, "ch.ini", "Line3", false, false, false, true, false, false},
    {"dash_switches",
     {"-boot", "-fwflashcard", "-multiflashcard", "-f", "l.txt"},
     "l.txt", true, "<none>", "<none>", true, true, true, false, false, false},
    {"values_in_fixed_order",
     {"-is", "-c", "-f", "a", "b", "c"},
     "a", true, "b", "c", false, false, false, false, false, false},
    {"absolute_paths_are_values",
     {"-f", "/srv/fw/list.txt", "-c", "/etc/kestrel/ch.ini", "-is", "S"},
     "/srv/fw/list.txt", true, "/etc/kestrel/ch.ini", "S", false, false, false, false, false, false},
    {"absolute_plain_command_file",
     {"-NO_GUI", "/srv/fw/list.txt"},
     "/srv/fw/list.txt", false, "<none>", "<none>", false, false, false, true, false, false},
    {"switch_case_rules",
     {"/BOOT", "-no_gui", "/FwFlashCard", "/no_bar"},
     "/no_bar", false, "<none>", "<none>", true, true, false, false, false, false},
    {"no_bar_is_no_progress",
     {"/NO_BAR", "list.txt"},
     "list.txt", false, "<none>", "<none>", false, false, false, false, true, false},
    {"long_options_anywhere",
     {"--json", "list.txt", "--no-progress"},
     "list.txt", false, "<none>", "<none>", false, false, false, false, true, true},
    {"unknown_switch_ignored",
     {"-x", "-verbose", "list.txt"},
     "list.txt", false, "<none>", "<none>", false, false, false, false, false, false},
    {"value_switch_without_value",
     {"list.txt", "-f"},
     "<none>", true, "<none>", "<none>", false, false, false, false, false, false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Kestrel, CommandLineTable, ::testing::ValuesIn(kLines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KestrelCommandLine, HelpAndVersionAreTakenOut) {
    KestrelCommandLine line;
    ParseKestrelCommandLine(line, {"--version", "--help", "list.txt"});
    EXPECT_TRUE(line.help);
    EXPECT_TRUE(line.version);
    EXPECT_EQ(Text(line.options.m_pszFile), "list.txt");
}

TEST(KestrelCommandLine, LogAndUsageSwitchesReachTheProgramsOptions) {
    KestrelCommandLine line;
    ParseKestrelCommandLine(line, {"/log", "/var/log/run.log", "-?", "/tmp/list.txt"});
    EXPECT_EQ(Text(line.options.m_pszLog), "/var/log/run.log");
    EXPECT_EQ(Text(line.options.m_pszFile), "/tmp/list.txt");
    EXPECT_TRUE(line.options.m_bUsage);
    EXPECT_EQ(line.arguments, "/log /var/log/run.log -? /tmp/list.txt");
}

TEST(KestrelCommandLine, SlashArgumentIsASwitchOnlyForTheProgramsNames) {
    struct {
        const char* name;
        bool isSwitch;
    } const cases[] = {{"f", true},      {"c", true},         {"is", true},   {"NO_GUI", true},
                       {"NO_BAR", true}, {"boot", true},      {"BOOT", true}, {"no_gui", false},
                       {"F", false},     {"tmp/list", false}, {"", false},    {"isx", false},
                       {"log", true},    {"?", true},         {"LOG", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsProgramSwitch(c.name), c.isSwitch) << c.name;
    }
}

}  // namespace
