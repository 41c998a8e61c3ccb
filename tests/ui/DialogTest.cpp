// The main dialog's logic: display forms, the options line, the file list and its profile
// storage, the commands with their enabling rules, initialisation and the guard that keeps
// commands away from a running download.
#include <climits>

#include "app/ExitCodes.h"
#include "app/PathDisplay.h"
#include "tests/fakes/BlockFileBuilder.h"
#include "tests/ui/DialogFixture.h"
#include "ui/StatusText.h"

namespace {

// One row of the shortening table: the full path, the display limit in characters and the exact
// text ShortenPath must return for that pair.
struct ShortenCase {
    const char* path;
    int maxLength;
    const char* expected;
};

TEST(ShortenPath, CutsTheDirectoryAndKeepsNameAndExtensionWhole) {
    const ShortenCase cases[] = {
        // Cut at a folder boundary, 35 characters.
        {"D:\\Data\\Projects\\Plant North\\Firmware\\Line 4\\controller.blk", 35,
         "D:...Firmware\\Line 4\\controller.blk"},
        // Cut inside a folder name, 55 characters.
        {"D:\\Data\\Projects\\Plant North\\Firmware\\Line 4\\controller.blk", 55,
         "D:...rojects\\Plant North\\Firmware\\Line 4\\controller.blk"},
        // Short enough: unchanged, also at exactly the limit.
        {"C:\\FW\\main.blk", 55, "C:\\FW\\main.blk"},
        {"C:\\FW\\main.blk", 14, "C:\\FW\\main.blk"},
        // The name alone is too long: the whole directory goes, the result is longer.
        {"C:\\Firmware\\a_very_long_firmware_file_name_for_line_4.blk", 30,
         "C:...\\a_very_long_firmware_file_name_for_line_4.blk"},
        // Nothing of the directory can stay (keep is exactly 0).
        {"C:\\ab\\name.blk", 13, "C:...\\name.blk"},
        // Forward slashes separate too; no backslash is added after a kept one.
        {"C:/abc/defgh/file.blk", 15, "C:...h/file.blk"},
        // No drive: a network path.
        {"\\\\server\\share\\dir\\x.blk", 20, "...r\\share\\dir\\x.blk"},
        // No directory at all.
        {"averyveryverylongname.blk", 10, "...\\averyveryverylongname.blk"},
        // Dots in folders do not make an extension.
        {"C:\\v1.2\\rel.3\\build\\fw", 15, "C:...3\\build\\fw"},
    };
    // The path and limit are streamed into the failure message, so a failing row can be told apart
    // from the others in the loop.
    for (const ShortenCase& c : cases) {
        EXPECT_EQ(ShortenPath(c.path, c.maxLength), c.expected) << c.path << " to " << c.maxLength;
    }
}

// The prefix "E:..." (5 characters) and the name "name.blk" (8) leave the rest of the limit for
// the directory's tail, its separator included. At 16 that is three characters, giving
// "E:...ht\name.blk"; every limit up to one below the path's own length must come out exactly that
// long.
TEST(ShortenPath, ResultHasExactlyTheLimitWheneverPartOfTheDirectoryStays) {
    const std::string path = "E:\\one\\two\\three\\four\\five\\six\\seven\\eight\\name.blk";
    for (int limit = 16; limit < static_cast<int>(path.size()); ++limit) {
        const std::string shortened = ShortenPath(path, limit);
        EXPECT_EQ(static_cast<int>(shortened.size()), limit) << shortened;
        EXPECT_EQ(shortened.substr(0, 5), "E:...");
        EXPECT_EQ(shortened.substr(shortened.size() - 9), "\\name.blk");
    }
}

// One combination of the four option flags, the command-file path shown when its flag is set, and
// the summary line expected for it.
struct SummaryCase {
    bool boot, fwFlashcard, multiFlashcard, commandFile;
    const char* commandFilePath;
    const char* expected;
};

// The expected texts are kept exactly as the summary builds them, including the two spaces before
// "multiflashcard" in every row and "None" only when no flag is set. The last row's path comes out
// as the 35-character form from ShortenPath's first row.
TEST(OptionsSummary, ListsTheActiveOptionsInTheirOrder) {
    const SummaryCase cases[] = {
        {false, false, false, false, "", "Options: None"},
        {false, false, true, false, "", "Options:  multiflashcard"},
        {true, false, true, false, "", "Options: boot,  multiflashcard"},
        {true, true, false, false, "", "Options: boot, fwflashcard"},
        {false, false, false, true, "C:\\lists\\line4.txt", "Options: file: C:\\lists\\line4.txt"},
        {true, true, true, true,
         "D:\\Data\\Projects\\Plant North\\Firmware\\Line 4\\controller.blk",
         "Options: boot, fwflashcard,  multiflashcard, file: D:...Firmware\\Line "
         "4\\controller.blk"},
    };
    // A fresh application object per row, so flags set by an earlier row cannot show up in a later
    // summary.
    for (const SummaryCase& c : cases) {
        FirmwareDownloadApp app;
        app.m_bBoot = c.boot;
        app.m_bFwFlashcard = c.fwFlashcard;
        app.m_bMultiFlashcard = c.multiFlashcard;
        app.m_bCommandFile = c.commandFile;
        app.m_strCommandFile = c.commandFilePath;
        EXPECT_EQ(OptionsSummary(app), c.expected);
    }
}

// The comparison folds case and nothing else: a forward slash, a "." segment or a trailing space
// each make two names for the same file compare unequal.
TEST(PathsEqualIgnoringCase, ComparesTextOnly) {
    EXPECT_TRUE(PathsEqualIgnoringCase("C:\\FW\\A.BLK", "c:\\fw\\a.blk"));
    EXPECT_FALSE(PathsEqualIgnoringCase("C:\\FW\\A.BLK", "C:/FW/A.BLK"));
    EXPECT_FALSE(PathsEqualIgnoringCase("C:\\FW\\A.BLK", "C:\\FW\\.\\A.BLK"));
    EXPECT_FALSE(PathsEqualIgnoringCase("C:\\FW\\A.BLK", "C:\\FW\\A.BLK "));
}

using DialogTest = DialogFixture;

// One enabling case: the mode, how many entries the list holds, the highlighted index (-1 for
// none), and the expected state of Add, Edit, Del and Start.
struct RuleCase {
    bool commandFile;
    int items;
    int selection;
    bool add, edit, del, start;
};

// The table reads as: Add only in interactive mode, Edit and Del only in interactive mode with a
// selection, Start whenever the list has entries in either mode. With a command file, two entries
// and index 1 selected, only Start comes on.
TEST_F(DialogTest, EnablingRulesFollowModeListAndSelection) {
    const RuleCase cases[] = {
        {false, 0, -1, true, false, false, false}, {false, 2, -1, true, false, false, true},
        {false, 2, 1, true, true, true, true},     {true, 0, -1, false, false, false, false},
        {true, 2, 1, false, false, false, true},
    };
    // The view is replaced by a fresh fake before Make, so enabled states, items and log lines
    // from the previous row cannot leak into this one.
    for (const RuleCase& c : cases) {
        DialogViewFake fresh;
        view = fresh;
        app.m_bCommandFile = c.commandFile;
        Make();
        // Entries go into the view's list and into m_arrFilePaths together, because the dialog
        // reads the two as parallel arrays indexed by the same position.
        for (int i = 0; i < c.items; ++i) {
            view.items.push_back("item" + std::to_string(i));
            dialog->m_arrFilePaths.push_back("C:\\item" + std::to_string(i));
        }
        view.selection = c.selection;
        // Clearing the log here leaves only UpdateControls' own calls to count below.
        view.log.clear();
        dialog->UpdateControls();
        EXPECT_EQ(view.enabled[IDC_ADD], c.add);
        EXPECT_EQ(view.enabled[IDC_EDIT], c.edit);
        EXPECT_EQ(view.enabled[IDC_DEL], c.del);
        EXPECT_EQ(view.enabled[IDC_START], c.start);
        // The application's Del flag must follow the Del control, row by row.
        EXPECT_EQ(app.m_bDelEnabled, c.del);
        // Add, Edit, Del, Start: in this order.
        ASSERT_EQ(view.log.size(), 4u);
        // The log names each control by its numeric id; the trailing space in each 19-character
        // prefix keeps an id from matching a longer one that starts with the same digits.
        EXPECT_EQ(view.log[0].substr(0, 19), "EnableControl 1002 ");
        EXPECT_EQ(view.log[1].substr(0, 19), "EnableControl 1004 ");
        EXPECT_EQ(view.log[2].substr(0, 19), "EnableControl 1003 ");
        EXPECT_EQ(view.log[3].substr(0, 19), "EnableControl 1006 ");
    }
}

// OnSelectionChange must first pull the view's data into the dialog, which is why m_strStatus
// takes the view's text, and then rerun the enabling rules so Del comes on for the new selection.
TEST_F(DialogTest, SelectionChangeReadsTheDataAndReappliesTheRules) {
    List({"C:\\a.blk", "C:\\b.blk"});
    dialog->UpdateControls();
    EXPECT_FALSE(view.enabled[IDC_DEL]);
    view.selection = 1;
    view.statusText = "as shown";
    dialog->OnSelectionChange();
    EXPECT_TRUE(view.enabled[IDC_DEL]);
    EXPECT_TRUE(app.m_bDelEnabled);
    EXPECT_EQ(dialog->m_strStatus, "as shown");
}

// With fromControl false the command comes from a key or a menu, not from a button the view would
// already have disabled. The dialog itself must then apply the same rule UpdateControls applies
// and drop the command.
TEST_F(DialogTest, CommandsWithoutAControlAreDroppedWhileTheirRuleSaysDisabled) {
    app.m_bCommandFile = true;
    Make();
    view.items = {"C:\\a.blk"};
    dialog->m_arrFilePaths = {"C:\\a.blk"};
    view.selection = 0;
    // Two scripted file selections are ready, so if Add or Edit were wrongly carried out a file
    // dialog would be answered. The empty list of initial names shows that no file dialog opened
    // at all.
    view.selections = {"C:\\new.blk", "C:\\new.blk"};

    dialog->OnCommand(IDC_ADD, false);  // Insert key in command-file mode
    dialog->OnCommand(IDC_EDIT, false);
    dialog->OnCommand(IDC_DEL, false);  // Delete key
    EXPECT_TRUE(view.selectionInitialNames.empty());
    EXPECT_EQ(dialog->m_arrFilePaths.size(), 1u);
    EXPECT_EQ(view.items.size(), 1u);

    // An empty interactive list: the File menu's Start does nothing.
    app.m_bCommandFile = false;
    view.items.clear();
    dialog->m_arrFilePaths.clear();
    view.selection = -1;
    // No controller contact, no message and no Count key in the profile show that not even the
    // run's first step, which saves the list, took place.
    dialog->OnCommand(IDC_START, false);
    EXPECT_FALSE(ControllerContacted());
    EXPECT_TRUE(view.messages.empty());
    EXPECT_FALSE(profile.Has("Files", "Count"));

    // The same Add from the Insert key once allowed.
    dialog->OnCommand(IDC_ADD, false);
    EXPECT_EQ(view.selectionInitialNames.size(), 1u);
}

// The new entry goes before the first entry whose text sorts after it. "C:\z.blk" at index 0
// already does, so "m" lands at index 0 and the path array gets the same index, even though the
// list as a whole stays unsorted.
TEST_F(DialogTest, AddInsertsByDisplayTextAndKeepsPathsParallel) {
    app.m_strLastPath = "D:\\Suite\\FW\\*.blk";
    // Loaded lists keep their stored order, so the list can be partly unsorted.
    List({"C:\\z.blk", "C:\\a.blk"});
    view.selections = {"C:\\m.blk"};
    dialog->OnCommand(IDC_ADD, true);

    EXPECT_EQ(view.selectionInitialNames, std::vector<std::string>{"D:\\Suite\\FW\\*.blk"});
    EXPECT_EQ(view.ItemsJoined(), "C:\\m.blk|C:\\z.blk|C:\\a.blk");
    EXPECT_EQ(dialog->m_arrFilePaths,
              (std::vector<std::string>{"C:\\m.blk", "C:\\z.blk", "C:\\a.blk"}));
    // A successful Add makes the chosen file the next starting point, both in memory and under
    // Param/LastPath in the profile.
    EXPECT_EQ(app.m_strLastPath, "C:\\m.blk");
    EXPECT_EQ(Entry("Param", "LastPath"), "C:\\m.blk");
    EXPECT_TRUE(view.enabled[IDC_START]);
}

// The list shows the path cut to the 55-character display limit, while the path array keeps the
// full name for the download.
TEST_F(DialogTest, AddShowsLongPathsShortenedButStoresThemWhole) {
    const std::string longPath =
        "D:\\Data\\Projects\\Plant North\\Firmware\\Line 4\\controller_main_unit.blk";
    Make();
    view.selections = {longPath};
    dialog->OnCommand(IDC_ADD, true);
    ASSERT_EQ(view.items.size(), 1u);
    EXPECT_EQ(view.items[0], ShortenPath(longPath, 55));
    EXPECT_EQ(view.items[0].size(), 55u);
    EXPECT_EQ(dialog->m_arrFilePaths, std::vector<std::string>{longPath});
}

// The duplicate check uses PathsEqualIgnoringCase, and the message quotes the newly chosen
// spelling, not the stored one. The list, the path array and LastPath all stay as they were.
TEST_F(DialogTest, AddReportsAFileAlreadyListedIgnoringCase) {
    List({"c:\\fw\\a.blk"});
    view.selections = {"C:\\FW\\A.BLK"};
    dialog->OnCommand(IDC_ADD, true);

    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, "File:\nC:\\FW\\A.BLK\nis already selected");
    EXPECT_EQ(view.messages[0].caption, "Kestrel");
    EXPECT_EQ(view.messages[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(view.messages[0].icon, MessageIcon::None);
    EXPECT_EQ(dialog->m_arrFilePaths, std::vector<std::string>{"c:\\fw\\a.blk"});
    EXPECT_EQ(view.items.size(), 1u);
    EXPECT_FALSE(profile.Has("Param", "LastPath"));
}

// Without a scripted selection the fake's file dialog returns as cancelled. Add still opened it
// with the last path and Edit with the selected entry's full path, but nothing else may change.
TEST_F(DialogTest, CancelledFileSelectionChangesNothing) {
    List({"C:\\a.blk"});
    view.selection = 0;
    app.m_strLastPath = "C:\\last.blk";
    dialog->OnCommand(IDC_ADD, true);  // no scripted selection: cancelled
    dialog->OnCommand(IDC_EDIT, true);
    EXPECT_EQ(view.selectionInitialNames, (std::vector<std::string>{"C:\\last.blk", "C:\\a.blk"}));
    EXPECT_EQ(dialog->m_arrFilePaths, std::vector<std::string>{"C:\\a.blk"});
    EXPECT_EQ(app.m_strLastPath, "C:\\last.blk");
    EXPECT_FALSE(profile.Has("Param", "LastPath"));
    EXPECT_TRUE(view.messages.empty());
}

// Edit takes out "b" and then inserts "z" by the same rule as Add; nothing sorts after "z", so it
// ends up last in both arrays.
TEST_F(DialogTest, EditReplacesTheSelectedEntryAtItsSortedPlace) {
    List({"C:\\b.blk", "C:\\c.blk", "C:\\d.blk"});
    view.selection = 0;
    view.selections = {"C:\\z.blk"};
    dialog->OnCommand(IDC_EDIT, true);

    EXPECT_EQ(view.selectionInitialNames, std::vector<std::string>{"C:\\b.blk"});
    EXPECT_EQ(view.ItemsJoined(), "C:\\c.blk|C:\\d.blk|C:\\z.blk");
    EXPECT_EQ(dialog->m_arrFilePaths,
              (std::vector<std::string>{"C:\\c.blk", "C:\\d.blk", "C:\\z.blk"}));
    EXPECT_EQ(Entry("Param", "LastPath"), "C:\\z.blk");
}

// The selected entry itself counts as a duplicate of a new name that differs only in case, so the
// edit is reported and both entries remain.
TEST_F(DialogTest, EditToTheSameFileIsReportedAndTheEntryStays) {
    List({"C:\\a.blk", "C:\\b.blk"});
    view.selection = 1;
    view.selections = {"c:\\B.blk"};
    dialog->OnCommand(IDC_EDIT, true);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"File:\nc:\\B.blk\nis already selected"});
    EXPECT_EQ(dialog->m_arrFilePaths, (std::vector<std::string>{"C:\\a.blk", "C:\\b.blk"}));
    EXPECT_EQ(view.items.size(), 2u);
}

