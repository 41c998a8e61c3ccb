// The Win32 dialog layer: the link control's colouring and clicks, the file list's keys,
// where the open-file dialog starts, and where the help pages are found.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/FirmwareDownloadApp.h"
#include "resources/resource_ids.h"
#include "platform/win32/UniqueHandle.h"
#include "win32/dialog/FileListBox.h"
#include "win32/dialog/FileSelection.h"
#include "win32/dialog/HelpViewer.h"
#include "win32/dialog/StaticLink.h"

namespace {

// A hidden top-level window that parents the controls under test and collects what is
// posted to it.
class ParentWindow {
public:
    // The class uses DefWindowProcA, so commands posted to the window stay in the queue until
    // TakeCommands removes them.
    ParentWindow() {
        static const char kClass[] = "KestrelDialogLayerTestParent";
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = kClass;
        RegisterClassA(&windowClass);  // fails harmlessly when already registered
        // The window is never shown, but it still belongs to this thread, so messages posted to it
        // can be peeked here.
        m_window = CreateWindowExA(0, kClass, "parent", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                                   nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    }
    ~ParentWindow() { DestroyWindow(m_window); }

    HWND Handle() const { return m_window; }

    HWND AddStatic(const char* text, DWORD style) {
        // Every static gets control id 1000 and sits at 10,10 with size 200x20 in the parent's
        // client area.
        HWND control = CreateWindowExA(0, "STATIC", text, WS_CHILD | WS_VISIBLE | style, 10, 10,
                                       200, 20, m_window, reinterpret_cast<HMENU>(1000),
                                       GetModuleHandleA(nullptr), nullptr);
        // The default GUI font is set on purpose: the colour test compares the link's underlined
        // font against it.
        SendMessageA(control, WM_SETFONT,
                     reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        return control;
    }

    // The WM_COMMAND messages waiting for this window, as (id, lParam) pairs.
    std::vector<std::pair<int, LPARAM>> TakeCommands() {
        std::vector<std::pair<int, LPARAM>> commands;
        MSG msg;
        // The filter takes only WM_COMMAND messages for this window and removes them, so a second
        // call sees only commands posted after the first; sent messages never enter the queue and
        // so never show up here.
        while (PeekMessageA(&msg, m_window, WM_COMMAND, WM_COMMAND, PM_REMOVE)) {
            commands.emplace_back(LOWORD(msg.wParam), msg.lParam);
        }
        return commands;
    }

private:
    HWND m_window = nullptr;
};

// A memory device context for the colour requests.
class MemoryDc {
public:
    // A DC compatible with the screen, used only to receive the text colour, background mode and
    // font that OnCtlColor sets.
    MemoryDc() : m_dc(CreateCompatibleDC(nullptr)) {}
    ~MemoryDc() { DeleteDC(m_dc); }
    HDC Get() const { return m_dc; }

private:
    HDC m_dc;
};

// Describes the font currently selected into `dc`; after OnCtlColor that is the font the link
// selected.
LOGFONTA SelectedFont(HDC dc) {
    LOGFONTA description{};
    GetObjectA(GetCurrentObject(dc, OBJ_FONT), sizeof(description), &description);
    return description;
}

// Records what a link opens and answers with a scripted shell result.
struct OpenRecorder {
    // The default of 42 is above 32, so an unscripted open counts as a success.
    intptr_t answer = 42;
    std::vector<std::string> opened;
    // The lambda captures `this`, so the recorder has to outlive every click on the link it is
    // given to; in these tests both are locals of the same scope.
    CStaticLink::Opener Opener() {
        return [this](const LinkTarget& target) {
            opened.push_back(target.m_strLink);
            return answer;
        };
    }
};

struct StyleCase {
    const char* name;
    DWORD style;
    bool coloured;
};

class StaticLinkColourTest : public ::testing::TestWithParam<StyleCase> {};

TEST_P(StaticLinkColourTest, ColoursOnlyLeftCentreAndRightTextControls) {
    ParentWindow parent;
    HWND control = parent.AddStatic("http://kestrel.example", GetParam().style);
    CStaticLink link;
    ASSERT_TRUE(link.Attach(control));

    MemoryDc dc;
    // A distinct colour and OPAQUE mode are set first, so the uncoloured branch can show that
    // OnCtlColor left the DC untouched.
    const COLORREF before = RGB(1, 2, 3);
    SetTextColor(dc.Get(), before);
    SetBkMode(dc.Get(), OPAQUE);
    HBRUSH brush = link.OnCtlColor(dc.Get());

    if (GetParam().coloured) {
        // The null brush together with the TRANSPARENT mode lets the parent's background show
        // through behind the link text.
        EXPECT_EQ(brush, GetStockObject(NULL_BRUSH));
        EXPECT_EQ(GetTextColor(dc.Get()), CStaticLink::kUnvisitedColor);
        EXPECT_EQ(GetBkMode(dc.Get()), TRANSPARENT);
        ASSERT_NE(link.LinkFont(), nullptr);
        // An underlined copy of the control's own font.
        LOGFONTA original{};
        // This is the font AddStatic set on the control.
        GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof(original), &original);
        const LOGFONTA selected = SelectedFont(dc.Get());
        EXPECT_TRUE(selected.lfUnderline);
        EXPECT_EQ(selected.lfHeight, original.lfHeight);
        EXPECT_STREQ(selected.lfFaceName, original.lfFaceName);
        // Made once, at the first colouring.
        const HFONT first = link.LinkFont();
        // A second colouring has to reuse the same font handle instead of creating another one.
        link.OnCtlColor(dc.Get());
        EXPECT_EQ(link.LinkFont(), first);
    } else {
        EXPECT_EQ(brush, nullptr);
        EXPECT_EQ(GetTextColor(dc.Get()), before);
        EXPECT_EQ(GetBkMode(dc.Get()), OPAQUE);
        EXPECT_EQ(link.LinkFont(), nullptr);
    }
}

// SS_CENTER | SS_NOPREFIX is not coloured, so a text style that has any extra bit set counts as a
// non-text control.
INSTANTIATE_TEST_SUITE_P(
    Styles, StaticLinkColourTest,
    ::testing::Values(StyleCase{"Left", SS_LEFT, true}, StyleCase{"Center", SS_CENTER, true},
                      StyleCase{"Right", SS_RIGHT, true}, StyleCase{"Icon", SS_ICON, false},
                      StyleCase{"Simple", SS_SIMPLE, false},
                      StyleCase{"LeftNoWordWrap", SS_LEFTNOWORDWRAP, false},
                      StyleCase{"CenterNoPrefix", SS_CENTER | SS_NOPREFIX, false},
                      StyleCase{"EtchedFrame", SS_ETCHEDFRAME, false}),
    [](const ::testing::TestParamInfo<StyleCase>& info) { return info.param.name; });

TEST(StaticLinkTest, ReceivesTheMouseAPlainStaticLetsThrough) {
    ParentWindow parent;
    HWND control = parent.AddStatic("http://kestrel.example", SS_CENTER);
    // Before Attach the plain static answers the hit test with something other than HTCLIENT, so
    // clicks pass through it; after Attach it must answer HTCLIENT to receive them.
    EXPECT_NE(SendMessageA(control, WM_NCHITTEST, 0, MAKELPARAM(15, 15)), HTCLIENT);
    CStaticLink link;
    ASSERT_TRUE(link.Attach(control));
    EXPECT_EQ(SendMessageA(control, WM_NCHITTEST, 0, MAKELPARAM(15, 15)), HTCLIENT);
}

TEST(StaticLinkTest, SuccessfulOpenTurnsTheLinkVisitedAndAFailedOneKeepsItsColour) {
    struct Case {
        intptr_t shellResult;
        COLORREF colourAfter;
    };
    // The shell reports success with values above 32.
    const Case cases[] = {{33, CStaticLink::kVisitedColor},
                          {42, CStaticLink::kVisitedColor},
                          {32, CStaticLink::kUnvisitedColor},
                          {2, CStaticLink::kUnvisitedColor},
                          {0, CStaticLink::kUnvisitedColor}};
    // For example, a shell result of 33 turns the link to kVisitedColor, while 32 keeps
    // kUnvisitedColor.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shellResult);
        ParentWindow parent;
        HWND control = parent.AddStatic("http://kestrel.example", SS_CENTER);
        CStaticLink link;
        OpenRecorder recorder;
        recorder.answer = c.shellResult;
        link.SetOpener(recorder.Opener());
        ASSERT_TRUE(link.Attach(control));

        // The click is sent rather than posted, so the opener has already run when SendMessageA
        // returns.
        SendMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));

