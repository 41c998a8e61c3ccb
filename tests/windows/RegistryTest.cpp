// The registry adapters against Wine's real registry.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/UniqueHandle.h"
#include "win32/app/Win32MachineRegistry.h"
#include "win32/app/Win32Profile.h"

namespace {

// A profile under a key of its own, removed before and after each test.
class Win32ProfileTest : public ::testing::Test {
protected:
    // The application name carries the process id, so each test process uses a key of its own;
    // m_appName is declared before m_profile, so it is initialised first and can be passed to
    // m_profile's constructor.
    Win32ProfileTest()
        : m_appName("KestrelProfileTest" + std::to_string(GetCurrentProcessId())),
          m_profile("VORN-Marten", m_appName) {}
    void SetUp() override { Remove(); }
    void TearDown() override { Remove(); }
    // Runs before and after each test, so entries left by an aborted earlier run do not leak in.
    // The three sections the tests use are removed first, because RegDeleteKeyA cannot delete a
    // key that still has subkeys.
    void Remove() {
        for (const char* section : {"Param", "Files", "Other"}) {
            m_profile.DeleteSection(section);
        }
        // The result is ignored: on a first run the key does not exist yet.
        RegDeleteKeyA(HKEY_CURRENT_USER, m_profile.KeyName().c_str());
    }
    // Writes a value with a chosen registry type and byte count, bypassing Win32Profile, so that
    // tests can plant values of the wrong type or without a terminating NUL.
    void SetRaw(const char* section, const char* entry, DWORD type, const void* data, DWORD size) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (m_profile.KeyName() + "\\" + section).c_str(),
                                  0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // owner takes the key, so it is closed even when the next ASSERT returns early.
        unique_hkey owner(key);
        ASSERT_EQ(RegSetValueExA(key, entry, 0, type, static_cast<const BYTE*>(data), size),
                  ERROR_SUCCESS);
    }

    std::string m_appName;
    Win32Profile m_profile;
};

// The key path is Software, then the company, then the application.
TEST_F(Win32ProfileTest, KeyIsCompanyThenApplicationUnderSoftware) {
    EXPECT_EQ(Win32Profile("VORN-Marten", "Kestrel").KeyName(), "Software\\VORN-Marten\\Kestrel");
}

TEST_F(Win32ProfileTest, StringsAndIntegersRoundTripThroughTheRegistry) {
    // At over 3000 characters, the path is far beyond MAX_PATH, and it must read back whole.
    const std::string longPath = "C:\\" + std::string(3000, 'p') + "\\a.blk";
    ASSERT_TRUE(m_profile.WriteString("Param", "LastPath", "C:\\fw\\a.blk"));
    ASSERT_TRUE(m_profile.WriteString("Files", "File0", longPath));
    // An empty string reads back as empty, not as the default "dflt" that a missing entry gives.
    ASSERT_TRUE(m_profile.WriteString("Files", "File1", ""));
    ASSERT_TRUE(m_profile.WriteInt("Files", "Count", 2));
    ASSERT_TRUE(m_profile.WriteInt("Other", "Negative", -5));

    EXPECT_EQ(m_profile.GetString("Param", "LastPath", "dflt"), "C:\\fw\\a.blk");
    EXPECT_EQ(m_profile.GetString("Files", "File0", "dflt"), longPath);
    EXPECT_EQ(m_profile.GetString("Files", "File1", "dflt"), "");
    EXPECT_EQ(m_profile.GetInt("Files", "Count", -1), 2);
    EXPECT_EQ(m_profile.GetInt("Other", "Negative", 0), -5);

    // The values sit where another program looking for the profile would find them.
    HKEY key = nullptr;
    // The key is opened by its literal path rather than through KeyName, so the layout is checked
    // independently of Win32Profile.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER,
                            ("Software\\VORN-Marten\\" + m_appName + "\\Param").c_str(), 0,
                            KEY_QUERY_VALUE, &key),
              ERROR_SUCCESS);
    unique_hkey owner(key);
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExA(key, "LastPath", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
}

TEST_F(Win32ProfileTest, MissingOrMistypedEntriesGiveTheDefault) {
    EXPECT_EQ(m_profile.GetString("Param", "LastPath", "dflt"), "dflt");
    EXPECT_EQ(m_profile.GetInt("Files", "Count", 7), 7);

    const DWORD number = 3;
    // A DWORD is stored under a string entry, and REG_SZ "3" under an integer entry (size 2 counts
    // the '3' and its NUL); neither is converted, so both reads give the default.
    SetRaw("Param", "LastPath", REG_DWORD, &number, sizeof(number));
    SetRaw("Files", "Count", REG_SZ, "3", 2);
    EXPECT_EQ(m_profile.GetString("Param", "LastPath", "dflt"), "dflt");
    EXPECT_EQ(m_profile.GetInt("Files", "Count", 7), 7);
}

