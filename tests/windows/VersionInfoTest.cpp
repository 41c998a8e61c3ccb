// The version resource and the string table of Kestrel.exe.
#include <windows.h>

#include <gtest/gtest.h>

#include "app/StringTable.h"
#include "resources/resource_ids.h"
#include "tests/windows/TestSupport.h"
#include "platform/win32/UniqueHandle.h"
#include "win32/app/VersionInfo.h"
#include "win32/app/Win32StringTable.h"

namespace {

// Reads the version resource of the built Kestrel.exe: the translation must be 0x040904B0, the two
// version strings must match exactly, Author must be present and non-empty, and an unknown name
// gives nullopt.
TEST(VersionInfo, KestrelExeCarriesItsVersionStrings) {
    const std::string exe = KestrelExePath();
    ASSERT_TRUE(FileExists(exe)) << exe;
    const VersionInfo version(exe);
    ASSERT_TRUE(version.Translation().has_value());
    EXPECT_EQ(*version.Translation(), 0x040904B0u);
    EXPECT_EQ(version.GetString("ProductVersion"), std::string("1.4"));
    EXPECT_EQ(version.GetString("FileVersion"), std::string("1.4.0.0"));
    const std::optional<std::string> author = version.GetString("Author");
    ASSERT_TRUE(author.has_value());
    EXPECT_FALSE(author->empty());
    EXPECT_EQ(version.GetString("NoSuchValue"), std::nullopt);
}

// QueryText writes the translation as eight zero-padded, lower-case hex digits, so 0x00070000
// becomes "00070000".
TEST(VersionInfo, QueryTextNamesTheTranslationBlockInLowerCaseHex) {
    EXPECT_EQ(VersionInfo::QueryText(0x040904B0u, "ProductVersion"),
              "\\StringFileInfo\\040904b0\\ProductVersion");
    EXPECT_EQ(VersionInfo::QueryText(0x00070000u, "X"), "\\StringFileInfo\\00070000\\X");
    // A long name is never cut to a fixed buffer.
    const std::string name(400, 'n');
    EXPECT_EQ(VersionInfo::QueryText(0x040904B0u, name), "\\StringFileInfo\\040904b0\\" + name);
}

// A null module has no data, so every name, the empty one included, gives nullopt; a path to a
// file that does not exist behaves the same way.
TEST(VersionInfo, ModuleWithoutVersionResourceGivesNoneForEveryName) {
    // This test program is built without resources.
    const VersionInfo version(static_cast<HMODULE>(nullptr));
    EXPECT_FALSE(version.HasData());
    for (const char* name : {"ProductVersion", "FileVersion", "Author", "CompanyName", ""}) {
        EXPECT_EQ(version.GetString(name), std::nullopt) << name;
    }
    const VersionInfo missing(TestProgramFolder() + "\\no-such-module.exe");
    EXPECT_EQ(missing.GetString("ProductVersion"), std::nullopt);
}

// ModuleFileName(nullptr) names the running test program, so it must be a full path to an existing
// file ending in ".exe".
TEST(VersionInfo, ModuleFileNameIsTheWholePath) {
    const std::string path = ModuleFileName(nullptr);
    ASSERT_GT(path.size(), 4u);
    EXPECT_EQ(path.substr(path.size() - 4), ".exe");
    EXPECT_TRUE(FileExists(path));
}

// Every id from IDS_SELECTION_QUESTION to IDS_CANNOT_READ must have a non-empty built-in text, and
// the resource must give the same text; ids outside the table, such as one below the first or -1,
// give "".
TEST(Win32StringTable, EveryMessageEqualsTheBuiltInText) {
    const std::string exe = KestrelExePath();
    // LOAD_LIBRARY_AS_DATAFILE maps Kestrel.exe only for resource access, without running any of
    // its code.
    HMODULE module = LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << exe;
    const unique_hmodule owner(module);
    const Win32StringTable strings(module);
    for (int id = IDS_SELECTION_QUESTION; id <= IDS_CANNOT_READ; ++id) {
        const std::string builtIn = BuiltInStrings().Text(id);
        ASSERT_FALSE(builtIn.empty()) << id;
        EXPECT_EQ(strings.Text(id), builtIn) << id;
    }
    EXPECT_EQ(strings.Text(IDS_SELECTION_QUESTION - 1), "");
    EXPECT_EQ(strings.Text(-1), "");
}

}  // namespace
