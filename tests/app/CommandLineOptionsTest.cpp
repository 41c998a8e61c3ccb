/*
 * Checks how ParseCommandLine turns an argument list into CommandLineOptions, and how
 * FirmwareDownloadApp::ApplyOptions carries those options into the application object. Each
 * CommandLineCase is one command line plus the values expected afterwards. Row starts every case
 * from the struct defaults, and Cases overrides only what a row changes. The parameterised test
 * parses, applies, then compares both the raw pointers in the options and the copies in the
 * application. Two further tests check that parsed text points into the arguments and that
 * CompareTextNoCase folds only ASCII letters.
 */
#include "app/CommandLineOptions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/FirmwareDownloadApp.h"
#include "app/TextCompare.h"

namespace {

// Keeps an absent value (nullptr) apart from an empty one (""), as the
// FWithEmptyArgumentIsPresentButEmpty row needs.
std::optional<std::string> Text(const char* p) {
    return p == nullptr ? std::nullopt : std::optional<std::string>(p);
}

// One command line and what the options and the application object hold afterwards.
struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;
    bool boot = false;
    bool fwFlashcard = false;
    bool multiFlashcard = false;
    bool noGui = false;  // in the application object, after NO_BAR implied it
    bool noBar = false;
    std::optional<std::string> file;
    // The application expects true even when no file is named (NoArguments,
    // FAsLastArgumentGivesNoFile), so only rows whose file comes from a bare last argument set it
    // false.
    bool fileBySwitch = true;
    std::optional<std::string> channelIni;
    std::optional<std::string> channelSection;
    std::optional<std::string> log;
    bool usage = false;
};

void PrintTo(const CommandLineCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLineTable : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTable, ParsesIntoOptionsAndApplication) {
    const CommandLineCase& c = GetParam();
    // The options keep pointers into these strings, so c.args must outlive every read of options
    // below.
    std::vector<const char*> args;
    for (const std::string& a : c.args) {
        args.push_back(a.c_str());
    }
    CommandLineOptions options;
    ParseCommandLine(options, args);
    FirmwareDownloadApp app;
    app.ApplyOptions(options);

    EXPECT_EQ(Text(options.m_pszFile), c.file);
    EXPECT_EQ(Text(options.m_pszChannelIni), c.channelIni);
    EXPECT_EQ(Text(options.m_pszChannelSection), c.channelSection);
    EXPECT_EQ(options.m_bNoBar, c.noBar);

    EXPECT_EQ(app.m_bBoot, c.boot);
    EXPECT_EQ(app.m_bFwFlashcard, c.fwFlashcard);
    EXPECT_EQ(app.m_bMultiFlashcard, c.multiFlashcard);
    EXPECT_EQ(app.m_bNoGui, c.noGui);
    EXPECT_EQ(app.m_bNoBar, c.noBar);
    // The command-file flag follows presence alone: a present but empty file still sets it.
    EXPECT_EQ(app.m_bCommandFile, c.file.has_value());
    EXPECT_EQ(app.m_strCommandFile, c.file.value_or(""));
    EXPECT_EQ(app.m_bFileBySwitch, c.fileBySwitch);
    EXPECT_EQ(app.m_strChannelIni, c.channelIni.value_or(""));
    EXPECT_EQ(app.m_strChannelSection, c.channelSection.value_or(""));
    EXPECT_EQ(Text(options.m_pszLog), c.log);
    EXPECT_EQ(app.m_strLogFile, c.log.value_or(""));
    EXPECT_EQ(options.m_bUsage, c.usage);
}

CommandLineCase Row(const char* name, std::vector<std::string> args) {
    CommandLineCase c;
    c.name = name;
    c.args = std::move(args);
    return c;
}