// The removal must hit the same index in the view and in the path array, or the two would no
// longer line up.
TEST_F(DialogTest, DelRemovesTheSelectedEntryFromListAndPaths) {
    List({"C:\\a.blk", "C:\\b.blk", "C:\\c.blk"});
    view.selection = 1;
    dialog->OnCommand(IDC_DEL, true);
    EXPECT_EQ(view.ItemsJoined(), "C:\\a.blk|C:\\c.blk");
    EXPECT_EQ(dialog->m_arrFilePaths, (std::vector<std::string>{"C:\\a.blk", "C:\\c.blk"}));
    EXPECT_TRUE(view.messages.empty());
    // Nothing selected any more: Del and Edit are off again.
    EXPECT_FALSE(view.enabled[IDC_DEL]);
    EXPECT_FALSE(app.m_bDelEnabled);
}

// refuseInsertions makes the view reject the next insertion. The path array is only touched once
// the view has accepted, so a refused Add leaves both at one entry and does not record LastPath.
TEST_F(DialogTest, RefusedInsertionLeavesThePathArrayAlone) {
    List({"C:\\a.blk"});
    view.refuseInsertions = 1;
    view.selections = {"C:\\b.blk"};
    dialog->OnCommand(IDC_ADD, true);
    EXPECT_EQ(view.items.size(), 1u);
    EXPECT_EQ(dialog->m_arrFilePaths, std::vector<std::string>{"C:\\a.blk"});
    EXPECT_FALSE(profile.Has("Param", "LastPath"));

    // Edit removes the old entry first; a refused new one leaves both sides equal.
    view.selection = 0;
    view.refuseInsertions = 1;
    view.selections = {"C:\\c.blk"};
    dialog->OnCommand(IDC_EDIT, true);
    EXPECT_TRUE(view.items.empty());
    EXPECT_TRUE(dialog->m_arrFilePaths.empty());
}

