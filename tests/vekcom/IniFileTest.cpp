/*
 * Exercises IniFile end to end. Parse reads text, and Get and HasSection look up sections and keys
 * without regard to case. Set and Remove edit the parsed lines, and Text writes them back with
 * CRLF ends while leaving untouched lines as they were. Problem reports the first malformed line
 * as "line N: ...", and Load reads a file from disk, telling missing, unreadable and oversized
 * files apart. Several tests write with Text, parse the result into a second instance and compare
 * the two.
 */
#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "vekcom/IniFile.h"

namespace {

TEST(IniFile, ReadsSectionsAndKeysWithoutRegardToCase) {
    vekcom::IniFile ini;
    // The input opens with a byte order mark and a comment, mixes CRLF with LF, pads a key and a
    // value with blanks, and quotes a value to keep its blanks.
    ini.Parse(
        "\xEF\xBB\xBF; comment\r\n"
        "[GoOnline]\r\n"
        "  BaudRate = 9600  \r\n"
        "# other comment = not a key\r\n"
        "ModemName=\"  padded \"\r\n"
        "Empty=\r\n"
        "[Other]\n"
        "BaudRate=1\n");
    EXPECT_TRUE(ini.HasSection("goonline"));
    EXPECT_EQ(ini.Get("GOONLINE", "baudrate"), "9600");
    // The quotes are taken off but the blanks inside them stay, unlike the blanks around 9600,
    // which are trimmed.
    EXPECT_EQ(ini.Get("GoOnline", "ModemName"), "  padded ");
    EXPECT_EQ(ini.Get("GoOnline", "Empty"), "");
    // A line that starts with # is a comment even when it holds an equals sign, so it yields no
    // key.
    EXPECT_EQ(ini.Get("GoOnline", "# other comment"), std::nullopt);
    EXPECT_EQ(ini.Get("Other", "BaudRate"), "1");
    EXPECT_EQ(ini.Get("Missing", "BaudRate"), std::nullopt);
    EXPECT_FALSE(ini.HasSection("Missing"));
}

TEST(IniFile, SetChangesOnlyItsKeyAndKeepsTheRest) {
    vekcom::IniFile ini;
    ini.Parse("; keep me\n[A]\nx=1\nunknown=keep\n\n[B]\nx=2\n");
    // Set rewrites an existing key in place and keeps its stored spelling ("x", not "X"). A new
    // key in an existing section goes after that section's last key and before the blank line, and
    // a new section is appended at the end of the file.
    ini.Set("a", "X", "10");
    ini.Set("A", "y", "20");
    ini.Set("C", "z", "30");
    // Every line comes back with CRLF even though the input used LF, and the comment and the
    // untouched key are kept.
    EXPECT_EQ(
        ini.Text(),
        "; keep me\r\n[A]\r\nx=10\r\nunknown=keep\r\ny=20\r\n\r\n[B]\r\nx=2\r\n[C]\r\nz=30\r\n");
    ini.Remove("A", "UNKNOWN");
    EXPECT_EQ(ini.Get("A", "unknown"), std::nullopt);
    EXPECT_EQ(ini.Get("B", "x"), "2");
}

TEST(IniFile, ValuesSurviveWritingAndReading) {
    // These values need quoting or escaping to survive: blanks at the ends, quotes, a lone quote,
    // = and ;, and the empty value.
    const std::string values[] = {"plain", "  leading and trailing  ", "\"quoted\"", "\"", "a=b;c",
                                  ""};
    vekcom::IniFile ini;
    for (std::size_t i = 0; i < std::size(values); ++i) {
        ini.Set("S", "k" + std::to_string(i), values[i]);
    }
    vekcom::IniFile back;
    back.Parse(ini.Text());
    for (std::size_t i = 0; i < std::size(values); ++i) {
        EXPECT_EQ(back.Get("S", "k" + std::to_string(i)), values[i]);
    }
    // A line break cannot live in a value: it becomes a blank.
    ini.Set("S", "multi", "one\r\ntwo");
    back.Parse(ini.Text());
    // CR and LF each become one blank, so the CRLF here turns into two blanks.
    EXPECT_EQ(back.Get("S", "multi"), "one  two");
}

TEST(IniFile, WritingKeepsWhatEveryLineMeant) {
    // A lone CR ends a line as CRLF and LF do; byte order marks at the start are skipped, and
    // lines are written back as read, so a mark after a blank on the first line stays part of
    // a key instead of becoming the file's mark.
    const char* const texts[] = {
        " \xEF\xBB\xBF=1\r\n[S]\r\nk=v\r\n[T]\r\nk=w\r\n",
        "[S]\rk=v\r[T]\rk=w",
        "[S]\r\nk=v\n\r[T]\r\r\nk=w\r\n",
        "\xEF\xBB\xBF\xEF\xBB\xBF[S]\r\nk=v\r\n[T]\r\nk=w\r\n",
        "\xEF\xBB\xBF[S]\r\nk=v\r\n[T]\r\nk=w\r\n",
    };
    for (const char* text : texts) {
        vekcom::IniFile ini;
        ini.Parse(text);
        EXPECT_EQ(ini.Get("T", "k"), "w") << text;
        ini.Set("Added", "x", "1");
        vekcom::IniFile back;
        back.Parse(ini.Text());
        // These checks compare the written-back file with the first parse, not with fixed values,
        // because whether S is found depends on how each text is read; the point is that writing
        // keeps each line's meaning.
        EXPECT_EQ(back.HasSection("S"), ini.HasSection("S")) << text;
        EXPECT_EQ(back.Get("S", "k"), ini.Get("S", "k")) << text;
        EXPECT_EQ(back.Get("T", "k"), "w") << text;
        EXPECT_EQ(back.Get("Added", "x"), "1") << text;
        EXPECT_EQ(back.Text(), ini.Text()) << text;
    }
    vekcom::IniFile cr;
    // A lone CR at the very end still closes the last line.
    cr.Parse("[S]\rk=v\r");
    EXPECT_EQ(cr.Get("S", "k"), "v");
}

TEST(IniFile, MissingFileIsToldApartFromAnUnreadableOne) {
    vekcom::IniFile ini;
    EXPECT_EQ(ini.Load("/nonexistent-dir/vekcom.ini"), vekcom::IniFile::LoadResult::kMissing);
    // A directory opens as a path but cannot be read as a file, so it gives kUnreadable rather
    // than kMissing.
    EXPECT_EQ(ini.Load("/"), vekcom::IniFile::LoadResult::kUnreadable);
    // A file far larger than any settings file is not taken in.
    const std::string big = ::testing::TempDir() + "vekcom-big.ini";
    {
        std::ofstream out(big, std::ios::binary);
        // A valid section followed by kMaxFileBytes of filler puts the file just past the limit.
        out << "[S]\nk=v\n" << std::string(vekcom::IniFile::kMaxFileBytes, ';');
    }
    EXPECT_EQ(ini.Load(big), vekcom::IniFile::LoadResult::kTooLarge);
    // A refused file leaves nothing parsed, even though a valid section opens it.
    EXPECT_FALSE(ini.HasSection("S"));
    std::remove(big.c_str());
}

// Each case pairs one Parse input with the line, counted from 1, where its first problem should be
// reported.
struct FormCase {
    const char* name;
    const char* text;
    int problemLine;  // 0: the file has no problem
};

// Blank-only lines are accepted, as are blanks inside brackets and around the equals sign. A
// repeated key counts as a duplicate without regard to case, but only within one section; keys
// before any header form their own group, where repeats are problems too.
const FormCase kFormCases[] = {
    {"every kind of good line", "; c\r\n# c\r\n\r\n  \t\r\n[A]\r\nk=1\r\n[ B ]\r\nk = 2\r\nj=\r\n",
     0},
    {"a key may stand in two sections", "[A]\nk=1\n[B]\nk=2\n", 0},
    {"a key before any section", "k=1\n[A]\n", 0},
    {"no equals sign", "[GoOnline]\nChannelType 5\n", 2},
    {"an empty key", "[A]\nk=1\n=5\n", 3},
    {"an unclosed section header", "; c\n[GoOnline\nk=1\n", 2},
    {"text after a section header", "[A] x\nk=1\n", 1},
    {"an empty section name", "[ ]\n", 1},
    {"a key twice in one section, in other case", "[A]\nk=1\nj=2\nK=3\n", 4},
    {"a key twice before any section", "k=1\nk=1\n", 2},
    {"lines counted at lone CRs", "[A]\rk=1\rbad\r", 3},
    {"the first problem is the one told", "[A]\nbad one\nbad two\n", 2},
};

TEST(IniFile, LinesThatAreNoneOfTheKnownFormsAreProblemsWithTheirLineNumber) {
    for (const FormCase& c : kFormCases) {
        vekcom::IniFile ini;
        ini.Parse(c.text);
        if (c.problemLine == 0) {
            EXPECT_EQ(ini.Problem(), "") << c.name;
        } else {
            // Only the "line N: " prefix is checked, so the wording after it may change.
            const std::string prefix = "line " + std::to_string(c.problemLine) + ": ";
            EXPECT_EQ(ini.Problem().substr(0, prefix.size()), prefix)
                << c.name << ": " << ini.Problem();
        }
    }
}

TEST(IniFile, LoneCarriageReturnsEndLinesLikeTheOtherLineEnds) {
    // In the second text, LF followed by CR counts as two line ends with an empty line between
    // them. The blanks around " 2 " are trimmed as on any line.
    for (const char* text : {"[A]\rk=1\rj= 2 \r[B]\rk=3", "[A]\r\nk=1\nj= 2 \r[B]\n\rk=3\r\n"}) {
        vekcom::IniFile ini;
        ini.Parse(text);
        EXPECT_EQ(ini.Problem(), "") << text;
        EXPECT_EQ(ini.Get("A", "k"), "1") << text;
        EXPECT_EQ(ini.Get("A", "j"), "2") << text;
        EXPECT_EQ(ini.Get("B", "k"), "3") << text;
    }
}

TEST(IniFile, ByteOrderMarksDoNotChangeWhichSectionAppliesAfterAWrite) {
    const std::string mark = "\xEF\xBB\xBF";
    // With one to three leading marks, all of them are skipped on reading and none is written
    // back, so the expected output starts directly with the section header.
    for (int marks = 1; marks <= 3; ++marks) {
        std::string text;
        for (int i = 0; i < marks; ++i) {
            text += mark;
        }
        text += "[GoOnline]\r\nChannelType=5\r\n";
        vekcom::IniFile ini;
        ini.Parse(text);
        EXPECT_EQ(ini.Get("GoOnline", "ChannelType"), "5") << marks;
        ini.Set("GoOnline", "IpPort", "7000");
        vekcom::IniFile back;
        back.Parse(ini.Text());
        EXPECT_EQ(back.Get("GoOnline", "ChannelType"), "5") << marks;
        EXPECT_EQ(back.Get("GoOnline", "IpPort"), "7000") << marks;
        EXPECT_EQ(back.Problem(), "") << marks;
        EXPECT_EQ(back.Text(), "[GoOnline]\r\nChannelType=5\r\nIpPort=7000\r\n") << marks;
    }
}

}  // namespace
