// The download run started by Start: the checks before any contact, the selection question,
// the plan's groups with their start and end commands, the kind overrides, and every
// outcome's exit code, message and, unattended, the end of the dialog.
#include "app/ExitCodes.h"
#include "tests/fakes/BlockFileBuilder.h"
#include "tests/ui/DialogFixture.h"

namespace {

using block_bytes::Data;
using block_bytes::Info;
using block_bytes::Join;
using block_bytes::Record;

// The four block files the bench puts in memory, under these names, before each test builds its
// list.
const char* const kFw = "C:\\fw\\main.blk";     // one Firmware segment
const char* const kFw2 = "C:\\fw\\second.blk";  // another Firmware segment
const char* const kBac = "C:\\fw\\bacnet.blk";  // one Flashcard segment
const char* const kTwo = "C:\\fw\\two.blk";     // Firmware and Flashcard segments

// The dialog with four block files in memory.
struct RunBench : DialogBench {
    // kFw's 700 data bytes leave in two chunks in the success test below, at 0x1000 and at 0x1000
    // + 672.
    RunBench() {
        files.Add(kFw, Join({Info("VEK"), Record(0x1000, Data(700, 1))}));
        files.Add(kFw2, Join({Info("Main"), Record(0x3000, Data(5, 0x20))}));
        files.Add(kBac, Join({Info("BacNet"), Record(0x8000, Data(10, 0x40))}));
        files.Add(kTwo, Join({Info("VEK"), Record(0x1000, Data(4, 1)), Info("bacnet"),
                              Record(0x8000, Data(4, 9))}));
    }
    // Start goes through as a button press, so the dialog's enabling rule is not checked again.
    void Start() { dialog->OnCommand(IDC_START, true); }
    // The text of message `id` up to its "%s", to match messages whose argument varies.
    static std::string Prefix(int id) {
        // If the text has no "%s", find returns npos and substr keeps the whole text.
        const std::string text = BuiltInStrings().Text(id);
        return text.substr(0, text.find("%s"));
    }
    // Each command is recorded as its number, a colon and its argument, e.g. "16:00".
    std::vector<std::string> Commands() const { return library.Commands(); }
};

// Gives the test macros a googletest fixture that carries the bench's files, library fake, view
// and dialog.
class DownloadRunTest : public ::testing::Test, public RunBench {};

// Takes its argument by value and drops the final byte, so the record's stated length runs one
// byte past the end of the file.
std::vector<uint8_t> WithoutLastByte(std::vector<uint8_t> bytes) {
    bytes.pop_back();
    return bytes;
}

// The channel type from the library's settings is checked before the list: no file is queried or
// opened, and nothing reaches the controller. The profile still holds Count 2, so saving the list
// comes before this check.
TEST_F(DownloadRunTest, TarnChannelIsRefusedBeforeAnyFileIsLookedAt) {
    library.iniSetup.setChannelType(ChannelSetup::kTarn);
    files.Add("C:\\fw\\bad.blk", {1, 2, 3});
    List({"C:\\fw\\gone.blk", "C:\\fw\\bad.blk"});
    Start();
    EXPECT_EQ(dialog->ExitCode(), exit_code::kTarnChannel);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{Text(IDS_TARN_REFUSED)});
    EXPECT_EQ(view.messages[0].caption, "Kestrel");
    EXPECT_EQ(view.messages[0].icon, MessageIcon::None);
    EXPECT_TRUE(files.existsQueries.empty());
    EXPECT_TRUE(files.openAttempts.empty());
    EXPECT_FALSE(ControllerContacted());
    // Step 1 saved the list all the same.
    EXPECT_EQ(Entry("Files", "Count"), "2");
}