// With room for only one item, loading must stop at the first refused insertion instead of adding
// paths the view does not show.
TEST_F(DialogTest, ProfileLoadStopsAtARefusedInsertion) {
    view.maxItems = 1;
    List({"C:\\a.blk", "C:\\b.blk", "C:\\c.blk"});
    EXPECT_EQ(view.items.size(), 1u);
    EXPECT_EQ(dialog->m_arrFilePaths, std::vector<std::string>{"C:\\a.blk"});
}

// The entries are written in list order, not sorted: "z" is File0 because the list holds it first.
TEST_F(DialogTest, SaveFileListWritesCountAndEntriesInListOrder) {
    List({"C:\\z.blk", "C:\\a.blk"});
    profile.entries.clear();
    dialog->SaveFileList();
    EXPECT_EQ(Entry("Files", "Count"), "2");
    EXPECT_EQ(Entry("Files", "File0"), "C:\\z.blk");
    EXPECT_EQ(Entry("Files", "File1"), "C:\\a.blk");
}

// After three deletions Count is 3, but File3 to File5 remain in the profile. Loading reads only
// Count entries, so the stale keys never come back.
TEST_F(DialogTest, SavingAShorterListLeavesOldKeysThatLoadingNeverReads) {
    List({"C:\\0.blk", "C:\\1.blk", "C:\\2.blk", "C:\\3.blk", "C:\\4.blk", "C:\\5.blk"});
    view.selection = 5;
    dialog->OnCommand(IDC_DEL, true);
    view.selection = 4;
    dialog->OnCommand(IDC_DEL, true);
    view.selection = 3;
    dialog->OnCommand(IDC_DEL, true);
    dialog->SaveFileList();
    EXPECT_EQ(Entry("Files", "Count"), "3");
    EXPECT_EQ(Entry("Files", "File5"), "C:\\5.blk");

    dialog->LoadFileList();
    EXPECT_EQ(dialog->m_arrFilePaths,
              (std::vector<std::string>{"C:\\0.blk", "C:\\1.blk", "C:\\2.blk"}));
}

