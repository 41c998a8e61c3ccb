// Where the keyboard focus lands after a command that disabled the focused button or ran a
// dialog: Start when the list has files, otherwise the list; never Exit, where the next
// Enter would end the program.
#include <functional>
#include <string>
#include <vector>

#include "tests/fakes/BlockFileBuilder.h"
#include "tests/ui/DialogFixture.h"

namespace {

// One row of the table: the paths listed before the dialog opens, the command to run, and the
// control that must hold focus after it.
struct FocusCase {
    const char* name;
    std::vector<std::string> listed;
    std::function<void(DialogBench&)> act;
    int focus;
};

TEST(FocusAfterCommands, EnterNeverLandsOnExit) {
    const std::vector<std::string> two = {"C:\\a.blk", "C:\\b.blk"};
    const FocusCase cases[] = {
        {"del with files left", two,
         [](DialogBench& t) {
             // Two files are listed and the first is deleted, so one remains and focus goes to
             // Start.
             t.view.selection = 0;
             t.dialog->OnCommand(IDC_DEL, true);
         },
         IDC_START},
        {"del of the last file",
         {"C:\\a.blk"},
         [](DialogBench& t) {
             // Deleting the only file empties the list, which leaves focus on the list itself.
             t.view.selection = 0;
             t.dialog->OnCommand(IDC_DEL, true);
         },
         IDC_FILE_LIST},
        {"edit done", two,
         [](DialogBench& t) {
             t.view.selection = 1;
             // The edit dialog returns one path here; the cancelled case below leaves this empty.
             t.view.selections = {"C:\\c.blk"};
             t.dialog->OnCommand(IDC_EDIT, true);
         },
         IDC_START},
        {"edit cancelled", two,
         [](DialogBench& t) {
             t.view.selection = 1;
             t.dialog->OnCommand(IDC_EDIT, true);
         },
         IDC_START},
        {"settings accepted", two, [](DialogBench& t) { t.dialog->OnCommand(ID_SETTINGS, false); },
         IDC_START},
        {"settings cancelled with an empty list",
         {},
         [](DialogBench& t) {
             // Zero makes the fake's connection dialog end as cancelled.
             t.library.connectionDialogResult = 0;
             t.dialog->OnCommand(ID_SETTINGS, false);
         },
         IDC_FILE_LIST},
        {"a run that failed",
         {"C:\\missing.blk"},
         [](DialogBench& t) { t.dialog->OnCommand(IDC_START, true); },
         IDC_START},
        {"a run that succeeded",
         {"C:\\a.blk"},
         [](DialogBench& t) { t.dialog->OnCommand(IDC_START, true); },
         IDC_START},
    };
    for (const FocusCase& c : cases) {
        DialogBench t;
        // All three files exist in the fake store whether they are listed or not; missing.blk is
        // never added, so that run fails.
        for (const char* name : {"C:\\a.blk", "C:\\b.blk", "C:\\c.blk"}) {
            t.files.Add(name, block_bytes::Record(0x100, {1, 2, 3}));
        }
        t.List(c.listed);
        t.dialog->OnInitDialog();
        // Drops the focus changes made while the dialog opened, so only those of the action are
        // checked.
        t.view.focused.clear();

        c.act(t);
        // If the action moved no focus, the test stops here, before back() reads an empty list.
        ASSERT_FALSE(t.view.focused.empty()) << c.name;
        EXPECT_EQ(t.view.focused.back(), c.focus) << c.name;
        // Every focus change counts, not only the last: Exit must never hold focus, even briefly.
        for (const int id : t.view.focused) {
            EXPECT_NE(id, ID_APP_EXIT) << c.name;
        }
    }
}

}  // namespace
