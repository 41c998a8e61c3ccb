// Loading the file list from a command file: line ends, comments, lines taken as written,
// the first unopenable line, and a command file that cannot be opened or read.
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "app/ExitCodes.h"
#include "app/PathDisplay.h"
#include "tests/fakes/BlockFileBuilder.h"
#include "tests/ui/DialogFixture.h"

namespace {

class CommandFileTest : public DialogFixture {
protected:
    // Every test runs in command-file mode with one fixed command-file path. Names with a leading
    // blank and with a trailing carriage return exist as files, so cases can show that these
    // characters stay part of a name.
    CommandFileTest() {
        app.m_bCommandFile = true;
        app.m_strCommandFile = "C:\\jobs\\list.txt";
        for (const char* name : {"a.blk", "b.blk", "c.blk", " a.blk", "a.blk\r"}) {
            files.Add(name, block_bytes::Record(0x100, {1, 2, 3}));
        }
    }
    // The entry is returned so that a test can mark it locked or make its reads fail.
    MemoryFileSystem::Entry& CommandFile(const std::string& text) {
        return files.AddText(app.m_strCommandFile, text);
    }
    // Each call builds a new dialog, so paths listed in an earlier loop case do not carry over.
    // The memory file system does persist between calls.
    bool Load() {
        Make();
        return dialog->LoadFileList();
    }
};

struct LineCase {
    const char* name;
    std::string text;
    bool loads;
    int exitCode;
    std::vector<std::string> listed;
};

TEST_F(CommandFileTest, ReadsOnePathPerLineExactlyAsWritten) {
    // Only a semicolon in the first column starts a comment. Loading stops at the first line that
    // cannot be opened as a listed file (an empty line, an indented semicolon, a missing file or a
    // name with a trailing blank), with exit code 101 and the earlier lines kept. A lone carriage
    // return before "\r\n" stays in the name.
    const LineCase cases[] = {
        {"lf", "a.blk\nb.blk\n", true, 0, {"a.blk", "b.blk"}},
        {"crlf", "a.blk\r\nb.blk\r\n", true, 0, {"a.blk", "b.blk"}},
        {"last line without line end", "a.blk\r\nb.blk", true, 0, {"a.blk", "b.blk"}},
        {"mixed line ends", "a.blk\nb.blk\r\nc.blk", true, 0, {"a.blk", "b.blk", "c.blk"}},
        {"empty file", "", true, 0, {}},
        {"comments only", ";one\r\n;two\r\n", true, 0, {}},
        {"comment in first column", "; note\na.blk\n;b.blk\n", true, 0, {"a.blk"}},
        {"same path twice", "b.blk\nb.blk\n", true, 0, {"b.blk", "b.blk"}},
        {"file order kept", "c.blk\na.blk\nb.blk\n", true, 0, {"c.blk", "a.blk", "b.blk"}},
        {"leading blank kept", " a.blk\n", true, 0, {" a.blk"}},
        {"lone carriage return stays in the line", "a.blk\r\r\n", true, 0, {"a.blk\r"}},
        {"empty line stops loading", "a.blk\n\nb.blk\n", false, 101, {"a.blk"}},
        {"indented semicolon is a path", "a.blk\n  ; note\nb.blk\n", false, 101, {"a.blk"}},
        {"missing file stops loading", "a.blk\nmissing.blk\nb.blk\n", false, 101, {"a.blk"}},
        {"trailing blank is part of the name", "a.blk \n", false, 101, {}},
    };
    for (const LineCase& c : cases) {
        // The view is reset for each case, so its item count and messages belong to that case
        // alone.
        view = DialogViewFake();
        CommandFile(c.text);
        EXPECT_EQ(Load(), c.loads) << c.name;
        EXPECT_EQ(dialog->ExitCode(), c.exitCode) << c.name;
        EXPECT_EQ(dialog->m_arrFilePaths, c.listed) << c.name;
        EXPECT_EQ(view.items.size(), c.listed.size()) << c.name;
        // A listed file that cannot be opened ends loading without any message box, even when
        // attended.
        EXPECT_TRUE(view.messages.empty()) << c.name;
        // `openNow` counts the handles still open in the memory file system. 0 shows that every
        // path was closed, on success and on failure.
        EXPECT_EQ(files.openNow, 0) << c.name << ": every reader and the command file closed";
    }
}

TEST_F(CommandFileTest, LineEndSplitAcrossReadsIsOneLineEnd) {
    // The reader takes the file in blocks; put the "\r\n" of the first line across a block
    // boundary at 4096 bytes.
    const std::string longName = std::string(4095, 'x');
    files.Add(longName, block_bytes::Record(0x100, {1}));
    CommandFile(longName + "\r\na.blk\r\n");
    EXPECT_TRUE(Load());
    EXPECT_EQ(dialog->m_arrFilePaths, (std::vector<std::string>{longName, "a.blk"}));
    // The list box shows the name shortened with a limit of 55, while m_arrFilePaths keeps the
    // full path.
    EXPECT_EQ(view.items[0], ShortenPath(longName, 55));
}

TEST_F(CommandFileTest, EntriesAreAppendedAndShownShortened) {
    const std::string longPath =
        "D:\\Data\\Projects\\Plant North\\Firmware\\Line 4\\controller.blk";
    files.Add(longPath, block_bytes::Record(0x100, {1}));
    CommandFile("c.blk\n" + longPath + "\na.blk\n");
    ASSERT_TRUE(Load());
    EXPECT_EQ(view.items, (std::vector<std::string>{"c.blk", ShortenPath(longPath, 55), "a.blk"}));
    EXPECT_EQ(dialog->m_arrFilePaths, (std::vector<std::string>{"c.blk", longPath, "a.blk"}));
}

TEST_F(CommandFileTest, ListedFileHeldByAnotherProgramStopsLoadingWith101) {
    // A locked entry fails to open like a missing one, so this gives the same exit code as a
    // missing file.
    files.Add("held.blk", block_bytes::Record(0x100, {1})).locked = true;
    CommandFile("a.blk\nheld.blk\nb.blk\n");
    EXPECT_FALSE(Load());
    EXPECT_EQ(dialog->ExitCode(), exit_code::kInvalidFile);
    EXPECT_EQ(dialog->m_arrFilePaths, std::vector<std::string>{"a.blk"});
    // The lines after it are not read.
    EXPECT_EQ(files.openAttempts.back(), "held.blk");
}

struct UnreadableCase {
    const char* name;
    bool noGui;
    bool missing;  // else a read error after the first line
};

TEST_F(CommandFileTest, UnopenableOrUnreadableCommandFileGives107) {
    const UnreadableCase cases[] = {
        {"missing", false, true},
        {"missing, unattended", true, true},
        {"read error mid-file", false, false},
        {"read error mid-file, unattended", true, false},
    };
    for (const UnreadableCase& c : cases) {
        // The command file is removed before each case so that the "missing" cases really find
        // none after an earlier case wrote it.
        files.files.erase(app.m_strCommandFile);
        if (!c.missing) {
            MemoryFileSystem::Entry& entry = CommandFile("a.blk\nb.blk\nc.blk\n");
            entry.failReadsFromOpen = 1;
            entry.failReadsAtOffset = 8;  // "a.blk\nb." arrives, then the device fails
        }
        app.m_bNoGui = c.noGui;
        view = DialogViewFake();
        EXPECT_FALSE(Load()) << c.name;
        EXPECT_EQ(dialog->ExitCode(), exit_code::kCommandFileUnreadable) << c.name;
        // What was read before the error stays listed; a part line is not an entry.
        EXPECT_EQ(dialog->m_arrFilePaths,
                  c.missing ? std::vector<std::string>{} : std::vector<std::string>{"a.blk"})
            << c.name;
        if (c.noGui) {
            EXPECT_TRUE(view.messages.empty()) << c.name;
        } else {
            ASSERT_EQ(view.messages.size(), 1u) << c.name;
            // A read error mid-file shows the same "not found" text as a missing command file.
            EXPECT_EQ(view.messages[0].text, "Command file C:\\jobs\\list.txt not found");
            EXPECT_EQ(view.messages[0].caption, "");
            EXPECT_EQ(view.messages[0].buttons, MessageButtons::Ok);
            EXPECT_EQ(view.messages[0].icon, MessageIcon::Error);
        }
        EXPECT_EQ(files.openNow, 0) << c.name;
    }
}

TEST_F(CommandFileTest, CommandFileHeldByAnotherProgramCannotBeOpened) {
    CommandFile("a.blk\n").locked = true;
    EXPECT_FALSE(Load());
    EXPECT_EQ(dialog->ExitCode(), exit_code::kCommandFileUnreadable);
    EXPECT_TRUE(dialog->m_arrFilePaths.empty());
}

TEST_F(CommandFileTest, FullListBoxStopsLoadingRatherThanDropAFile) {
    // With room for one item, adding "b.blk" fails. Loading then ends with the
    // unreadable-command-file code instead of leaving the file out of the list.
    view.maxItems = 1;
    CommandFile("a.blk\nb.blk\n");
    EXPECT_FALSE(Load());
    EXPECT_EQ(dialog->ExitCode(), exit_code::kCommandFileUnreadable);
    EXPECT_EQ(dialog->m_arrFilePaths, std::vector<std::string>{"a.blk"});
    EXPECT_EQ(view.items.size(), 1u);
}

TEST_F(CommandFileTest, UnattendedLoadFailureEndsTheDialogBeforeStart) {
    app.m_bNoGui = true;
    CommandFile("a.blk\nmissing.blk\n");
    // Init runs OnInitDialog, which loads the list. When unattended, a failure ends the dialog
    // with cancel before anything is posted or the controller is contacted.
    Init();
    EXPECT_EQ(view.endResults, std::vector<int>{kDialogCancel});
    EXPECT_EQ(dialog->ExitCode(), exit_code::kInvalidFile);
    EXPECT_TRUE(view.posted.empty());
    EXPECT_FALSE(ControllerContacted());
}

TEST_F(CommandFileTest, InteractiveLoadFailureOpensWithTheEntriesReadSoFar) {
    CommandFile("a.blk\nmissing.blk\n");
    Init();
    // When attended, a load failure keeps the dialog open with the entries read so far, and the
    // exit code is still set.
    EXPECT_TRUE(view.endResults.empty());
    EXPECT_EQ(view.items, std::vector<std::string>{"a.blk"});
    EXPECT_EQ(dialog->ExitCode(), exit_code::kInvalidFile);
    // Command-file mode: the list cannot be changed, Start is allowed.
    EXPECT_FALSE(view.enabled[IDC_ADD]);
    EXPECT_TRUE(view.enabled[IDC_START]);
    // The status text is the link's description, then "\r\n", then an options line naming the
    // command file.
    EXPECT_EQ(view.statusText, dialog->m_link.Describe() + "\r\nOptions: file: C:\\jobs\\list.txt");
}

}  // namespace