TEST_F(Win32ProfileTest, StringStoredWithoutNulIsReadWhole) {
    // The size 8 covers exactly the eight characters of C:\x.blk and no terminator, yet GetString
    // returns all eight.
    SetRaw("Param", "LastPath", REG_SZ, "C:\\x.blk", 8);
    EXPECT_EQ(m_profile.GetString("Param", "LastPath", "dflt"), "C:\\x.blk");
}

// Deleting "Files" leaves "Param" alone, and a second delete of the now missing section still
// reports success.
TEST_F(Win32ProfileTest, DeleteSectionRemovesEveryEntryAndOnlyThatSection) {
    ASSERT_TRUE(m_profile.WriteInt("Files", "Count", 2));
    ASSERT_TRUE(m_profile.WriteString("Files", "File0", "a.blk"));
    ASSERT_TRUE(m_profile.WriteString("Param", "LastPath", "b.blk"));

    EXPECT_TRUE(m_profile.DeleteSection("Files"));

    EXPECT_EQ(m_profile.GetInt("Files", "Count", -1), -1);
    EXPECT_EQ(m_profile.GetString("Files", "File0", "gone"), "gone");
    EXPECT_EQ(m_profile.GetString("Param", "LastPath", ""), "b.blk");
    EXPECT_TRUE(m_profile.DeleteSection("Files")) << "a missing section is already deleted";
}

// Values of several types and sizes under a local-machine key of the test's own.
class Win32MachineRegistryTest : public ::testing::Test {
protected:
    // SetUp clears any leftover key and recreates it with KEY_SET_VALUE only, keeping it open in
    // m_key for Set; TearDown closes the handle before deleting the key.
    static constexpr const char* kKey = "SOFTWARE\\VORN-Marten\\KestrelMachineTest";
    void SetUp() override {
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        m_key.reset(key);
    }
    void TearDown() override {
        m_key.reset();
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey);
    }
    // The bytes are stored exactly as given, so each caller decides whether a terminating NUL is
    // present.
    void Set(const char* name, DWORD type, const std::string& bytes) {
        ASSERT_EQ(
            RegSetValueExA(m_key.get(), name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                           static_cast<DWORD>(bytes.size())),
            ERROR_SUCCESS);
    }

    unique_hkey m_key;
};

// With a limit of 512, "Fits" (511 characters plus NUL, 512 bytes) is read, while "TooLong" (513
// bytes) and "FullWithoutNul" (512 bytes with no room for a terminator) are refused; every
// non-REG_SZ type, REG_EXPAND_SZ included, and a missing value give nullopt.
TEST_F(Win32MachineRegistryTest, OnlyStringsThatFitTheBufferCount) {
    const std::string fits(511, 'a');
    const std::string tooLong(512, 'b');
    Set("Plain", REG_SZ, std::string("D:\\Tools\\", 9) + '\0');
    Set("NoNul", REG_SZ, "D:\\Bare");
    Set("Fits", REG_SZ, fits + '\0');
    Set("TooLong", REG_SZ, tooLong + '\0');
    Set("FullWithoutNul", REG_SZ, tooLong);
    Set("Number", REG_DWORD, std::string("\x01\x00\x00\x00", 4));
    Set("Binary", REG_BINARY, std::string("D:\\Tools\0", 9));
    Set("Expandable", REG_EXPAND_SZ, std::string("%SystemRoot%\0", 13));
    Set("Multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5));

    struct Row {
        const char* value;
        std::optional<std::string> expected;
    };
    const Row rows[] = {
        {"Plain", std::string("D:\\Tools\\")},
        {"NoNul", std::string("D:\\Bare")},
        {"Fits", fits},
        {"TooLong", std::nullopt},
        {"FullWithoutNul", std::nullopt},
        {"Number", std::nullopt},
        {"Binary", std::nullopt},
        {"Expandable", std::nullopt},
        {"Multi", std::nullopt},
        {"Missing", std::nullopt},
    };
    Win32MachineRegistry machine;
    for (const Row& row : rows) {
        EXPECT_EQ(machine.ReadString(kKey, row.value, 512), row.expected) << row.value;
    }
}

// A key that does not exist gives nullopt, the same as a missing value.
TEST_F(Win32MachineRegistryTest, MissingKeyGivesNone) {
    Win32MachineRegistry machine;
    EXPECT_EQ(machine.ReadString("SOFTWARE\\VORN-Marten\\NoSuchKey", "AppsDir", 512), std::nullopt);
}

}  // namespace