// An empty list drops the whole Files section, including keys it never wrote such as File7, and
// then writes Count 0. Other sections, here Param, keep their keys.
TEST_F(DialogTest, SavingAnEmptyListDeletesTheSectionThenWritesCountZero) {
    List({"C:\\a.blk", "C:\\b.blk"});
    profile.WriteString("Files", "File7", "C:\\old.blk");
    profile.WriteString("Param", "LastPath", "C:\\a.blk");
    dialog->m_arrFilePaths.clear();
    view.items.clear();
    dialog->SaveFileList();
    EXPECT_EQ(Entry("Files", "Count"), "0");
    EXPECT_FALSE(profile.Has("Files", "File0"));
    EXPECT_FALSE(profile.Has("Files", "File7"));
    EXPECT_TRUE(profile.Has("Param", "LastPath"));
}

// The window's close box ends the dialog with cancel and writes nothing; the Exit command saves
// the list first and ends with OK.
TEST_F(DialogTest, ExitSavesAndEndsWithOkCloseEndsWithCancelWithoutSaving) {
    List({"C:\\a.blk"});
    profile.entries.clear();
    dialog->OnClose();
    EXPECT_EQ(view.endResults, std::vector<int>{kDialogCancel});
    EXPECT_TRUE(profile.entries.empty());

    dialog->OnCommand(ID_APP_EXIT, true);
    EXPECT_EQ(view.endResults, (std::vector<int>{kDialogCancel, kDialogOk}));
    EXPECT_EQ(Entry("Files", "File0"), "C:\\a.blk");
}