std::vector<CommandLineCase> Cases() {
    std::vector<CommandLineCase> rows;
    // Each assignment from Row resets every field, so no override leaks from one row into the
    // next.
    CommandLineCase c;

    rows.push_back(Row("NoArguments", {}));

    c = Row("SlashBootUpperCase", {"/BOOT"});
    c.boot = true;
    rows.push_back(c);
    c = Row("HyphenBootMixedCase", {"-Boot"});
    c.boot = true;
    rows.push_back(c);
    c = Row("FwFlashcardAnyCase", {"/FwFlashCard"});
    c.fwFlashcard = true;
    rows.push_back(c);
    c = Row("MultiFlashcardAnyCase", {"-MULTIFLASHCARD"});
    c.multiFlashcard = true;
    rows.push_back(c);

    // boot, fwflashcard and multiflashcard match in any case, but NO_GUI and NO_BAR must be
    // exactly upper case; a lower-case spelling is dropped.
    rows.push_back(Row("NoGuiLowerCaseIgnored", {"/no_gui"}));
    c = Row("NoGuiExact", {"/NO_GUI"});
    c.noGui = true;
    rows.push_back(c);
    // The options record only noBar, while the application also turns noGui on.
    c = Row("NoBarAloneImpliesNoGui", {"/NO_BAR"});
    c.noBar = true;
    c.noGui = true;
    rows.push_back(c);
    rows.push_back(Row("NoBarLowerCaseIgnored", {"-No_Bar"}));

    // A switch must be the whole text after a single '/' or '-'. A suffix, an attached '=1' or a
    // second slash matches nothing, and so does a lone prefix. Because these still start with a
    // prefix, none of them becomes the bare command file either.
    rows.push_back(Row("SwitchWithSuffixIgnored", {"/bootx"}));
    rows.push_back(Row("SwitchWithAttachedValueIgnored", {"/boot=1"}));
    rows.push_back(Row("OnlySlashIsEmptySwitch", {"/"}));
    rows.push_back(Row("OnlyHyphenIsEmptySwitch", {"-"}));
    rows.push_back(Row("DoubleSlashIgnored", {"//boot"}));

    c = Row("SlashFNamesCommandFile", {"/f", "list.txt"});
    c.file = "list.txt";
    rows.push_back(c);
    c = Row("HyphenFNamesCommandFile", {"-f", "list.txt"});
    c.file = "list.txt";
    rows.push_back(c);
    // /f matches only in lower case, so list.txt is the last bare argument: the file, with
    // fileBySwitch false.
    c = Row("UpperCaseFIsNoSwitchSoBareLastIsFile", {"/F", "list.txt"});
    c.file = "list.txt";
    c.fileBySwitch = false;
    rows.push_back(c);
    c = Row("BareLastArgumentIsFile", {"list.txt"});
    c.file = "list.txt";
    c.fileBySwitch = false;
    rows.push_back(c);
    // /f takes a.txt, but the bare last argument b.txt replaces it, and fileBySwitch turns false.
    c = Row("BareLastReplacesSwitchFile", {"/f", "a.txt", "b.txt"});
    c.file = "b.txt";
    c.fileBySwitch = false;
    rows.push_back(c);
    rows.push_back(Row("FAsLastArgumentGivesNoFile", {"/f"}));
    c = Row("FWithEmptyArgumentIsPresentButEmpty", {"/f", ""});
    c.file = "";
    rows.push_back(c);
    c = Row("LaterFReplacesEarlier", {"/f", "a.txt", "/f", "b.txt"});
    c.file = "b.txt";
    rows.push_back(c);

    // Value switches queue requests that later plain arguments fill in a fixed order: /f, then /c,
    // then /is, then /log, whatever order the switches came in. Here x.ini goes to the file and y
    // to the channel ini.
    c = Row("PendingFServedBeforeC", {"/f", "/c", "x.ini", "y"});
    c.file = "x.ini";
    c.channelIni = "y";
    rows.push_back(c);
    c = Row("FServedFirstWhateverTheSwitchOrder", {"/c", "/f", "x", "y"});
    c.file = "x";
    c.channelIni = "y";
    rows.push_back(c);
    c = Row("CServedBeforeIs", {"/is", "/c", "s", "i.ini"});
    c.channelIni = "s";
    c.channelSection = "i.ini";
    rows.push_back(c);
    // An open request survives other switches, known or unknown, until a plain argument fills it.
    c = Row("RequestOutlivesSwitches", {"/f", "/NO_GUI", "list.txt"});
    c.file = "list.txt";
    c.noGui = true;
    rows.push_back(c);
    c = Row("UnknownSwitchKeepsRequest", {"/f", "/what", "list.txt"});
    c.file = "list.txt";
    rows.push_back(c);
    c = Row("TwoPlainArgumentsFirstIgnored", {"a.txt", "b.txt"});
    c.file = "b.txt";
    c.fileBySwitch = false;
    rows.push_back(c);
    c = Row("CWithoutIs", {"/c", "x.ini"});
    c.channelIni = "x.ini";
    rows.push_back(c);
    c = Row("CAndIs", {"/c", "x.ini", "/is", "GoOnline", "/f", "l.txt"});
    c.channelIni = "x.ini";
    c.channelSection = "GoOnline";
    c.file = "l.txt";
    rows.push_back(c);
    // x.ini fills the /f request, so the /c request is never served and stays absent.
    c = Row("PendingCLeftOpenAtEnd", {"/f", "/c", "x.ini"});
    c.file = "x.ini";
    rows.push_back(c);
    c = Row("EverythingAtOnce", {"-boot", "/fwflashcard", "/multiflashcard", "/NO_GUI", "/NO_BAR",
                                 "/f", "l.txt", "/c", "i.ini", "/is", "S"});
    c.boot = c.fwFlashcard = c.multiFlashcard = c.noGui = c.noBar = true;
    c.file = "l.txt";
    c.channelIni = "i.ini";
    c.channelSection = "S";
    rows.push_back(c);

    c = Row("LogNamesTheRunLog", {"/log", "run.log", "/NO_GUI"});
    c.log = "run.log";
    c.noGui = true;
    rows.push_back(c);
    c = Row("LogUpperCaseIsNoSwitchSoBareLastIsFile", {"/LOG", "run.log"});
    c.file = "run.log";
    c.fileBySwitch = false;
    rows.push_back(c);
    c = Row("LogServedAfterFCAndIs", {"/log", "/is", "/f", "/c", "l.txt", "i.ini", "S", "r.log"});
    c.file = "l.txt";
    c.channelIni = "i.ini";
    c.channelSection = "S";
    c.log = "r.log";
    rows.push_back(c);
    // r.log is consumed by /log and is not a bare argument, so list.txt is still the bare last
    // file.
    c = Row("LogBeforeABareLastCommandFile", {"-log", "r.log", "list.txt"});
    c.log = "r.log";
    c.file = "list.txt";
    c.fileBySwitch = false;
    rows.push_back(c);
    rows.push_back(Row("LogAsLastArgumentGivesNoLog", {"/log"}));
    c = Row("QuestionMarkAsksForTheUsage", {"/?"});
    c.usage = true;
    rows.push_back(c);
    c = Row("HyphenQuestionMarkWithOtherSwitches", {"/NO_GUI", "-?", "/f", "l.txt"});
    c.usage = true;
    c.noGui = true;
    c.file = "l.txt";
    rows.push_back(c);
    rows.push_back(Row("QuestionMarkWithSuffixIgnored", {"/??"}));
    return rows;
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, CommandLineTable, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<CommandLineCase>& info) {
                             return std::string(info.param.name);
                         });

