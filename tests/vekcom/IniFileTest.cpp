#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "vekcom/IniFile.h"

namespace {

TEST(IniFile, ReadsSectionsAndKeysWithoutRegardToCase) {
    IniFile ini;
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
    EXPECT_EQ(ini.Get("GoOnline", "ModemName"), "  padded ");
    EXPECT_EQ(ini.Get("GoOnline", "Empty"), "");
    EXPECT_EQ(ini.Get("GoOnline", "# other comment"), std::nullopt);
    EXPECT_EQ(ini.Get("Other", "BaudRate"), "1");
    EXPECT_EQ(ini.Get("Missing", "BaudRate"), std::nullopt);
    EXPECT_FALSE(ini.HasSection("Missing"));
}

TEST(IniFile, SetChangesOnlyItsKeyAndKeepsTheRest) {
    IniFile ini;
    ini.Parse("; keep me\n[A]\nx=1\nunknown=keep\n\n[B]\nx=2\n");
    ini.Set("a", "X", "10");
    ini.Set("A", "y", "20");
    ini.Set("C", "z", "30");
    EXPECT_EQ(
        ini.Text(),
        "; keep me\r\n[A]\r\nx=10\r\nunknown=keep\r\ny=20\r\n\r\n[B]\r\nx=2\r\n[C]\r\nz=30\r\n");
    ini.Remove("A", "UNKNOWN");
    EXPECT_EQ(ini.Get("A", "unknown"), std::nullopt);
    EXPECT_EQ(ini.Get("B", "x"), "2");
}

TEST(IniFile, ValuesSurviveWritingAndReading) {
    const std::string values[] = {"plain", "  leading and trailing  ", "\"quoted\"", "\"", "a=b;c",
                                  ""};
    IniFile ini;
    for (std::size_t i = 0; i < std::size(values); ++i) {
        ini.Set("S", "k" + std::to_string(i), values[i]);
    }
    IniFile back;
    back.Parse(ini.Text());
    for (std::size_t i = 0; i < std::size(values); ++i) {
        EXPECT_EQ(back.Get("S", "k" + std::to_string(i)), values[i]);
    }
    // A line break cannot live in a value: it becomes a blank.
    ini.Set("S", "multi", "one\r\ntwo");
    back.Parse(ini.Text());
    EXPECT_EQ(back.Get("S", "multi"), "one  two");
}

TEST(IniFile, WritingKeepsWhatEveryLineMeant) {
    // A lone CR ends a line as CRLF and LF do; a byte order mark goes back where it was, so
    // a second mark stays part of the first line instead of becoming the file's mark.
    const char* const texts[] = {
        "[S]\rk=v\r[T]\rk=w",
        "[S]\r\nk=v\n\r[T]\r\r\nk=w\r\n",
        "\xEF\xBB\xBF\xEF\xBB\xBF[S]\r\nk=v\r\n[T]\r\nk=w\r\n",
        "\xEF\xBB\xBF[S]\r\nk=v\r\n[T]\r\nk=w\r\n",
    };
    for (const char* text : texts) {
        IniFile ini;
        ini.Parse(text);
        EXPECT_EQ(ini.Get("T", "k"), "w") << text;
        ini.Set("Added", "x", "1");
        IniFile back;
        back.Parse(ini.Text());
        EXPECT_EQ(back.HasSection("S"), ini.HasSection("S")) << text;
        EXPECT_EQ(back.Get("S", "k"), ini.Get("S", "k")) << text;
        EXPECT_EQ(back.Get("T", "k"), "w") << text;
        EXPECT_EQ(back.Get("Added", "x"), "1") << text;
        EXPECT_EQ(back.Text(), ini.Text()) << text;
    }
    IniFile cr;
    cr.Parse("[S]\rk=v\r");
    EXPECT_EQ(cr.Get("S", "k"), "v");
}

TEST(IniFile, MissingFileIsToldApartFromAnUnreadableOne) {
    IniFile ini;
    EXPECT_EQ(ini.Load("/nonexistent-dir/vekcom.ini"), IniFile::LoadResult::kMissing);
    EXPECT_EQ(ini.Load("/"), IniFile::LoadResult::kUnreadable);
    // A file far larger than any settings file is not taken in.
    const std::string big = ::testing::TempDir() + "vekcom-big.ini";
    {
        std::ofstream out(big, std::ios::binary);
        out << "[S]\nk=v\n" << std::string(IniFile::kMaxFileBytes, ';');
    }
    EXPECT_EQ(ini.Load(big), IniFile::LoadResult::kUnreadable);
    EXPECT_FALSE(ini.HasSection("S"));
    std::remove(big.c_str());
}

}  // namespace
