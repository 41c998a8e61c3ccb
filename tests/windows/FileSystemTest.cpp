// The open of the firmware files and the command file: shared for reading only.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "firmware/FileAccess.h"
#include "tests/windows/TestSupport.h"
#include "platform/win32/UniqueHandle.h"

namespace {

// Each test gets a fresh file holding the ten bytes "0123456789", named after the process id in
// the temporary folder so that two test processes running at once use different files; TearDown
// deletes it.
class ExclusiveOpenTest : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[MAX_PATH + 1] = {};
        // GetTempPathA returns 0 on failure; the buffer of MAX_PATH + 1 characters leaves room for
        // a path of MAX_PATH characters plus its terminator.
        ASSERT_NE(GetTempPathA(sizeof(folder), folder), 0u);
        m_path = std::string(folder) + "kestrel-exclusive-" +
                 std::to_string(GetCurrentProcessId()) + ".blk";
        // CREATE_ALWAYS creates or truncates the file, and the handle goes out of scope at the end
        // of SetUp, so the fixture holds no handle while the test body runs.
        unique_hfile file(CreateFileA(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file);
        DWORD written = 0;
        // The Size and Seek/Read checks of the second test count on exactly these ten bytes.
        ASSERT_TRUE(WriteFile(file.get(), "0123456789", 10, &written, nullptr));
    }
    void TearDown() override { DeleteFileA(m_path.c_str()); }

    std::string m_path;
};

TEST_F(ExclusiveOpenTest, HeldFileCanBeReadButNotWrittenOrDeleted) {
    FileSystem& files = PlatformFileSystem();
    std::unique_ptr<ExclusiveFile> first = files.OpenExclusive(m_path);
    ASSERT_NE(first, nullptr);
    // Our own second open (the transfer beside the check) and other readers get in.
    EXPECT_NE(files.OpenExclusive(m_path), nullptr);
    // The reader offers every kind of sharing, so it can only fail if an existing handle refuses
    // to share reading; its success shows that the handle from OpenExclusive shares reading.
    unique_hfile reader(CreateFileA(m_path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(reader);

    // Nobody may change the file while we hold it: no writer, no replacement, no delete.
    unique_hfile writer(CreateFileA(m_path.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // The writer itself offers every kind of sharing, so its failure comes from the held handle
    // refusing to share writing.
    EXPECT_FALSE(writer);
    // Deleting fails while the held handle does not grant delete sharing.
    EXPECT_FALSE(DeleteFileA(m_path.c_str()));
    const std::string other = m_path + ".other";
    // The source file is created and closed at once, so the move below is blocked only by the held
    // target and not by an open source.
    unique_hfile created(CreateFileA(other.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    created.reset();
    // With MOVEFILE_REPLACE_EXISTING the move would overwrite m_path, and it must fail while the
    // file is held.
    EXPECT_FALSE(MoveFileExA(other.c_str(), m_path.c_str(), MOVEFILE_REPLACE_EXISTING));
    DeleteFileA(other.c_str());

    // Both handles go first: the writer below opens with share mode 0, which conflicts with any
    // handle still open, the reader included.
    first.reset();
    reader.reset();
    unique_hfile writerAfter(CreateFileA(m_path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(writerAfter) << "released files can be written again";
}

// OpenExclusive must fail while another handle has write access or shares nothing, and succeed
// when the other handle only reads and shares reading.
TEST_F(ExclusiveOpenTest, FileHeldForWritingOrWithoutSharingCannotBeOpened) {
    struct Case {
        const char* what;
        DWORD access;
        DWORD share;
        bool opens;
    };
    const Case cases[] = {
        {"held for writing", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
         false},
        {"held without sharing", GENERIC_READ, 0, false},
        {"held for reading, sharing reads", GENERIC_READ, FILE_SHARE_READ, true},
        {"held for reading, sharing all", GENERIC_READ,
         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
    };
    // Each case's handle is closed at the end of its iteration, so the cases do not affect each
    // other.
    for (const Case& c : cases) {
        unique_hfile other(CreateFileA(m_path.c_str(), c.access, c.share, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(other) << c.what;
        EXPECT_EQ(PlatformFileSystem().OpenExclusive(m_path) != nullptr, c.opens) << c.what;
    }

    // No other handle is open now. Seeking to 4 and asking for 16 bytes leaves only 10 - 4 = 6 to
    // read, so Read returns 6 and the bytes are "456789".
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

// Exists and OpenExclusive agree on an absent file, and the fixture's file shows that Exists is
// true for a present one.
TEST_F(ExclusiveOpenTest, MissingFileNeitherExistsNorOpens) {
    const std::string missing = m_path + ".missing";
    EXPECT_FALSE(PlatformFileSystem().Exists(missing));
    EXPECT_EQ(PlatformFileSystem().OpenExclusive(missing), nullptr);
    EXPECT_TRUE(PlatformFileSystem().Exists(m_path));
}

}  // namespace
