// Command files in UTF-8 or in the narrow code page: which is which, the byte-order mark,
// and lines the narrow text cannot hold. The native narrow text is UTF-8, so conversion is
// the identity here; the conversion to the ANSI code page is tested under Wine.
#include "session/CommandFileText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/ExitCodes.h"
#include "tests/fakes/BlockFileBuilder.h"
#include "tests/ui/DialogFixture.h"

namespace {

// Every well-formed length from one to four bytes is accepted up to the highest code point.
// Overlong forms, surrogates, values above it, five-byte leads, stray continuation bytes and
// sequences cut off at the end or before ASCII are rejected. An empty string is valid.
TEST(IsValidUtf8, AcceptsWellFormedTextOnly) {
    struct Case {
        const char* name;
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"empty", "", true},
        {"ascii", "C:\\fw\\a.blk", true},
        {"two-byte e acute", "f\xC3\xA9.blk", true},
        {"three-byte euro sign", "\xE2\x82\xAC", true},
        {"four-byte emoji", "\xF0\x9F\x98\x80", true},
        {"highest code point", "\xF4\x8F\xBF\xBF", true},
        {"latin-1 e acute", "f\xE9.blk", false},
        {"lone continuation byte", "\x80", false},
        {"cut-off sequence at the end", "a\xC3", false},
        {"cut-off sequence before ascii",
         "\xE2\x82"
         "a",
         false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three-byte", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", false},
        {"byte FF", "\xFF", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.name;
    }
}

class CommandFileEncodingTest : public DialogFixture {
protected:
    CommandFileEncodingTest() {
        app.m_bCommandFile = true;
        app.m_strCommandFile = "list.txt";
        // Names exist in UTF-8, in the narrow code page, and with the byte-order mark glued to
        // "a.blk". If the mark were kept, the first line would still open, so only the listed name
        // shows that the mark was stripped.
        for (const char* name : {"a.blk", "f\xC3\xA9.blk", "f\xE9.blk",
                                 "\xEF\xBB\xBF"
                                 "a.blk"}) {
            files.Add(name, block_bytes::Record(0x100, {1, 2, 3}));
        }
    }
};

TEST_F(CommandFileEncodingTest, UnicodeAndCodePageFilesListTheirNames) {
    struct Case {
        const char* name;
        std::string text;
        bool loads;
        int exitCode;
        std::vector<std::string> listed;
    };
    // A byte-order mark fixes the text as UTF-8, and a line that is not valid UTF-8 then stops
    // loading with kInvalidFile. Without a mark, text that is not UTF-8 is taken as code-page text
    // and listed as it stands.
    const Case cases[] = {
        {"byte-order mark before ascii names",
         "\xEF\xBB\xBF"
         "a.blk\r\na.blk\r\n",
         true,
         0,
         {"a.blk", "a.blk"}},
        {"byte-order mark before a comment", "\xEF\xBB\xBF;note\r\na.blk\r\n", true, 0, {"a.blk"}},
        {"utf-8 without a mark", "a.blk\nf\xC3\xA9.blk\n", true, 0, {"a.blk", "f\xC3\xA9.blk"}},
        {"utf-8 with a mark",
         "\xEF\xBB\xBF"
         "f\xC3\xA9.blk",
         true,
         0,
         {"f\xC3\xA9.blk"}},
        {"code page text is taken as it stands",
         "f\xE9.blk\na.blk\n",
         true,
         0,
         {"f\xE9.blk", "a.blk"}},
        {"a mark before invalid text: that line holds no name",
         "\xEF\xBB\xBF"
         "a.blk\nf\xE9.blk\n",
         false,
         exit_code::kInvalidFile,
         {"a.blk"}},
        {"only a mark", "\xEF\xBB\xBF", true, 0, {}},
    };
    for (const Case& c : cases) {
        view = DialogViewFake();
        files.AddText(app.m_strCommandFile, c.text);
        Make();
        EXPECT_EQ(dialog->LoadFileList(), c.loads) << c.name;
        EXPECT_EQ(dialog->ExitCode(), c.exitCode) << c.name;
        EXPECT_EQ(dialog->m_arrFilePaths, c.listed) << c.name;
    }
}

TEST_F(CommandFileEncodingTest, AReadErrorKeepsTheWholeLinesBeforeIt) {
    // "a.blk\nf\xC3\xA9.blk\nf\xC3" arrives, then the device fails: the broken last line is
    // not listed, the whole lines before it are.
    MemoryFileSystem::Entry& entry =
        files.AddText(app.m_strCommandFile, "a.blk\nf\xC3\xA9.blk\nf\xC3\xA9.blk\n");
    entry.failReadsFromOpen = 1;
    // "a.blk\n" is 6 bytes and "f\xC3\xA9.blk\n" is 9 bytes, so offset 17 lets through 15 whole
    // bytes plus "f\xC3", a part line that is not listed.
    entry.failReadsAtOffset = 17;
    // Running unattended keeps the failure from showing a message box, so only the exit code and
    // the listed paths are checked.
    app.m_bNoGui = true;
    Make();
    EXPECT_FALSE(dialog->LoadFileList());
    EXPECT_EQ(dialog->ExitCode(), exit_code::kCommandFileUnreadable);
    EXPECT_EQ(dialog->m_arrFilePaths, (std::vector<std::string>{"a.blk", "f\xC3\xA9.blk"}));
}

}  // namespace