// In command-file mode the list comes from the text file, so leaving through Exit must not store
// that list in the profile.
TEST_F(DialogTest, CommandFileModeNeverWritesTheProfile) {
    app.m_bCommandFile = true;
    app.m_strCommandFile = "list.txt";
    files.AddText("list.txt", "a.blk\n");
    files.Add("a.blk", block_bytes::Record(0x100, {1, 2}));
    Init();
    profile.entries.clear();
    dialog->OnCommand(ID_APP_EXIT, true);
    EXPECT_TRUE(profile.entries.empty());
    EXPECT_EQ(view.endResults, std::vector<int>{kDialogOk});
}

// One pair of channel options, and whether loading the list must succeed with them.
struct ChannelOptionCase {
    const char* ini;
    const char* section;
    bool loads;
};

// Both options set, or neither, load the stored list. Exactly one of them makes LoadFileList
// return false with the exit code set, an empty path array and no message shown.
TEST_F(DialogTest, LoadFileListRefusesExactlyOneOfIniAndSection) {
    const ChannelOptionCase cases[] = {
        {"", "", true},
        {"C:\\plant.ini", "Line4", true},
        {"C:\\plant.ini", "", false},
        {"", "Line4", false},
    };
    profile.WriteInt("Files", "Count", 1);
    profile.WriteString("Files", "File0", "C:\\a.blk");
    for (const ChannelOptionCase& c : cases) {
        // The application and the view are rebuilt per row, so the previous row's options and exit
        // code cannot carry over.
        app = FirmwareDownloadApp();
        app.m_strChannelIni = c.ini;
        app.m_strChannelSection = c.section;
        view = DialogViewFake();
        Make();
        EXPECT_EQ(dialog->LoadFileList(), c.loads) << c.ini << "|" << c.section;
        EXPECT_EQ(dialog->ExitCode(), c.loads ? 0 : exit_code::kChannelOptionsIncomplete);
        EXPECT_EQ(dialog->m_arrFilePaths.size(), c.loads ? 1u : 0u);
        EXPECT_TRUE(view.messages.empty());
    }
}