// Files are checked in list order and the check stops at the first missing one, so kBac is never
// asked about. openNow at 0 shows that kFw, opened during its check, was closed when the run
// stopped.
TEST_F(DownloadRunTest, EveryFileIsExaminedBeforeAnyContact) {
    List({kFw, "C:\\fw\\gone.blk", kBac});
    Start();
    EXPECT_EQ(dialog->ExitCode(), exit_code::kFileMissing);
    EXPECT_EQ(MessageTexts(),
              std::vector<std::string>{Text(IDS_FILE_NOT_FOUND, "C:\\fw\\gone.blk")});
    EXPECT_EQ(files.openAttempts, std::vector<std::string>{kFw});
    EXPECT_EQ(files.existsQueries, (std::vector<std::string>{kFw, "C:\\fw\\gone.blk"}));
    EXPECT_FALSE(ControllerContacted());
    EXPECT_EQ(files.openNow, 0);
}

// One unusable file: its bytes, whether another program holds it, and the exit code, message and
// icon expected for it.
struct BadFileCase {
    const char* name;
    std::vector<uint8_t> bytes;
    bool locked;
    int exitCode;
    int messageId;
    MessageIcon icon;
};

// The bad file comes second, after the valid kFw, so each row shows the check getting past a good
// file first. A held file gives the cannot-open message with an error icon; malformed bytes give
// the not-valid message with no icon.
TEST_F(DownloadRunTest, UnusableFileStopsTheRunBeforeAnyContact) {
    const BadFileCase cases[] = {
        {"record runs past the end", WithoutLastByte(Record(0x100, Data(10, 0))), false,
         exit_code::kInvalidFile, IDS_NOT_VALID_BLK, MessageIcon::None},
        {"short header",
         {1, 2, 3},
         false,
         exit_code::kInvalidFile,
         IDS_NOT_VALID_BLK,
         MessageIcon::None},
        {"empty file", {}, false, exit_code::kInvalidFile, IDS_NOT_VALID_BLK, MessageIcon::None},
        {"held by another program", Record(0x100, {1}), true, exit_code::kInvalidFile,
         IDS_CANNOT_OPEN, MessageIcon::Error},
    };
    for (const BadFileCase& c : cases) {
        library.calls.clear();
        view = DialogViewFake();
        const std::string bad = "C:\\fw\\bad.blk";
        // Add returns the in-memory entry, so its lock flag can be set on the same line.
        files.Add(bad, c.bytes).locked = c.locked;
        // The dialog is rebuilt for every row, so the previous row's exit code and open files
        // cannot carry into this one.
        dialog.reset();
        List({kFw, bad});
        Start();
        EXPECT_EQ(dialog->ExitCode(), c.exitCode) << c.name;
        ASSERT_EQ(view.messages.size(), 1u) << c.name;
        EXPECT_EQ(view.messages[0].text, Text(c.messageId, bad)) << c.name;
        EXPECT_EQ(view.messages[0].caption, "Kestrel") << c.name;
        EXPECT_EQ(view.messages[0].icon, c.icon) << c.name;
        EXPECT_FALSE(ControllerContacted()) << c.name;
    }
}

// A read that fails midway gets its own exit code, kFileUnreadable, which is distinct from the
// kInvalidFile given for malformed contents.
TEST_F(DownloadRunTest, FileThatCannotBeReadWholeStopsTheRunBeforeAnyContact) {
    // The record headers read, the information record's data does not (bytes 8 to 19).
    MemoryFileSystem::Entry& entry = files.files[kFw];
    entry.failReadsFromOpen = 1;
    entry.failReadsAtOffset = 8;
    entry.failReadsUntilOffset = 20;
    List({kFw, kBac});
    Start();
    EXPECT_EQ(dialog->ExitCode(), exit_code::kFileUnreadable);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{Text(IDS_CANNOT_READ, kFw)});
    EXPECT_EQ(view.messages[0].icon, MessageIcon::Error);
    EXPECT_FALSE(ControllerContacted());
}

// The press reaches the run and reports the empty list. In DialogTest the same Start from a menu
// is dropped by its rule.
TEST_F(DownloadRunTest, EmptyListIsReportedWithoutContact) {
    Make();
    dialog->OnCommand(IDC_START, true);  // a button press, not gated again
    EXPECT_EQ(dialog->ExitCode(), exit_code::kFileMissing);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{Text(IDS_NO_FILENAME)});
    EXPECT_FALSE(ControllerContacted());
}