// Addresses are compared, not text, so the options borrow the caller's argument strings.
TEST(CommandLineOptions, TextPointersPointIntoTheArgumentsWithoutCopying) {
    const std::string file = "list.txt";
    const std::string section = "sec";
    std::vector<const char*> args = {"/f", file.c_str(), "/is", section.c_str()};
    CommandLineOptions options;
    ParseCommandLine(options, args);
    EXPECT_EQ(options.m_pszFile, file.c_str());
    EXPECT_EQ(options.m_pszChannelSection, section.c_str());
}

// Only ASCII letters fold. '_' and '-' stay distinct, and a prefix is unequal in either direction.
// "a" sorts below "B" as letters, although raw 'B' (66) is below 'a' (97).
TEST(CompareTextNoCase, FoldsAsciiLettersOnly) {
    EXPECT_EQ(CompareTextNoCase("MultiFlashCard", "multiflashcard"), 0);
    EXPECT_NE(CompareTextNoCase("boot", "boo"), 0);
    EXPECT_NE(CompareTextNoCase("boo", "boot"), 0);
    EXPECT_NE(CompareTextNoCase("NO_GUI", "NO-GUI"), 0);
    EXPECT_LT(CompareTextNoCase("a", "B"), 0);
    EXPECT_EQ(CompareTextNoCase("", ""), 0);
    // Bytes beyond ASCII are compared as they stand, whatever the process's locale.
    EXPECT_NE(CompareTextNoCase("\xC4", "\xE4"), 0);
}

}  // namespace
