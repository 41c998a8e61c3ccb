"""The include check on small trees: each forbidden crossing is reported at its file and line,
allowed includes are not, and a circle is found whatever its length."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "scripts"))
import check_includes  # noqa: E402

# Files every tree starts with, one header per folder that the cases include.
BASE = {
    "firmware/FirmwareFile.h": "#pragma once\n",
    "firmware/FileAccess.h": "#pragma once\n",
    "app/FirmwareDownloadApp.h": "#pragma once\n",
    "app/TextCompare.h": "#pragma once\n",
    "link/ControllerLink.h": "#pragma once\n",
    "vekcommon/VekLibrary.h": "#pragma once\n",
    "startup/Startup.h": "#pragma once\n",
    "win32/MainDialog.h": "#pragma once\n",
    "ui/DownloadDialog.h": "#pragma once\n",
    "session/DownloadSession.h": "#pragma once\n",
    "vekcom/IniFile.h": "#pragma once\n",
    "vekcommon/ErrorCodes.h": "#pragma once\n",
    "vekcommon/Crc32.h": "#pragma once\n",
    "vekcommon/Clock.h": "#pragma once\n",
    "vekcommon/UniqueResource.h": "#pragma once\n",
    "vekcommon/win32/UniqueKernelHandle.h": "#pragma once\n",
    "emulator/VekEmulator.h": "#pragma once\n",
    "emulator/FlashImage.h": "#pragma once\n",
    "tests/fakes/Fake.h": "#pragma once\n",
}


def check_tree(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in {**BASE, **files}.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        return check_includes.check(root)


def including(target, line=2):
    return "// a comment first\n" * (line - 1) + f'#include "{target}"\n'


class CrossingTest(unittest.TestCase):
    # (file, included header, reported?)
    CASES = [
        ("firmware/SegmentList.cpp", "link/ControllerLink.h", True),
        ("firmware/SegmentList.cpp", "app/FirmwareDownloadApp.h", True),
        ("firmware/SegmentList.cpp", "firmware/FirmwareFile.h", False),
        # Of the bottom floor the firmware reader sees the CRC-32 alone.
        ("firmware/FirmwareFile.cpp", "vekcommon/Crc32.h", False),
        ("firmware/FirmwareFile.cpp", "vekcommon/ErrorCodes.h", True),
        ("firmware/FirmwareFile.cpp", "vekcommon/VekLibrary.h", True),
        ("link/VerifyFlash.cpp", "vekcommon/Crc32.h", False),
        ("link/VerifyFlash.cpp", "ui/DownloadDialog.h", True),
        ("link/VerifyFlash.cpp", "firmware/FirmwareFile.h", False),
        ("link/VerifyFlash.cpp", "app/FirmwareDownloadApp.h", False),
        ("app/StringTable.cpp", "vekcommon/VekLibrary.h", True),
        ("app/StringTable.cpp", "ui/DownloadDialog.h", True),
        ("startup/Startup.cpp", "vekcommon/VekLibrary.h", False),
        ("startup/Startup.cpp", "ui/DownloadDialog.h", False),
        ("app/FirmwareDownloadApp.cpp", "startup/Startup.h", True),
        ("ui/FileListProfile.cpp", "startup/Startup.h", True),
        ("link/ControllerLink.cpp", "vekcommon/VekLibrary.h", False),
        ("link/ControllerLink.cpp", "vekcommon/ErrorCodes.h", True),
        ("link/ControllerLink.cpp", "vekcommon/Clock.h", False),
        ("ui/FileListProfile.cpp", "vekcommon/Clock.h", False),
        ("firmware/SegmentList.cpp", "vekcommon/Clock.h", True),
        ("app/StringTable.cpp", "vekcommon/Clock.h", True),
        ("link/ControllerLink.cpp", "vekcommon/UniqueResource.h", True),
        ("platform/win32/UniqueHandle.h", "vekcommon/UniqueResource.h", False),
        ("platform/win32/UniqueHandle.h", "vekcommon/win32/UniqueKernelHandle.h", False),
        ("platform/win32/UniqueHandle.h", "vekcommon/ErrorCodes.h", True),
        ("ui/FileListProfile.cpp", "link/ControllerLink.h", False),
        ("platform/posix/PosixFileSystem.cpp", "firmware/FileAccess.h", False),
        ("platform/posix/PosixFileSystem.cpp", "firmware/FirmwareFile.h", True),
        ("platform/win32/Win32FileSystem.cpp", "platform/win32/UniqueHandle.h", False),
        ("platform/win32/Win32FileSystem.cpp", "win32/MainDialog.h", True),
        ("emulator/VekEmulator.cpp", "vekcom/IniFile.h", True),
        ("emulator/VekEmulator.cpp", "vekcommon/ErrorCodes.h", False),
        ("emulator/VekEmulator.cpp", "vekcommon/VekLibrary.h", False),
        ("emulator/VekEmulator.cpp", "link/ControllerLink.h", True),
        ("vekcom/VekComLib.cpp", "emulator/VekEmulator.h", False),
        ("vekcom/VekComLib.cpp", "emulator/FlashImage.h", True),
        ("vekcom/VekComLib.cpp", "link/ControllerLink.h", True),
        ("vekcommon/UdpProtocol.cpp", "vekcom/IniFile.h", True),
        ("win32/MainDialog.cpp", "ui/DownloadDialog.h", False),
        ("win32/MainDialog.cpp", "tests/fakes/Fake.h", True),
        ("tests/ui/DialogTest.cpp", "tests/fakes/Fake.h", False),
        # The session sits between the dialog and the link; kestrel uses it, never the dialog.
        ("cli/KestrelRun.cpp", "ui/DownloadDialog.h", True),
        ("cli/KestrelRun.cpp", "session/DownloadSession.h", False),
        ("cli/KestrelRun.cpp", "link/ControllerLink.h", False),
        ("cli/KestrelRun.cpp", "startup/Startup.h", True),
        ("cli/main.cpp", "win32/MainDialog.h", True),
        ("session/DownloadSession.cpp", "ui/DownloadDialog.h", True),
        ("session/DownloadSession.cpp", "startup/Startup.h", True),
        ("session/DownloadSession.cpp", "link/ControllerLink.h", False),
        ("session/DownloadSession.cpp", "vekcommon/ErrorCodes.h", True),
        ("link/ControllerLink.cpp", "session/DownloadSession.h", True),
        ("ui/DownloadDialog.cpp", "session/DownloadSession.h", False),
        ("startup/Startup.cpp", "session/DownloadSession.h", False),
    ]

    def test_each_crossing_is_reported_at_its_line_and_allowed_ones_are_not(self):
        for path, target, reported in self.CASES:
            with self.subTest(path=path, target=target):
                problems = check_tree({path: including(target, line=3)})
                if reported:
                    self.assertEqual(len(problems), 1, problems)
                    self.assertTrue(problems[0].startswith(f"{path}:3: "), problems)
                    self.assertIn(target, problems[0])
                else:
                    self.assertEqual(problems, [])

    def test_a_windows_header_in_the_core_is_reported(self):
        problems = check_tree({"link/Clock.cpp": "#include <cstdint>\n#include <Windows.h>\n",
                               "platform/posix/Clock.cpp": "#include <windows.h>\n",
                               "platform/win32/Clock.cpp": "#include <windows.h>\n",
                               "win32/WinMain.cpp": "#include <windows.h>\n"})
        self.assertEqual(sorted(p.split(": ")[0] for p in problems),
                         ["link/Clock.cpp:2", "platform/posix/Clock.cpp:1"], problems)


    def test_a_windows_header_in_the_session_is_reported(self):
        problems = check_tree({"session/DownloadSession.cpp": "#include <windows.h>\n"})
        self.assertEqual([p.split(": ")[0] for p in problems], ["session/DownloadSession.cpp:1"])

    def test_the_command_line_front_end_names_no_dialog_control(self):
        problems = check_tree({
            "cli/KestrelRun.cpp": "void Run() {\n    dialog.OnCommand(IDC_START, true);\n}\n",
            "ui/DownloadDialog.cpp": "void Start() { OnCommand(IDC_START, true); }\n",
            "cli/main.cpp": "// IDS_ texts are no dialog controls\nint x = IDS_CANNOT_OPEN_LOG;\n",
        })
        self.assertEqual(len(problems), 1, problems)
        self.assertTrue(problems[0].startswith("cli/KestrelRun.cpp:2: "), problems)
        self.assertIn("IDC_START", problems[0])


class CircleTest(unittest.TestCase):
    def test_a_header_and_source_pair_that_include_each_other_through_a_chain(self):
        problems = check_tree({
            "ui/FileListProfile.h": "#pragma once\n",
            "ui/FileListProfile.cpp": including("ui/DownloadDialog.h"),
            "ui/DownloadDialog.cpp": including("ui/Status.h"),
            "ui/Status.h": "#pragma once\n",
            "ui/Status.cpp": including("ui/FileListProfile.h", line=4),
        })
        circle = [p for p in problems if "circle" in p]
        self.assertEqual(len(circle), 3, problems)
        self.assertIn("ui/Status.cpp:4: includes ui/FileListProfile in the circle", "\n".join(circle))

    def test_includes_in_one_direction_make_no_circle(self):
        problems = check_tree({
            "ui/FileListProfile.cpp": including("ui/DownloadDialog.h"),
            "ui/DownloadDialog.cpp": including("link/ControllerLink.h"),
            "link/ControllerLink.cpp": including("link/ControllerLink.h"),
        })
        self.assertEqual(problems, [])


class TreeTest(unittest.TestCase):
    def test_the_tree_itself_follows_the_rules(self):
        root = os.path.join(os.path.dirname(__file__), "..", "..")
        self.assertEqual(check_includes.check(os.path.abspath(root)), [])


if __name__ == "__main__":
    unittest.main()