// How many files are listed, the highlighted index, whether the run is unattended, and whether the
// question must appear.
struct QuestionCase {
    int files;
    int selection;
    bool noGui;
    bool asked;
};

// The question comes only in interactive mode with two files and one of them highlighted. In every
// row an earlier empty-list run leaves kFileMissing, so a No answer can be seen to leave that code
// untouched.
TEST_F(DownloadRunTest, SelectionQuestionOnlyForSeveralFilesWithOneHighlighted) {
    const QuestionCase cases[] = {
        {2, 0, false, true},
        {2, -1, false, false},
        {1, 0, false, false},
        {2, 1, true, false},
    };
    for (const QuestionCase& c : cases) {
        app = FirmwareDownloadApp();
        app.m_bNoGui = c.noGui;
        dialog.reset();
        // An earlier outcome: a run of the empty list.
        Make();
        Start();
        ASSERT_EQ(dialog->ExitCode(), exit_code::kFileMissing);
        library.calls.clear();
        view = DialogViewFake();
        List(c.files == 2 ? std::vector<std::string>{kFw, kBac} : std::vector<std::string>{kFw});
        view.selection = c.selection;
        // No is scripted for every row but used only where the question is asked; in the other
        // rows the run goes ahead and its success sets the code to 0.
        view.answers = {MessageAnswer::No};
        Start();
        const bool asked =
            !view.messages.empty() && view.messages[0].text == Text(IDS_SELECTION_QUESTION);
        EXPECT_EQ(asked, c.asked) << c.files << " files, selection " << c.selection;
        if (c.asked) {
            EXPECT_EQ(view.messages[0].caption, "");
            EXPECT_EQ(view.messages[0].buttons, MessageButtons::YesNo);
            EXPECT_EQ(view.messages[0].icon, MessageIcon::None);
            // No: nothing stored, nothing sent, the dialog stays.
            EXPECT_EQ(view.messages.size(), 1u);
            EXPECT_EQ(dialog->ExitCode(), exit_code::kFileMissing);
            EXPECT_FALSE(ControllerContacted());
            EXPECT_TRUE(view.endResults.empty());
            EXPECT_TRUE(files.openNow == 0);
        } else {
            EXPECT_EQ(dialog->ExitCode(), 0);
        }
    }
}

// connectEdit changes the port during connect, so the status text must differ from the one
// composed beforehand. The success message names kFw2, the last entry in the list, and the link
// must be closed afterwards.
TEST_F(DownloadRunTest, SuccessSendsEveryRecordAndNamesTheListsLastFile) {
    List({kFw, kBac, kFw2});
    dialog->ComposeStatus();
    const std::string before = dialog->m_strStatus;
    library.connectEdit = [](ChannelSetup& setup) { setup.setComPort(4); };
    Start();
    EXPECT_EQ(dialog->ExitCode(), 0);
    // The status shows the connection the library made.
    EXPECT_EQ(view.statusText, dialog->m_link.Describe() + "\r\nOptions: None");
    EXPECT_NE(view.statusText, before);
    ASSERT_FALSE(view.messages.empty());
    EXPECT_EQ(view.messages.back().text, "Download of\nC:\\fw\\second.blk\nSucceeded.");
    EXPECT_EQ(view.messages.back().caption, "Kestrel");
    EXPECT_EQ(view.messages.back().icon, MessageIcon::None);
    EXPECT_TRUE(view.endResults.empty());
    EXPECT_FALSE(dialog->m_link.IsOpen());

    // The Firmware group (main then second, by offset and then either order) and the
    // Flashcard group; each information record goes out at the marker address.
    const auto data = library.CallsNamed("VekFwDownloadData");
    std::vector<long long> addresses;
    std::vector<uint8_t> flashcardBytes;
    for (const auto& call : data) {
        addresses.push_back(call.args[0]);
        if (call.args[0] == 0x8000) {
            flashcardBytes = call.payload;
        }
    }
    // One marker-address call for each of the three files' information records, two chunks for kFw
    // and one for kFw2. The Flashcard data comes last even though kBac is listed second.
    EXPECT_EQ(std::count(addresses.begin(), addresses.end(), 0x00888888), 3);
    EXPECT_EQ(std::count(addresses.begin(), addresses.end(), 0x1000), 1);
    EXPECT_EQ(std::count(addresses.begin(), addresses.end(), 0x1000 + 672), 1);
    EXPECT_EQ(std::count(addresses.begin(), addresses.end(), 0x3000), 1);
    EXPECT_EQ(flashcardBytes, Data(10, 0x40));
    EXPECT_EQ(data.back().args[0], 0x8000);
}

