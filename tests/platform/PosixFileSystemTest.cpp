// The native file layer: exclusive opens, files that cannot be opened, and the 2^31 limit
// on a sparse file made here.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "firmware/FirmwareFile.h"
#include "firmware/SegmentList.h"
#include "tests/fakes/TempFolder.h"
#include "tests/fakes/BlockFileBuilder.h"

namespace {

class PosixFileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.Ok());
        BlockFileBuilder f;
        f.Information("BacNet").Data(0x100, 16);
        m_path = m_folder.Path("fw.blk");
        ASSERT_TRUE(f.WriteTo(m_path));
    }

    // A sparse file of `size` bytes, or an empty path when the file system cannot hold one.
    std::string Sparse(const std::string& name, off_t size) {
        const std::string path = m_folder.Path(name);
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        const bool ok = fd >= 0 && ::ftruncate(fd, size) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        return ok ? path : std::string();
    }

    TempFolder m_folder;
    std::string m_path;
};

TEST_F(PosixFileSystemTest, AHeldFileCannotBeOpenedAgainUntilReleased) {
    {
        FirmwareFile first(m_path, 0, 0);
        ASSERT_TRUE(first.IsOpen());
        FirmwareFile second(m_path, 0, 0);
        EXPECT_FALSE(second.IsOpen());
        EXPECT_EQ(second.FileLength(), 0u);
        EXPECT_TRUE(first.Validate());
    }
    FirmwareFile again(m_path, 0, 0);
    EXPECT_TRUE(again.IsOpen());
}

TEST_F(PosixFileSystemTest, AFileLockedByAnotherProgramCannotBeOpened) {
    const int fd = ::open(m_path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_SH | LOCK_NB), 0);
    {
        FirmwareFile reader(m_path, 0, 0);
        EXPECT_FALSE(reader.IsOpen());
    }
    ::close(fd);
    FirmwareFile reader(m_path, 0, 0);
    EXPECT_TRUE(reader.IsOpen());
}

TEST_F(PosixFileSystemTest, ThingsThatAreNotRegularFilesDoNotOpen) {
    const std::string fifo = m_folder.Path("pipe.blk");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = m_folder.Path("folder.blk");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // A FIFO with no writer would block a plain open; it must fail at once instead.
    for (const std::string& path : {fifo, folder, m_folder.Path("missing.blk")}) {
        SCOPED_TRACE(path);
        FirmwareFile reader(path, 0, 0);
        EXPECT_FALSE(reader.IsOpen());
        EXPECT_FALSE(reader.Validate());
    }
}

TEST_F(PosixFileSystemTest, ExistsTellsWhetherThePathIsThere) {
    EXPECT_TRUE(PlatformFileSystem().Exists(m_path));
    EXPECT_FALSE(PlatformFileSystem().Exists(m_folder.Path("missing.blk")));
}

TEST_F(PosixFileSystemTest, FilesOf2To31BytesOrMoreAreNeverValid) {
    const struct {
        const char* name;
        off_t size;
        uint32_t length;
    } cases[] = {
        {"2^31", off_t{1} << 31, 0x80000000u},
        {"2^32 + 8", (off_t{1} << 32) + 8, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Zero bytes read as records with address 0 and N = 0, so only the size limit
        // makes these files invalid (a 2^32 + 8 file would wrap a 32-bit length to 8).
        const std::string path = Sparse(c.name, c.size);
        if (path.empty()) {
            GTEST_SKIP() << "no sparse files here";
        }
        FirmwareFile reader(path, 0, 0);
        ASSERT_TRUE(reader.IsOpen());
        EXPECT_EQ(reader.FileLength(), c.length);
        EXPECT_FALSE(reader.Validate());
        SegmentList plan;
        reader.ParseSegments(plan);
        EXPECT_EQ(plan.Count(), 0);
        ASSERT_NE(reader.ReadRecord(), nullptr);
        EXPECT_EQ(reader.RecordLength(), 0u);
        ::unlink(path.c_str());
    }
}

}  // namespace