// A Count of INT_MAX is capped at kMaxListEntries, and keys that were never written load as empty
// strings, here from File1 on. A negative Count loads nothing and clears both arrays.
TEST_F(DialogTest, DamagedProfileCountDoesNotKeepTheDialogLoading) {
    profile.WriteInt("Files", "Count", INT_MAX);
    profile.WriteString("Files", "File0", "C:\\a.blk");
    Make();
    EXPECT_TRUE(dialog->LoadFileList());
    EXPECT_EQ(static_cast<int>(dialog->m_arrFilePaths.size()), DownloadDialog::kMaxListEntries);
    EXPECT_EQ(dialog->m_arrFilePaths[0], "C:\\a.blk");
    EXPECT_EQ(dialog->m_arrFilePaths[1], "");

    profile.WriteInt("Files", "Count", -4);
    EXPECT_TRUE(dialog->LoadFileList());
    EXPECT_TRUE(dialog->m_arrFilePaths.empty());
    EXPECT_TRUE(view.items.empty());
}

// Initialisation runs in this order: the first data exchange, then the icon, the boot and
// flashcard menu checks, the list load (seen as ListClear), and the fonts last.
TEST_F(DialogTest, InitialisationRunsItsStepsInOrder) {
    app.m_bFwFlashcard = true;
    profile.WriteInt("Files", "Count", 1);
    profile.WriteString("Files", "File0", "C:\\a.blk");
    Init();

    const int icon = view.LogIndex("ApplyIcon");
    const int bootCheck = view.LogIndex("SetMenuCheck 32777 0");
    const int flashCheck = view.LogIndex("SetMenuCheck 32778 1");
    const int load = view.LogIndex("ListClear");
    const int fonts = view.LogIndex("ApplyFonts");
    ASSERT_GE(icon, 1);  // after the first data exchange
    EXPECT_LT(icon, bootCheck);
    EXPECT_LT(bootCheck, flashCheck);
    EXPECT_LT(flashCheck, load);
    EXPECT_LT(load, fonts);
    // The first data exchange already applies the enabling rules, so an EnableControl line comes
    // first in the log.
    EXPECT_EQ(view.log.front().substr(0, 13), "EnableControl");
    // The final exchange shows the composed status and enables Start for the loaded list.
    EXPECT_EQ(view.statusText, dialog->m_link.Describe() + "\r\nOptions: fwflashcard");
    EXPECT_TRUE(view.enabled[IDC_START]);
    EXPECT_FALSE(view.minimized);
    EXPECT_TRUE(view.posted.empty());
    EXPECT_TRUE(view.endResults.empty());
}

// Unattended, the window is minimised after the fonts are applied, and posting Start is the very
// last step, so the run begins only once initialisation is done.
TEST_F(DialogTest, UnattendedInitialisationShowsMinimisedAndPostsStart) {
    app.m_bNoGui = true;
    profile.WriteInt("Files", "Count", 1);
    profile.WriteString("Files", "File0", "C:\\a.blk");
    Init();
    EXPECT_TRUE(view.minimized);
    EXPECT_EQ(view.posted, std::vector<int>{IDC_START});
    EXPECT_EQ(view.log.back(), "PostCommand 1006");
    EXPECT_LT(view.LogIndex("ApplyFonts"), view.LogIndex("ShowMinimized"));
}

