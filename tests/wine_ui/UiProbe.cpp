// A small helper for the user-interface smoke test: finds Kestrel's windows by caption and
// reads or drives them from outside the program.
//
//   wait TITLE SECONDS       exit 0 once a top-level window TITLE exists, 1 at the deadline
//   gone TITLE SECONDS       exit 0 once no window TITLE exists, 1 at the deadline
//   text TITLE ID            print the text of control ID of window TITLE
//   post TITLE ID            post WM_COMMAND ID (no control) to window TITLE
//   click TITLE ID           click button ID of window TITLE (it takes the focus)
//   centre TITLE ID          print the screen position of the centre of control ID
//   iconic TITLE             exit 0 when window TITLE is minimised
//   rect TITLE               print the screen rectangle of window TITLE, frame and caption
//                            included, as "WIDTHxHEIGHT+LEFT+TOP" (an ImageMagick crop)
//   answer TEXT ID SECONDS   wait for a dialog box (a message box) showing TEXT somewhere in
//                            its texts and press its button ID (1 OK, 2 Cancel, 6 Yes, 7 No)
//   enabled TITLE ID SECONDS exit 0 once control ID of window TITLE is enabled
//   focus TITLE              print the id of the control of window TITLE that has the focus
//   enter TITLE              press Enter in window TITLE, on the control that has the focus
//   above TITLE OTHER        exit 0 when window TITLE is visible and above window OTHER in
//                            the z-order
//   cancel-progress TEXT SECONDS
//                            wait for a progress window whose heading contains TEXT and
//                            press its Cancel button
//
// A first argument "--desktop NAME" looks for the windows on that desktop (a Wine desktop
// started with "explorer /desktop=NAME") instead of the default one.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr DWORD kPollMilliseconds = 100;

HWND Find(const char* title) {
    return FindWindowA(nullptr, title);
}

bool WaitFor(const char* title, bool present, int seconds) {
    const DWORD deadline = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
    for (;;) {
        if ((Find(title) != nullptr) == present) {
            return true;
        }
        if (static_cast<LONG>(GetTickCount() - deadline) >= 0) {
            return false;
        }
        Sleep(kPollMilliseconds);
    }
}

HWND Control(const char* title, const char* id) {
    HWND window = Find(title);
    if (window == nullptr) {
        std::fprintf(stderr, "no window \"%s\"\n", title);
        return nullptr;
    }
    HWND control = GetDlgItem(window, std::atoi(id));
    if (control == nullptr) {
        std::fprintf(stderr, "window \"%s\" has no control %s\n", title, id);
    }
    return control;
}

