// The wide, long-path file opening, the conversion of UTF-8 command-file lines to the ANSI
// code page, and the run log's appending file.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/JournalPlatform.h"
#include "firmware/FileAccess.h"
#include "session/CommandFileText.h"
#include "platform/win32/UniqueHandle.h"

namespace {

std::string TempFolder() {
    char folder[MAX_PATH + 1] = {};
    GetTempPathA(sizeof(folder), folder);
    return folder;
}

std::wstring Widen(const std::string& ansi) {
    return std::wstring(ansi.begin(), ansi.end());  // the temporary folder's name is ASCII here
}

TEST(LongPath, AFileBeyond260CharactersExistsAndOpens) {
    // Folders of 50 characters each, nested until the file's path is well past the limit.
    std::string path = TempFolder() + "kestrel-long-" + std::to_string(GetCurrentProcessId());
    const std::string root = path;
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + Widen(path)).c_str(), nullptr));
    while (path.size() < 320) {
        path += "\\" + std::string(50, 'd');
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + Widen(path)).c_str(), nullptr)) << path;
    }
    const std::string file = path + "\\firmware.blk";
    {
        unique_hfile out(CreateFileW((L"\\\\?\\" + Widen(file)).c_str(), GENERIC_WRITE, 0, nullptr,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(out);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(out.get(), "0123", 4, &written, nullptr));
    }
    ASSERT_GT(file.size(), 300u);

    FileSystem& files = PlatformFileSystem();
    EXPECT_TRUE(files.Exists(file));
    std::unique_ptr<ExclusiveFile> opened = files.OpenExclusive(file);
    ASSERT_NE(opened, nullptr);
    uint64_t size = 0;
    EXPECT_TRUE(opened->Size(size));
    EXPECT_EQ(size, 4u);
    opened.reset();
    // Forward slashes, as a command file may hold them, work in the long form as well.
    std::string slashed = file;
    for (char& c : slashed) {
        c = c == '\\' ? '/' : c;
    }
    EXPECT_NE(files.OpenExclusive(slashed), nullptr);
    EXPECT_FALSE(files.Exists(file + ".missing"));

    DeleteFileW((L"\\\\?\\" + Widen(file)).c_str());
    while (path.size() >= root.size()) {
        RemoveDirectoryW((L"\\\\?\\" + Widen(path)).c_str());
        path.erase(path.rfind('\\'));
    }
}

TEST(Utf8ToNarrow, ConvertsToTheAnsiCodePageOrRefuses) {
    if (GetACP() != 1252) {
        GTEST_SKIP() << "the cases are written for code page 1252, this one is " << GetACP();
    }
    struct Case {
        const char* name;
        std::string utf8;
        bool converts;
        std::string narrow;
    };
    const Case cases[] = {
        {"ascii", "a.blk", true, "a.blk"},
        {"empty", "", true, ""},
        {"e acute", "f\xC3\xA9.blk", true, "f\xE9.blk"},
        {"euro sign", "\xE2\x82\xAC", true, "\x80"},
        {"a character the code page lacks", "\xE4\xB8\xAD.blk", false, ""},
        {"a best-fit look-alike is refused", "\xC4\x81", false, ""},  // a with macron
        {"not utf-8", "f\xE9.blk", false, ""},
    };
    for (const Case& c : cases) {
        std::string narrow;
        EXPECT_EQ(Utf8ToNarrow(c.utf8, narrow), c.converts) << c.name;
        if (c.converts) {
            EXPECT_EQ(narrow, c.narrow) << c.name;
        }
    }
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(JournalFile, LinesAreAppendedWithCrLfByEveryOpener) {
    const std::string path =
        TempFolder() + "kestrel-log-" + std::to_string(GetCurrentProcessId()) + ".log";
    DeleteFileA(path.c_str());
    JournalPlatform& platform = PlatformJournal();
    {
        std::unique_ptr<AppendFile> first = platform.OpenForAppend(path);
        ASSERT_NE(first, nullptr);
        ASSERT_TRUE(first->AppendLine("one", false));
        // A second run appending to the same file at the same time.
        std::unique_ptr<AppendFile> second = platform.OpenForAppend(path);
        ASSERT_NE(second, nullptr);
        ASSERT_TRUE(second->AppendLine("two", false));
        ASSERT_TRUE(first->AppendLine("three", false));
        // Readable while the runs go on.
        EXPECT_EQ(ReadAll(path), "one\r\ntwo\r\nthree\r\n");
    }
    std::unique_ptr<AppendFile> later = platform.OpenForAppend(path);
    ASSERT_NE(later, nullptr);
    // After a line that a failed write cut, the next one begins with a line end.
    ASSERT_TRUE(later->AppendLine("four", true));
    later.reset();
    EXPECT_EQ(ReadAll(path), "one\r\ntwo\r\nthree\r\n\r\nfour\r\n");
    // A file that ends inside a line (a run cut by a full disk) is told apart.
    EXPECT_FALSE(platform.OpenForAppend(path)->EndsInsideALine());
    {
        std::ofstream cut(path, std::ios::binary | std::ios::app);
        cut << "fi";
    }
    EXPECT_TRUE(platform.OpenForAppend(path)->EndsInsideALine());
    DeleteFileA(path.c_str());

    // A folder is no log file.
    EXPECT_EQ(platform.OpenForAppend(TempFolder()), nullptr);
    EXPECT_EQ(platform.RunId(), GetCurrentProcessId());
    const LocalTime now = platform.Now();
    EXPECT_GE(now.year, 2020);
    EXPECT_GE(now.millisecond, 0);
    EXPECT_LE(now.millisecond, 999);
}

}  // namespace