        ASSERT_EQ(recorder.opened.size(), 1u);
        EXPECT_EQ(recorder.opened[0], "http://kestrel.example");
        EXPECT_EQ(link.TextColor(), c.colourAfter);
        // The new colour is what the next painting uses.
        MemoryDc dc;
        // A fresh DC shows that the changed colour is the one the next painting uses.
        link.OnCtlColor(dc.Get());
        EXPECT_EQ(GetTextColor(dc.Get()), c.colourAfter);
    }
}

TEST(StaticLinkTest, TakesTheWindowTextOnceAndOpensNothingWhenThereIsNone) {
    ParentWindow parent;
    HWND control = parent.AddStatic("", SS_LEFT);
    CStaticLink link;
    OpenRecorder recorder;
    link.SetOpener(recorder.Opener());
    ASSERT_TRUE(link.Attach(control));

    // With empty window text there is no target, so the click opens nothing and the colour stays
    // unvisited.
    SendMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    EXPECT_TRUE(recorder.opened.empty());
    EXPECT_EQ(link.TextColor(), CStaticLink::kUnvisitedColor);

    SetWindowTextA(control, "http://first.example");
    SendMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    // The text taken at the first click that found some text is kept, so this new text is never
    // opened; both recorded opens are the first address.
    SetWindowTextA(control, "http://second.example");
    SendMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    EXPECT_EQ(recorder.opened,
              (std::vector<std::string>{"http://first.example", "http://first.example"}));
}