namespace {

// The same loading on the platform's own file system, with real files in a fresh folder.
class CommandFileOnDiskTest : public DialogFixture {
protected:
    // The folder name joins the process id and the test name, so parallel processes and separate
    // tests never share files. The destructor removes the folder.
    CommandFileOnDiskTest() {
        m_folder = std::filesystem::temp_directory_path() /
                   ("kestrel-ui-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_folder);
    }
    ~CommandFileOnDiskTest() override { std::filesystem::remove_all(m_folder); }

    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = (m_folder / name).string();
        // The temporary stream is closed at the end of the statement, so the bytes are on disk
        // before the path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::string WriteText(const std::string& name, const std::string& text) {
        return Write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    bool Load() {
        // This is built directly on the platform's own file system instead of through Make(),
        // which would use the memory file system.
        dialog = std::make_unique<DownloadDialog>(app, profile, library, BuiltInStrings(),
                                                  PlatformFileSystem());
        dialog->AttachView(view);
        return dialog->LoadFileList();
    }

    std::filesystem::path m_folder;
};

TEST_F(CommandFileOnDiskTest, ListedFileHeldOpenElsewhereStopsLoadingAndTheOthersAreReleased) {
    const std::string a = Write("a.blk", block_bytes::Record(0x100, {1, 2}));
    const std::string held = Write("held.blk", block_bytes::Record(0x100, {3}));
    const std::string b = Write("b.blk", block_bytes::Record(0x100, {4}));
    app.m_bCommandFile = true;
    app.m_strCommandFile = WriteText("list.txt", a + "\r\n" + held + "\r\n" + b);

    {
        // `holder` keeps its exclusive handle until the end of this block, so the first Load runs
        // while the file is held.
        const auto holder = PlatformFileSystem().OpenExclusive(held);
        ASSERT_NE(holder, nullptr);
        EXPECT_FALSE(Load());
        EXPECT_EQ(dialog->ExitCode(), exit_code::kInvalidFile);
        EXPECT_EQ(dialog->m_arrFilePaths, std::vector<std::string>{a});
    }

    // Released again, all three load, and none of them stays held by the loading.
    EXPECT_TRUE(Load());
    EXPECT_EQ(dialog->m_arrFilePaths, (std::vector<std::string>{a, held, b}));
    for (const std::string& path : {a, held, b, app.m_strCommandFile}) {
        // An exclusive open succeeds here only if loading closed every block file and the command
        // file it opened.
        EXPECT_NE(PlatformFileSystem().OpenExclusive(path), nullptr) << path;
    }
}

TEST_F(CommandFileOnDiskTest, MissingCommandFileGives107) {
    app.m_bCommandFile = true;
    app.m_strCommandFile = (m_folder / "none.txt").string();
    EXPECT_FALSE(Load());
    EXPECT_EQ(dialog->ExitCode(), exit_code::kCommandFileUnreadable);
    EXPECT_EQ(MessageTexts(),
              std::vector<std::string>{"Command file " + app.m_strCommandFile + " not found"});
}

}  // namespace
