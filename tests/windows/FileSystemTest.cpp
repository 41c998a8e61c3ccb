// The exclusive open of the firmware files and the command file.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "firmware/FileAccess.h"
#include "tests/windows/TestSupport.h"
#include "win32/UniqueHandle.h"

namespace {

class ExclusiveOpenTest : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[MAX_PATH + 1] = {};
        ASSERT_NE(GetTempPathA(sizeof(folder), folder), 0u);
        m_path = std::string(folder) + "kestrel-exclusive-" +
                 std::to_string(GetCurrentProcessId()) + ".blk";
        unique_hfile file(CreateFileA(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file.get(), "0123456789", 10, &written, nullptr));
    }
    void TearDown() override { DeleteFileA(m_path.c_str()); }

    std::string m_path;
};

TEST_F(ExclusiveOpenTest, HeldFileCannotBeOpenedAgain) {
    FileSystem& files = PlatformFileSystem();
    std::unique_ptr<ExclusiveFile> first = files.OpenExclusive(m_path);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(files.OpenExclusive(m_path), nullptr);

    // Nobody else gets in either, not even to read.
    unique_hfile other(CreateFileA(m_path.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_FALSE(other);

    first.reset();
    EXPECT_NE(files.OpenExclusive(m_path), nullptr) << "released files open again";
}

TEST_F(ExclusiveOpenTest, FileHeldByAnotherOpenerCannotBeOpened) {
    unique_hfile other(CreateFileA(m_path.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(other);
    EXPECT_EQ(PlatformFileSystem().OpenExclusive(m_path), nullptr);
    other.reset();

    std::unique_ptr<ExclusiveFile> file = PlatformFileSystem().OpenExclusive(m_path);
    ASSERT_NE(file, nullptr);
    uint64_t size = 0;
    ASSERT_TRUE(file->Size(size));
    EXPECT_EQ(size, 10u);
    char bytes[16] = {};
    ASSERT_TRUE(file->Seek(4));
    EXPECT_EQ(file->Read(bytes, sizeof(bytes)), 6);
    EXPECT_EQ(std::string(bytes, 6), "456789");
}

TEST_F(ExclusiveOpenTest, MissingFileNeitherExistsNorOpens) {
    const std::string missing = m_path + ".missing";
    EXPECT_FALSE(PlatformFileSystem().Exists(missing));
    EXPECT_EQ(PlatformFileSystem().OpenExclusive(missing), nullptr);
    EXPECT_TRUE(PlatformFileSystem().Exists(m_path));
}

}  // namespace