// The option flags for one run, and the exact command sequence expected with them.
struct OverrideCase {
    const char* name;
    bool boot, fwFlashcard;
    std::vector<std::string> commands;
};

// kBac is listed before kFw, yet the firmware group goes first without overrides. Boot folds both
// files into one group with one start, one erase and one end; fwflashcard changes only the
// firmware group's kind.
TEST_F(DownloadRunTest, KindOverridesApplyAfterTheSort) {
    const OverrideCase cases[] = {
        {"none", false, false, {"16:00", "4:00", "18:0001", "16:02", "4:02", "18:0200"}},
        {"boot", true, false, {"16:01", "4:01", "18:0100"}},
        {"boot and fwflashcard", true, true, {"16:03", "4:03", "18:0300"}},
        // Firmware becomes FW-Flashcard but keeps its place ahead of the Flashcard group.
        {"fwflashcard", false, true, {"16:03", "4:03", "18:0301", "16:02", "4:02", "18:0200"}},
    };
    // The application, the recorded calls, the view and the dialog are all reset per row, so each
    // command list holds this row's run only.
    for (const OverrideCase& c : cases) {
        app = FirmwareDownloadApp();
        app.m_bBoot = c.boot;
        app.m_bFwFlashcard = c.fwFlashcard;
        library.calls.clear();
        view = DialogViewFake();
        dialog.reset();
        List({kBac, kFw});
        Start();
        EXPECT_EQ(Commands(), c.commands) << c.name;
        EXPECT_EQ(dialog->ExitCode(), 0) << c.name;
    }
}

// A single group of 700 and 5 bytes needs two chunks for the first file and one for the second,
// plus one information record each, and one close of the link.
TEST_F(DownloadRunTest, SegmentsOfOneKindShareOneStartAndOneEnd) {
    app.m_bBoot = true;
    List({kFw, kFw2});
    Start();
    EXPECT_EQ(Commands(), (std::vector<std::string>{"16:01", "4:01", "18:0100"}));
    // 700 bytes in two chunks, 5 bytes, and both information records.
    EXPECT_EQ(library.CallsNamed("VekFwDownloadData").size(), 5u);
    EXPECT_EQ(library.CallsNamed("VekComClose").size(), 1u);
}

// The answers the library gives to the start command (16) in turn, with the commands and exit code
// that must follow.
struct EndCase {
    const char* name;
    std::deque<int> startAnswers;
    std::vector<std::string> commands;
    int exitCode;
};

