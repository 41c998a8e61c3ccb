// kestrel's command line: the program's switches through its own parser, kestrel's long
// options, and paths that begin with "/".
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/SettingsSearch.h"

#include <set>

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
    // noProgress and json are kestrel's own fields; the other flags are the program's options.
    bool boot, fwflashcard, multiflashcard, noGui, noProgress, json;
};

// Named by its row in test listings.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLineTable : public ::testing::TestWithParam<LineCase> {};

// In the rows, '/no_bar' matches no switch and so becomes the bare file. NO_BAR sets kestrel's
// noProgress but not the program's noGui. A trailing -f discards the earlier bare list.txt,
// leaving no file.
TEST_P(CommandLineTable, GivesTheProgramsOptions) {
    const LineCase& c = GetParam();
    KestrelCommandLine line;
    ParseKestrelCommandLine(line, c.args);
    EXPECT_EQ(Text(line.options.m_pszFile), c.file);
    // fileBySwitch is compared only when a file was named.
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
    // No row uses --help, --version or an unknown option, so each must stay unset.
    EXPECT_FALSE(line.help);
    EXPECT_FALSE(line.version);
    EXPECT_EQ(line.unknownOption, "");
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
     {"/BOOT", "/FwFlashCard", "/no_bar"},
     "/no_bar", false, "<none>", "<none>", true, true, false, false, false, false},
    {"no_bar_is_no_progress",
     {"/NO_BAR", "list.txt"},
     "list.txt", false, "<none>", "<none>", false, false, false, false, true, false},
    {"long_options_anywhere",
     {"--json", "list.txt", "--no-progress"},
     "list.txt", false, "<none>", "<none>", false, false, false, false, true, true},
    {"value_switch_without_value",
     {"list.txt", "-f"},
     "<none>", true, "<none>", "<none>", false, false, false, false, false, false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Kestrel, CommandLineTable, ::testing::ValuesIn(kLines),
                         [](const auto& info) { return std::string(info.param.name); });

// kestrel consumes --help and --version itself; the program's parser still gets list.txt as its
// bare file.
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
    // arguments keeps the command line as given, joined with single spaces.
    EXPECT_EQ(line.arguments, "/log /var/log/run.log -? /tmp/list.txt");
}

// An argument that starts with "-" and that neither kestrel nor the program knows is reported
// (the first one), wherever it stands; "/" arguments of no known name stay paths.
TEST(KestrelCommandLine, UnknownOptionIsReported) {
    struct {
        std::vector<const char*> args;
        const char* unknown;
    } const cases[] = {
        {{"--verfy", "-f", "list.txt"}, "--verfy"},
        {{"-f", "list.txt", "-x", "-verbose"}, "-x"},
        {{"-no_gui", "list.txt"}, "-no_gui"},
        {{"-F", "list.txt"}, "-F"},
        {{"-", "list.txt"}, "-"},
        {{"-f", "-list.txt"}, "-list.txt"},
        {{"--JSON", "list.txt"}, "--JSON"},
        {{"/no_gui", "/verfy"}, ""},
        {{"--json", "-NO_GUI", "-?", "-log", "x", "list.txt"}, ""},
    };
    // Long options and the program's switch names are case-sensitive, so --JSON, -no_gui and -F
    // are unknown. -list.txt after -f is reported rather than taken as a value. With -x and
    // -verbose, only the first one, -x, is reported.
    for (const auto& c : cases) {
        KestrelCommandLine line;
        ParseKestrelCommandLine(line, c.args);
        EXPECT_EQ(line.unknownOption, c.unknown) << line.arguments;
    }
}

// The name after the prefix must match exactly. boot matches in any case; f, c, is and log only in
// lower case; NO_GUI, NO_BAR and VERIFY only in upper case. An empty name, a suffix ("isx") or a
// path ("tmp/list") is no switch, so /tmp/list stays a path.
TEST(KestrelCommandLine, SlashArgumentIsASwitchOnlyForTheProgramsNames) {
    struct {
        const char* name;
        bool isSwitch;
    } const cases[] = {{"f", true},      {"c", true},         {"is", true},   {"NO_GUI", true},
                       {"NO_BAR", true}, {"boot", true},      {"BOOT", true}, {"no_gui", false},
                       {"F", false},     {"tmp/list", false}, {"", false},    {"isx", false},
                       {"log", true},    {"?", true},         {"LOG", false},
                       {"VERIFY", true}, {"verify", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsProgramSwitch(c.name), c.isSwitch) << c.name;
    }
}