// Only one of the two channel options is set. Unattended, initialisation stops right after the
// failed load: the dialog ends with cancel, no Start is posted and the fonts are never applied.
TEST_F(DialogTest, FailedLoadEndsAnUnattendedDialogAtOnce) {
    app.m_bNoGui = true;
    app.m_strChannelIni = "C:\\plant.ini";
    Init();
    EXPECT_EQ(view.endResults, std::vector<int>{kDialogCancel});
    EXPECT_EQ(dialog->ExitCode(), exit_code::kChannelOptionsIncomplete);
    EXPECT_TRUE(view.posted.empty());
    EXPECT_EQ(view.LogIndex("ApplyFonts"), -1);

    // Interactively the dialog opens with what the list holds.
    app = FirmwareDownloadApp();
    app.m_strChannelIni = "C:\\plant.ini";
    view = DialogViewFake();
    Init();
    EXPECT_TRUE(view.endResults.empty());
    EXPECT_GE(view.LogIndex("ApplyFonts"), 0);
}

// A list file holding only a comment gives an empty list. Start is then disabled but still posted.
TEST_F(DialogTest, UnattendedStartWithAnEmptyListRunsAndReportsTheEmptyList) {
    app.m_bNoGui = true;
    app.m_bCommandFile = true;
    app.m_strCommandFile = "list.txt";
    files.AddText("list.txt", "; only a comment\r\n");
    Init();
    ASSERT_EQ(view.posted, std::vector<int>{IDC_START});
    EXPECT_FALSE(view.enabled[IDC_START]);

    // Unlike the interactive File-menu case in DialogTest, this posted Start is carried out even
    // though its rule says disabled. It ends the dialog with cancel and kFileMissing, and shows no
    // message.
    dialog->OnCommand(IDC_START, false);  // the posted Start arrives
    EXPECT_EQ(dialog->ExitCode(), exit_code::kFileMissing);
    EXPECT_EQ(view.endResults, std::vector<int>{kDialogCancel});
    EXPECT_TRUE(view.messages.empty());
    EXPECT_FALSE(ControllerContacted());
}

// Turning boot on asks first, with OK and Cancel, an exclamation icon and no caption. Cancel
// leaves the flag off and writes no menu check. Turning it off asks nothing, so the message count
// stays at two.
TEST_F(DialogTest, BootOptionWarnsBeforeTurningOnOnly) {
    Make();
    view.answers = {MessageAnswer::Cancel};
    dialog->OnCommand(ID_OPTION_BOOT, false);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, Text(IDS_BOOT_WARNING));
    EXPECT_EQ(view.messages[0].caption, "");
    EXPECT_EQ(view.messages[0].buttons, MessageButtons::OkCancel);
    EXPECT_EQ(view.messages[0].icon, MessageIcon::Exclamation);
    EXPECT_FALSE(app.m_bBoot);
    EXPECT_EQ(view.menuChecks.count(ID_OPTION_BOOT), 0u);

    view.answers = {MessageAnswer::Ok};
    dialog->OnCommand(ID_OPTION_BOOT, false);
    EXPECT_TRUE(app.m_bBoot);
    EXPECT_TRUE(view.menuChecks[ID_OPTION_BOOT]);

    dialog->OnCommand(ID_OPTION_BOOT, false);
    EXPECT_EQ(view.messages.size(), 2u);
    EXPECT_FALSE(app.m_bBoot);
    EXPECT_FALSE(view.menuChecks[ID_OPTION_BOOT]);
    // The status line is not composed again by this command.
    EXPECT_EQ(view.statusText, "");
}

// The flashcard option flips with no question, and each flip composes the status line again from
// the link and the new options.
TEST_F(DialogTest, FlashcardOptionTogglesAndRefreshesTheStatus) {
    Init();
    dialog->OnCommand(ID_OPTION_FWFLASHCARD, false);
    EXPECT_TRUE(app.m_bFwFlashcard);
    EXPECT_TRUE(view.menuChecks[ID_OPTION_FWFLASHCARD]);
    EXPECT_EQ(view.statusText, dialog->m_link.Describe() + "\r\nOptions: fwflashcard");
    dialog->OnCommand(ID_OPTION_FWFLASHCARD, false);
    EXPECT_FALSE(view.menuChecks[ID_OPTION_FWFLASHCARD]);
    EXPECT_EQ(view.statusText, dialog->m_link.Describe() + "\r\nOptions: None");
    EXPECT_TRUE(view.messages.empty());
}