// The start answers are consumed in order, one per group. A 1 on the first start switches to the
// plain start and plain end. A 1 on a later start stops with kTargetNotSupported after that start
// is sent. In every row the link ends closed.
TEST_F(DownloadRunTest, EndCommandFollowsTheFirstStartsAnswer) {
    const EndCase cases[] = {
        {"kind start accepted",
         {0, 0},
         {"16:00", "4:00", "18:0001", "16:02", "4:02", "18:0200"},
         0},
        // The first start falls back to the plain start: no end between the groups, the
        // plain end after the last.
        {"first start answered 1", {1, 0}, {"16:00", "0:", "4:00", "16:02", "4:02", "2:02"}, 0},
        // A later Flashcard start answered 1 is not supported.
        {"later start answered 1",
         {0, 1},
         {"16:00", "4:00", "18:0001", "16:02"},
         exit_code::kTargetNotSupported},
    };
    for (const EndCase& c : cases) {
        app = FirmwareDownloadApp();
        library.calls.clear();
        library.commandResults.clear();
        library.commandResults[16] = c.startAnswers;
        view = DialogViewFake();
        dialog.reset();
        List({kTwo});
        Start();
        EXPECT_EQ(Commands(), c.commands) << c.name;
        EXPECT_EQ(dialog->ExitCode(), c.exitCode) << c.name;
        EXPECT_FALSE(dialog->m_link.IsOpen()) << c.name;
    }
}

// A refused end after the first group stops the run before the Flashcard group starts. The message
// begins with the end-failed text, and closing the link is the last library call.
TEST_F(DownloadRunTest, RefusedIntermediateEndStopsTheRunAndClosesTheLink) {
    library.commandResults[18] = {3};
    List({kFw, kBac});
    Start();
    EXPECT_EQ(Commands(), (std::vector<std::string>{"16:00", "4:00", "18:0001"}));
    EXPECT_EQ(dialog->ExitCode(), exit_code::kEndFailed);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text.rfind(Prefix(IDS_END_FAILED), 0), 0u);
    EXPECT_FALSE(dialog->m_link.IsOpen());
    EXPECT_EQ(library.Names().back(), "VekComClose");
}

// arrange may be empty; when set, it prepares the bench before the list is built.
struct Outcome {
    const char* name;
    std::function<void(RunBench&)> arrange;
    std::vector<std::string> list;
    int exitCode;
    int messageId;  // the last message shown interactively; 0 for none
};

// Every outcome a run can have, shared by the unattended and interactive tests below. Where a
// library error is passed on, its number becomes the exit code, e.g. 7 for a refused connect.
std::vector<Outcome> OutcomeCases() {
    const std::vector<std::string> both = {kFw, kBac};
    return {
        {"success", nullptr, both, 0, IDS_DOWNLOAD_SUCCEEDED},
        {"tarn", [](RunBench& t) { t.library.iniSetup.setChannelType(ChannelSetup::kTarn); }, both,
         exit_code::kTarnChannel, IDS_TARN_REFUSED},
        {"missing file",
         nullptr,
         {kFw, "C:\\fw\\gone.blk"},
         exit_code::kFileMissing,
         IDS_FILE_NOT_FOUND},
        {"held file", [](RunBench& t) { t.files.files[kBac].locked = true; }, both,
         exit_code::kInvalidFile, IDS_CANNOT_OPEN},
        {"connect refused", [](RunBench& t) { t.library.connectResults = {7}; }, both, 7,
         IDS_CANNOT_CONNECT},
        {"controller running",
         [](RunBench& t) {
             // A status read of 0 asks the operator, and Cancel stops the run as the controller
             // running.
             t.library.statusValues = {0};
             t.view.answers = {MessageAnswer::Cancel};
         },
         both, exit_code::kControllerRunning, IDS_VEK_RUNNING},
        {"start refused", [](RunBench& t) { t.library.commandResults[16] = {5}; }, both, 5,
         IDS_CANNOT_START},
        {"kind not supported",
         [](RunBench& t) {
             // The first group's start is accepted and the second answers 1, so the Flashcard kind
             // counts as not supported.
             t.library.commandResults[16] = {0, 1};
         },
         both, exit_code::kTargetNotSupported, IDS_KIND_NOT_SUPPORTED},
        {"erase abandoned", [](RunBench& t) { t.library.commandResults[4] = {28}; }, both, 28, 0},
        {"erase failed", [](RunBench& t) { t.library.commandResults[4] = {6}; }, both,
         exit_code::kEraseFailed, IDS_CANNOT_ERASE},
        {"chunk refused", [](RunBench& t) { t.library.dataResults = {9}; }, both, 9,
         IDS_DOWNLOAD_FAILURE},
        {"file unreadable during the transfer",
         [](RunBench& t) {
             // Seeks start failing only when the start command goes out, so the checks before
             // contact pass and the failure appears during the transfer.
             t.library.onCall = [&t](const VekLibraryFake::Call& call) {
                 if (call.name == "VekFwDownload" && call.args[0] == 16) {
                     t.files.faults.seeksFail = true;
                 }
             };
         },
         both, exit_code::kFileUnreadable, IDS_CANNOT_READ},
        {"file changed after it was checked",
         [](RunBench& t) {
             t.library.onCall = [&t](const VekLibraryFake::Call& call) {
                 if (call.name == "VekFwDownload" && call.args[0] == 16) {
                     // A byte of kFw is changed after its check, at the start command, and the run
                     // must report it as unreadable rather than send changed bytes.
                     t.files.files[kFw].bytes.back() ^= 0xFF;
                 }
             };
         },
         both, exit_code::kFileUnreadable, IDS_CANNOT_READ},
        {"cancel before the start",
         [](RunBench& t) {
             // The cancel limit is set by the status read, before any start command is sent.
             t.library.onCall = [&t](const VekLibraryFake::Call& call) {
                 if (call.name == "VekRdStatus") {
                     t.library.limit = CallLimit::kCancel;
                 }
             };
         },
         both, exit_code::kTransferCancelled, 0},
        {"intermediate end refused", [](RunBench& t) { t.library.commandResults[18] = {3}; }, both,
         exit_code::kEndFailed, IDS_END_FAILED},
        {"last end refused",
         [](RunBench& t) {
             // The first group's end is accepted and the second is refused, so the failure comes
             // at the very last end.
             t.library.commandResults[18] = {0, 3};
         },
         both, exit_code::kEndFailed, IDS_END_FAILED},
    };
}