// Verify can come as kestrel's --verify or as the program's VERIFY switch with either prefix, and
// both set m_bVerify. -verify and --VERIFY are unknown and leave it unset, yet list.txt still
// becomes the file each time.
TEST(KestrelCommandLine, VerifyAsLongOptionAndAsTheProgramsSwitch) {
    struct {
        std::vector<const char*> args;
        bool verify;
        std::string unknown;
    } const cases[] = {
        {{"--verify", "list.txt"}, true, ""},
        {{"-VERIFY", "list.txt"}, true, ""},
        {{"/VERIFY", "list.txt"}, true, ""},
        {{"list.txt"}, false, ""},
        {{"-verify", "list.txt"}, false, "-verify"},
        {{"--VERIFY", "list.txt"}, false, "--VERIFY"},
    };
    for (const auto& c : cases) {
        KestrelCommandLine line;
        ParseKestrelCommandLine(line, c.args);
        EXPECT_EQ(line.options.m_bVerify, c.verify) << c.args[0];
        EXPECT_EQ(line.unknownOption, c.unknown) << c.args[0];
        EXPECT_EQ(Text(line.options.m_pszFile), "list.txt") << c.args[0];
    }
}

// Where the settings come from without -c and -is: the first existing file of the build
// tree's own (only in its layout), the user's and the system's; none means no settings.
TEST(KestrelSettings, FirstExistingFileOfTheSearchOrderIsRead) {
    struct Case {
        const char* name;
        const char* xdg;
        const char* home;
        const char* executable;
        std::set<std::string> present;
        const char* file;  // "" when none is read
    };
    const std::string tree = "/src/build/native";
    // The order is: vekcom.ini beside the executable, only when the tree above it holds
    // CMakeCache.txt; then $XDG_CONFIG_HOME/kestrel, used only if absolute; then
    // ~/.config/kestrel; then /etc/kestrel. For /src/build/native/cli/kestrel the tree is
    // /src/build/native.
    const Case cases[] = {
        {"none anywhere", nullptr, "/home/op", "/usr/bin/kestrel", {}, ""},
        {"user file",
         nullptr,
         "/home/op",
         "/usr/bin/kestrel",
         {"/home/op/.config/kestrel/vekcom.ini", "/etc/kestrel/vekcom.ini"},
         "/home/op/.config/kestrel/vekcom.ini"},
        {"xdg over home",
         "/cfg",
         "/home/op",
         "/usr/bin/kestrel",
         {"/cfg/kestrel/vekcom.ini", "/home/op/.config/kestrel/vekcom.ini"},
         "/cfg/kestrel/vekcom.ini"},
        {"relative xdg is ignored",
         "cfg",
         "/home/op",
         "/usr/bin/kestrel",
         {"cfg/kestrel/vekcom.ini", "/home/op/.config/kestrel/vekcom.ini"},
         "/home/op/.config/kestrel/vekcom.ini"},
        {"system file",
         "/cfg",
         nullptr,
         "/usr/bin/kestrel",
         {"/etc/kestrel/vekcom.ini"},
         "/etc/kestrel/vekcom.ini"},
        {"never beside an installed program",
         nullptr,
         nullptr,
         "/usr/bin/kestrel",
         {"/usr/bin/vekcom.ini"},
         ""},
        {"beside the program in the build tree",
         nullptr,
         "/home/op",
         "/src/build/native/cli/kestrel",
         {"/src/build/native/CMakeCache.txt", "/src/build/native/cli/vekcom.ini",
          "/etc/kestrel/vekcom.ini"},
         "/src/build/native/cli/vekcom.ini"},
        {"cli folder that is no build tree",
         nullptr,
         nullptr,
         "/opt/x/cli/kestrel",
         {"/opt/x/cli/vekcom.ini"},
         ""},
    };
    for (const Case& c : cases) {
        SettingsEnvironment env;
        env.xdgConfigHome = c.xdg;
        env.home = c.home;
        env.executable = c.executable;
        // Only the row's listed paths count as existing.
        env.exists = [&c](const std::string& path) { return c.present.count(path) != 0; };
        KestrelCommandLine line;
        // Without -c or -is the search runs, and the section defaults to GoOnline.
        ParseKestrelCommandLine(line, {"list.txt"});
        const SettingsLocation found = LocateSettings(line, env);
        EXPECT_EQ(found.file, c.file) << c.name;
        EXPECT_EQ(found.section, "GoOnline") << c.name;
        EXPECT_FALSE(found.named) << c.name;
        const std::string described = DescribeSettings(found);
        // With nothing found, the description says so and points at the system file and
        // /dev/ttyS0.
        if (*c.file == '\0') {
            EXPECT_NE(described.find("no settings file"), std::string::npos) << described;
            EXPECT_NE(described.find("/etc/kestrel/vekcom.ini"), std::string::npos) << described;
            EXPECT_NE(described.find("/dev/ttyS0"), std::string::npos) << described;
        } else {
            EXPECT_EQ(described, std::string(c.file) + ", section [GoOnline]");
        }
    }
    // -c and -is name the file and section; nothing else is looked at.
    SettingsEnvironment env;
    // Every path exists here, so the result shows that -c and -is bypass the search rather than
    // win it.
    env.exists = [](const std::string&) { return true; };
    KestrelCommandLine line;
    ParseKestrelCommandLine(line, {"-c", "lines.ini", "-is", "Line2", "list.txt"});
    const SettingsLocation named = LocateSettings(line, env);
    EXPECT_TRUE(named.named);
    // A named location is described in the same "file, section [name]" form as a found one.
    EXPECT_EQ(DescribeSettings(named), "lines.ini, section [Line2]");
}

}  // namespace