// The settings dialog changes the port, and the recomposed status line must show the link's
// description after that edit.
TEST_F(DialogTest, SettingsRunsTheLibraryDialogAndRefreshesTheStatus) {
    Init();
    library.connectionDialogEdit = [](ChannelSetup& setup) { setup.setComPort(7); };
    dialog->OnCommand(ID_SETTINGS, false);
    EXPECT_EQ(library.CallsNamed("VekConnectionDialog").size(), 1u);
    EXPECT_EQ(view.statusText, dialog->m_link.Describe() + "\r\nOptions: None");
}

// The help requests reach the view in call order, and OnDestroy sends the help quit request.
TEST_F(DialogTest, HelpAboutAndDestroyReachTheView) {
    Make();
    dialog->OnCommand(ID_HELP_FINDER, false);
    dialog->OnCommand(ID_HELP, true);
    dialog->OnCommand(ID_APP_ABOUT, false);
    dialog->OnDestroy();
    ASSERT_EQ(view.help.size(), 3u);
    EXPECT_EQ(view.help[0], std::make_pair(HelpRequest::Contents, 0ul));
    EXPECT_EQ(view.help[1], std::make_pair(HelpRequest::Context, 0x20066ul));
    EXPECT_EQ(view.help[2], std::make_pair(HelpRequest::Quit, 0ul));
    EXPECT_EQ(view.aboutBoxes, 1);
}

// The second file is highlighted, so Start asks the selection question, and Yes lets the run go
// on. The two scripted selections would catch any Add or Edit that slipped through during the run.
TEST_F(DialogTest, CommandsDuringARunAreRefusedAndTheButtonsComeBackAfterIt) {
    files.Add("C:\\a.blk",
              block_bytes::Join({block_bytes::Info("VEK"),
                                 block_bytes::Record(0x1000, block_bytes::Data(40, 1))}));
    files.Add("C:\\b.blk", block_bytes::Record(0x2000, {9}));
    List({"C:\\a.blk", "C:\\b.blk"});
    view.selection = 1;
    dialog->UpdateControls();
    view.answers = {MessageAnswer::Yes};  // the selection question
    view.selections = {"C:\\new.blk", "C:\\new.blk"};

    // onPump runs whenever the run drains pending messages; the counter lets only the first drain
    // replay commands, so the replay cannot nest inside itself.
    int drains = 0;
    std::map<int, bool> enabledDuringRun;
    view.onPump = [&]() {
        if (drains++ > 0) {
            return;
        }
        // A drain during the transfer delivers whatever the operator did meanwhile.
        enabledDuringRun = view.enabled;
        dialog->OnSelectionChange();
        // Every command is tried both as a button and as a key or menu command, and OnClose is
        // tried as well. The checks after the run show that none of them opened a dialog, changed
        // the list or options, or ended the dialog.
        for (bool fromControl : {true, false}) {
            for (int id : {IDC_START, IDC_ADD, IDC_DEL, IDC_EDIT, ID_SETTINGS, ID_OPTION_BOOT,
                           ID_OPTION_FWFLASHCARD, ID_APP_EXIT}) {
                dialog->OnCommand(id, fromControl);
            }
        }
        dialog->OnClose();
        EXPECT_TRUE(dialog->IsDownloadRunning());
        EXPECT_FALSE(view.enabled[IDC_START]);
        EXPECT_FALSE(app.m_bDelEnabled);
    };
    dialog->OnCommand(IDC_START, true);

    EXPECT_GT(drains, 0);
    // enabledDuringRun was captured inside the run, so each button must have been off then and
    // back on now.
    for (int id : {IDC_ADD, IDC_EDIT, IDC_DEL, IDC_START}) {
        EXPECT_FALSE(enabledDuringRun[id]) << id;
        EXPECT_TRUE(view.enabled[id]) << id;
    }
    EXPECT_FALSE(dialog->IsDownloadRunning());
    EXPECT_EQ(library.CallsNamed("VekConnectChannel").size(), 1u);
    EXPECT_TRUE(view.endResults.empty());
    EXPECT_TRUE(view.selectionInitialNames.empty());
    EXPECT_EQ(dialog->m_arrFilePaths, (std::vector<std::string>{"C:\\a.blk", "C:\\b.blk"}));
    EXPECT_FALSE(app.m_bBoot);
    EXPECT_FALSE(app.m_bFwFlashcard);
    EXPECT_TRUE(library.CallsNamed("VekConnectionDialog").empty());
    EXPECT_EQ(dialog->ExitCode(), 0);
    // The success message names "C:\b.blk", the last entry in the list.
    EXPECT_EQ(view.messages.back().text, Text(IDS_DOWNLOAD_SUCCEEDED, "C:\\b.blk"));

    // After the run the same commands work again.
    dialog->OnCommand(ID_OPTION_FWFLASHCARD, false);
    EXPECT_TRUE(app.m_bFwFlashcard);
}

}  // namespace