// Unattended, each outcome ends the dialog exactly once, shows no message, and leaves no file and
// no link open.
TEST(DownloadRunOutcome, UnattendedRunEndsTheDialogOnEveryOutcomeWithoutAMessage) {
    for (const Outcome& c : OutcomeCases()) {
        RunBench t;
        t.app.m_bNoGui = true;
        if (c.arrange) {
            c.arrange(t);
        }
        t.List(c.list);
        t.dialog->OnCommand(IDC_START, true);
        EXPECT_EQ(t.dialog->ExitCode(), c.exitCode) << c.name;
        EXPECT_EQ(t.view.endResults.size(), 1u) << c.name;
        EXPECT_TRUE(t.view.messages.empty()) << c.name;
        EXPECT_EQ(t.files.openNow, 0) << c.name;
        EXPECT_FALSE(t.dialog->m_link.IsOpen()) << c.name;
    }
}

// Interactively the dialog stays open. The last message starts with the outcome's text up to its
// "%s", and the list and the Start button remain for another try.
TEST(DownloadRunOutcome, InteractiveRunReportsEveryOutcomeAndKeepsTheDialogOpen) {
    for (const Outcome& c : OutcomeCases()) {
        RunBench t;
        if (c.arrange) {
            c.arrange(t);
        }
        t.List(c.list);
        t.dialog->OnCommand(IDC_START, true);
        EXPECT_EQ(t.dialog->ExitCode(), c.exitCode) << c.name;
        EXPECT_TRUE(t.view.endResults.empty()) << c.name;
        if (c.messageId == 0) {
            EXPECT_TRUE(t.view.messages.empty()) << c.name;
        } else {
            ASSERT_FALSE(t.view.messages.empty()) << c.name;
            EXPECT_EQ(t.view.messages.back().text.rfind(RunBench::Prefix(c.messageId), 0), 0u)
                << c.name << ": " << t.view.messages.back().text;
        }
        // The list stays for another try.
        EXPECT_EQ(t.dialog->m_arrFilePaths, c.list) << c.name;
        EXPECT_TRUE(t.view.enabled[IDC_START]) << c.name;
        EXPECT_FALSE(t.dialog->m_link.IsOpen()) << c.name;
    }
}