// The texts of a window and its children, one string.
std::string WindowTexts(HWND window) {
    std::string texts;
    auto add = [](HWND w, LPARAM out) -> BOOL {
        char text[1024] = {};
        SendMessageA(w, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
        reinterpret_cast<std::string*>(out)->append(text).append("\n");
        return TRUE;
    };
    add(window, reinterpret_cast<LPARAM>(&texts));
    EnumChildWindows(window, add, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

struct Search {
    const char* className;
    std::string text;
    bool captionOnly;
    HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    if (!IsWindowVisible(window) || std::string(className) != search->className) {
        return TRUE;
    }
    std::string texts;
    if (search->captionOnly) {
        char caption[512] = {};
        GetWindowTextA(window, caption, sizeof caption);
        texts = caption;
    } else {
        texts = WindowTexts(window);
    }
    if (texts.find(search->text) != std::string::npos) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// Waits for a visible top-level window of `className` whose texts contain `text`.
HWND WaitForWindowWith(const char* className, const std::string& text, bool captionOnly,
                       int seconds) {
    const DWORD deadline = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
    for (;;) {
        Search search{className, text, captionOnly, nullptr};
        EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) {
            return search.found;
        }
        if (static_cast<LONG>(GetTickCount() - deadline) >= 0) {
            return nullptr;
        }
        Sleep(kPollMilliseconds);
    }
}

int Answer(const char* text, int button, int seconds) {
    HWND box = WaitForWindowWith("#32770", text, false, seconds);
    if (box == nullptr) {
        std::fprintf(stderr, "no dialog box showing \"%s\"\n", text);
        return 1;
    }
    return PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0) ? 0 : 1;
}

int CancelProgress(const char* heading, int seconds) {
    HWND progress = WaitForWindowWith("VekComProgress", heading, true, seconds);
    if (progress == nullptr) {
        std::fprintf(stderr, "no progress window \"%s\"\n", heading);
        return 1;
    }
    HWND cancel = FindWindowExA(progress, nullptr, "Button", "Cancel");
    if (cancel == nullptr) {
        std::fprintf(stderr, "the progress window has no Cancel button\n");
        return 1;
    }
    return PostMessageA(cancel, BM_CLICK, 0, 0) ? 0 : 1;
}

// The window that has the keyboard focus in the thread of `window`; null when none.
HWND FocusOf(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) {
        return nullptr;
    }
    return info.hwndFocus;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: kestrel_ui_probe "
                 "wait|gone|text|post|centre|iconic|rect|answer|enabled|cancel-progress|focus|"
                 "enter|click|above ...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--desktop") {
        // The desktop appears a moment after its explorer has started.
        HDESK desktop = nullptr;
        for (int attempt = 0; attempt < 300 && desktop == nullptr; ++attempt) {
            desktop = OpenDesktopA(argv[2], 0, FALSE, GENERIC_ALL);
            if (desktop == nullptr) {
                Sleep(kPollMilliseconds);
            }
        }
        if (desktop == nullptr || !SetThreadDesktop(desktop)) {
            std::fprintf(stderr, "cannot use desktop \"%s\"\n", argv[2]);
            return 1;
        }
        argc -= 2;
        argv += 2;
    }
    if (argc < 3) {
        return Usage();
    }
    const std::string command = argv[1];
    if (command == "answer" && argc == 5) {
        return Answer(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    }
    if (command == "enabled" && argc == 5) {
        const DWORD deadline = GetTickCount() + static_cast<DWORD>(std::atoi(argv[4])) * 1000;
        for (;;) {
            HWND window = Find(argv[2]);
            HWND control = window != nullptr ? GetDlgItem(window, std::atoi(argv[3])) : nullptr;
            if (control != nullptr && IsWindowEnabled(control)) {
                return 0;
            }
            if (static_cast<LONG>(GetTickCount() - deadline) >= 0) {
                std::fprintf(stderr, "control %s of \"%s\" stayed disabled\n", argv[3], argv[2]);
                return 1;
            }
            Sleep(kPollMilliseconds);
        }
    }
    if (command == "cancel-progress" && argc == 4) {
        return CancelProgress(argv[2], std::atoi(argv[3]));
    }
    const char* title = argv[2];
    if ((command == "wait" || command == "gone") && argc == 4) {
        return WaitFor(title, command == "wait", std::atoi(argv[3])) ? 0 : 1;
    }
    if (command == "iconic" && argc == 3) {
        HWND window = Find(title);
        return window != nullptr && IsIconic(window) ? 0 : 1;
    }
    if (command == "above" && argc == 4) {
        HWND window = Find(title);
        HWND other = Find(argv[3]);
        if (window == nullptr || other == nullptr || !IsWindowVisible(window)) {
            std::fprintf(stderr, "\"%s\" is not shown beside \"%s\"\n", title, argv[3]);
            return 1;
        }
        for (HWND below = GetWindow(window, GW_HWNDNEXT); below != nullptr;
             below = GetWindow(below, GW_HWNDNEXT)) {
            if (below == other) {
                return 0;
            }
        }
        std::fprintf(stderr, "\"%s\" is below \"%s\"\n", title, argv[3]);
        return 1;
    }
    if ((command == "focus" || command == "enter") && argc == 3) {
        HWND window = Find(title);
        HWND focus = window != nullptr ? FocusOf(window) : nullptr;
        if (focus == nullptr || GetParent(focus) != window) {
            std::fprintf(stderr, "no control of \"%s\" has the focus\n", title);
            return 1;
        }
        if (command == "focus") {
            std::printf("%d\n", GetDlgCtrlID(focus));
            return 0;
        }
        // Posted, as the keyboard would: the dialog's own message loop turns it into the
        // default button's command.
        PostMessageA(focus, WM_KEYDOWN, VK_RETURN, 1);
        PostMessageA(focus, WM_KEYUP, VK_RETURN, 0xC0000001);
        return 0;
    }
    if (command == "rect" && argc == 3) {
        HWND window = Find(title);
        RECT area;
        if (window == nullptr || !GetWindowRect(window, &area)) {
            std::fprintf(stderr, "no window \"%s\"\n", title);
            return 1;
        }
        std::printf("%ldx%ld+%ld+%ld\n", area.right - area.left, area.bottom - area.top, area.left,
                    area.top);
        return 0;
    }
    if (argc != 4) {
        return Usage();
    }
    if (command == "post") {
        HWND window = Find(title);
        if (window == nullptr) {
            std::fprintf(stderr, "no window \"%s\"\n", title);
            return 1;
        }
        return PostMessageA(window, WM_COMMAND, MAKEWPARAM(std::atoi(argv[3]), 0), 0) ? 0 : 1;
    }
    HWND control = Control(title, argv[3]);
    if (control == nullptr) {
        return 1;
    }
    if (command == "click") {
        return PostMessageA(control, BM_CLICK, 0, 0) ? 0 : 1;
    }
    if (command == "text") {
        // WM_GETTEXT rather than GetWindowText: only the message reaches the text of a
        // control of another process.
        const LRESULT length = SendMessageA(control, WM_GETTEXTLENGTH, 0, 0);
        std::vector<char> text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
        SendMessageA(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
        std::fwrite(text.data(), 1, std::string(text.data()).size(), stdout);
        std::fputc('\n', stdout);
        return 0;
    }
    if (command == "centre") {
        RECT area;
        GetWindowRect(control, &area);
        std::printf("%ld %ld\n", (area.left + area.right) / 2, (area.top + area.bottom) / 2);
        return 0;
    }
    return Usage();
}