TEST(StaticLinkTest, AGivenTargetWinsOverTheWindowTextAndNonTextControlsStillOpen) {
    ParentWindow parent;
    // A no-prefix text control is not coloured, but it is still a link.
    HWND control = parent.AddStatic("Support", SS_CENTER | SS_NOPREFIX);
    // The target passed to the constructor is used instead of the window text "Support".
    CStaticLink link("http://kestrel.example/support");
    OpenRecorder recorder;
    link.SetOpener(recorder.Opener());
    ASSERT_TRUE(link.Attach(control));

    SendMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    EXPECT_EQ(recorder.opened, (std::vector<std::string>{"http://kestrel.example/support"}));
    EXPECT_EQ(link.TextColor(), CStaticLink::kVisitedColor);
}

TEST(StaticLinkTest, AnEmptyTargetOpensNothing) {
    // An empty target returns 0, which is not above 32, so it counts as a failed open.
    EXPECT_EQ(LinkTarget().Open(), 0);
}

TEST(StaticLinkTest, ReleasesTheWindowWhenItIsDestroyed) {
    ParentWindow parent;
    HWND control = parent.AddStatic("http://kestrel.example", SS_LEFT);
    CStaticLink link;
    ASSERT_TRUE(link.Attach(control));
    // A control that is already attached cannot be taken over by a second link.
    EXPECT_FALSE(CStaticLink().Attach(control)) << "a window is taken over only once";
    DestroyWindow(control);
    // Destroying the control clears the link's window, and from then on OnCtlColor returns null as
    // it does for an uncoloured control.
    EXPECT_EQ(link.Window(), nullptr);
    MemoryDc dc;
    EXPECT_EQ(link.OnCtlColor(dc.Get()), nullptr);
}

class FileListBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The list box has the id IDC_FILE_LIST and the hidden parent window, so the commands it
        // posts can be collected there.
        m_list = CreateWindowExA(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE | LBS_NOTIFY, 0, 0, 200,
                                 100, m_parent.Handle(), reinterpret_cast<HMENU>(IDC_FILE_LIST),
                                 GetModuleHandleA(nullptr), nullptr);
        for (const char* item : {"a.blk", "b.blk", "c.blk"}) {
            SendMessageA(m_list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        }
        // Selecting the first item gives the key tests a known start: one VK_DOWN moves the
        // selection to index 1.
        SendMessageA(m_list, LB_SETCURSEL, 0, 0);
        ASSERT_TRUE(m_keys.Attach(m_list));
        // Commands queued while setting up are discarded, so each test starts with an empty queue.
        m_parent.TakeCommands();
    }
    void Press(WPARAM key) { SendMessageA(m_list, WM_KEYDOWN, key, 1); }

    FirmwareDownloadApp m_app;
    ParentWindow m_parent;
    HWND m_list = nullptr;
    // Members are initialised in declaration order, so m_app exists before m_keys refers to it; on
    // destruction m_keys goes first, then the parent window together with its list, then m_app.
    FileListBox m_keys{m_app};
};

TEST_F(FileListBoxTest, InsertAsksForAddWithoutAControl) {
    Press(VK_INSERT);
    // An lParam of 0 marks the command as not coming from a control.
    EXPECT_EQ(m_parent.TakeCommands(), (std::vector<std::pair<int, LPARAM>>{{IDC_ADD, 0}}));
}

TEST_F(FileListBoxTest, DeleteAsksForDelOnlyWhileDelIsAllowed) {
    // The flag is read when the key is pressed, so changing it between presses changes the
    // outcome.
    m_app.m_bDelEnabled = false;
    Press(VK_DELETE);
    EXPECT_TRUE(m_parent.TakeCommands().empty());

    m_app.m_bDelEnabled = true;
    Press(VK_DELETE);
    EXPECT_EQ(m_parent.TakeCommands(), (std::vector<std::pair<int, LPARAM>>{{IDC_DEL, 0}}));
}