// Every listed file is opened once, when it is checked, and held until the run ends: the
// transfer reads the file it checked, and the platform keeps writers out meanwhile.
TEST_F(DownloadRunTest, EveryListedFileIsHeldOpenFromItsCheckToTheRunsEnd) {
    // Each file allows one open, so kFw listed twice can only succeed if that one open is reused.
    // At the last end command both distinct files are still held; after the run none is.
    files.files[kFw].opensAllowed = 1;
    files.files[kBac].opensAllowed = 1;
    List({kFw, kBac, kFw});
    int openAtTheLastEnd = -1;
    library.onCall = [&](const VekLibraryFake::Call& call) {
        if (call.name == "VekFwDownload" && call.args[0] == 18) {
            openAtTheLastEnd = files.openNow;
        }
    };
    Start();
    EXPECT_EQ(dialog->ExitCode(), 0);
    EXPECT_EQ(files.files[kFw].opens, 1);
    EXPECT_EQ(files.files[kBac].opens, 1);
    EXPECT_EQ(openAtTheLastEnd, 2);
    EXPECT_EQ(files.openNow, 0);
}

// The bytes of a file that changes during the download are never ended as a success: the
// changed segment is aborted before its end command, whatever segment changed.
TEST_F(DownloadRunTest, AFileChangedDuringTheDownloadEndsWith111BeforeItsEndCommand) {
    struct Case {
        const char* name;
        const char* path;  // the file that changes once the first chunk went out
        std::vector<std::string> commands;
    };
    const Case cases[] = {
        {"the first group's file", kFw, {"16:00", "4:00", "255:"}},
        {"the second group's file", kBac, {"16:00", "4:00", "18:0001", "16:02", "4:02", "255:"}},
    };
    for (const Case& c : cases) {
        RunBench t;
        bool changed = false;
        // The low bit of the file's last byte flips at the first data chunk. For kBac that happens
        // while the first group is still sending, so the change shows only once its own group is
        // read, and the abort comes after the Flashcard erase.
        t.library.onCall = [&](const VekLibraryFake::Call& call) {
            if (call.name == "VekFwDownloadData" && !changed) {
                changed = true;
                t.files.files[c.path].bytes.back() ^= 0x01;
            }
        };
        t.List({kFw, kBac});
        t.dialog->OnCommand(IDC_START, true);
        EXPECT_EQ(t.dialog->ExitCode(), exit_code::kFileUnreadable) << c.name;
        EXPECT_EQ(t.Commands(), c.commands) << c.name;
        EXPECT_EQ(t.MessageTexts().back(), t.Text(IDS_CANNOT_READ, c.path)) << c.name;
        EXPECT_EQ(t.library.Names().back(), "VekComClose") << c.name;
    }
}

TEST_F(DownloadRunTest, OperatorCancelDuringTheTransferLeavesTheListForAnotherTry) {
    // The progress answers are used in turn, one per update; the comment marks where the cancel
    // request comes in.
    library.progressAnswers = {1, 1, 2};     // Cancel on a progress update of the transfer
    view.answers = {MessageAnswer::Cancel};  // and confirmed
    List({kFw, kBac});
    Start();
    EXPECT_EQ(dialog->ExitCode(), exit_code::kTransferCancelled);
    EXPECT_TRUE(view.endResults.empty());
    EXPECT_EQ(dialog->m_arrFilePaths, (std::vector<std::string>{kFw, kBac}));
    // The cancelled run ends with the command recorded as "255:", the last one sent.
    EXPECT_EQ(Commands().back(), "255:");

    // A second Start from the same list succeeds and the run's outcome replaces the code.
    library.calls.clear();
    // The same list and dialog are reused, and the successful run sets the exit code back to 0.
    Start();
    EXPECT_EQ(dialog->ExitCode(), 0);
}

}  // namespace