TEST_F(FileListBoxTest, OtherKeysPostNothingAndEveryKeyKeepsTheListsOwnHandling) {
    Press(VK_DOWN);
    EXPECT_EQ(SendMessageA(m_list, LB_GETCURSEL, 0, 0), 1);
    Press(VK_INSERT);
    Press(VK_END);
    EXPECT_EQ(SendMessageA(m_list, LB_GETCURSEL, 0, 0), 2);
    // Only the Insert press posted a command, while Down and End still moved the selection, so the
    // list's own key handling runs for every key.
    EXPECT_EQ(m_parent.TakeCommands().size(), 1u);
}

TEST(OpenDialogStartTest, FolderPatternsOpenTheFolderAndFileNamesAreFilledIn) {
    struct Case {
        const char* initial;
        const char* folder;
        const char* fileName;
    };
    // A path with `*` or `?` is a pattern: the folder is the part before the last separator,
    // keeping the backslash for a drive root as in "C:\\", and no file name is filled in; any
    // other path fills in the whole path and opens its folder, with "/" accepted as a separator.
    const Case cases[] = {
        {"C:\\Suite\\FW\\*.blk", "C:\\Suite\\FW", ""},
        {"C:\\*.blk", "C:\\", ""},
        {"C:\\FW\\line?.blk", "C:\\FW", ""},
        {"D:\\Data\\Line 4\\controller.blk", "D:\\Data\\Line 4",
         "D:\\Data\\Line 4\\controller.blk"},
        {"D:/Data/main.blk", "D:/Data", "D:/Data/main.blk"},
        {"main.blk", "", "main.blk"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initial);
        const OpenDialogStart start = OpenDialogStartFor(c.initial);
        EXPECT_EQ(start.folder, c.folder);
        EXPECT_EQ(start.fileName, c.fileName);
    }
    EXPECT_EQ(kBlockFileDialogFlags, 0x1801u);
}

TEST(HelpViewerTest, EachRequestHasItsPage) {
    EXPECT_EQ(HelpPageName(HelpRequest::Contents, 0), std::string(kHelpContentsPage));
    EXPECT_EQ(HelpPageName(HelpRequest::Context, HELP_CONTEXT_MAIN_DIALOG),
              std::string(kHelpMainDialogPage));
    // A context id that has no page of its own falls back to the contents page.
    EXPECT_EQ(HelpPageName(HelpRequest::Context, 0x20064), std::string(kHelpContentsPage));
    // A quit request maps to no page at all.
    EXPECT_FALSE(HelpPageName(HelpRequest::Quit, 0).has_value());
}

class HelpFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH];
        ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
        // The process id keeps the folder name distinct from those of other test processes running
        // at the same time.
        m_folder = std::string(temp) + "kestrel-help-test-" + std::to_string(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryA(m_folder.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryA((m_folder + "\\help").c_str(), nullptr));
    }
    void TearDown() override {
        for (const std::string& file : m_files) {
            DeleteFileA(file.c_str());
        }
        // The directories are removed only after the files made through Make are deleted, because
        // RemoveDirectoryA fails on a folder that still has files in it.
        RemoveDirectoryA((m_folder + "\\help").c_str());
        RemoveDirectoryA(m_folder.c_str());
    }
    std::string Make(const std::string& relative) {
        const std::string path = m_folder + "\\" + relative;
        // CREATE_ALWAYS leaves an empty file, and the handle is closed at the end of scope, so the
        // file exists when FindHelpPage looks for it.
        unique_hfile file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        EXPECT_TRUE(file);
        m_files.push_back(path);
        return path;
    }

    std::string m_folder;
    std::vector<std::string> m_files;
};

TEST_F(HelpFolderTest, FindsPagesInTheHelpFolderFirstThenBesideTheProgram) {
    EXPECT_FALSE(FindHelpPage(m_folder, kHelpContentsPage).has_value());

    const std::string beside = Make(kHelpContentsPage);
    EXPECT_EQ(FindHelpPage(m_folder, kHelpContentsPage), beside);
    // A trailing separator on the folder gives the same path, without a doubled backslash.
    EXPECT_EQ(FindHelpPage(m_folder + "\\", kHelpContentsPage), beside);

    const std::string inHelp = Make(std::string("help\\") + kHelpContentsPage);
    // Once the page exists in the help subfolder, that copy is found before the one beside the
    // program.
    EXPECT_EQ(FindHelpPage(m_folder, kHelpContentsPage), inHelp);

    // A folder of the page's name is no page.
    ASSERT_TRUE(CreateDirectoryA((m_folder + "\\" + kHelpMainDialogPage).c_str(), nullptr));
    EXPECT_FALSE(FindHelpPage(m_folder, kHelpMainDialogPage).has_value());
    RemoveDirectoryA((m_folder + "\\" + kHelpMainDialogPage).c_str());
}

}  // namespace
