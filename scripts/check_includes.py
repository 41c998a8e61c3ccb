#!/usr/bin/env python3
"""Checks the rule of dependencies on the tree's #include lines.

Every quoted include of a tree folder must be one its folder may use (the table below), the
core folders include no Windows header, and no two units (a header and its source, named
alike) include each other through any chain. Each problem is printed as FILE:LINE: text;
the exit code is 1 when there is one, else 0.
"""
import argparse
import os
import re
import sys

# The library contract: the part of the bottom floor (vekcommon/) that the core sees.
LIBRARY_INTERFACE = ("vekcommon/VekLibrary.h", "vekcommon/ChannelSetup.h")
# The one CRC-32, on the bottom floor, which the firmware reader and the core above it use.
CHECKSUM = ("vekcommon/Crc32.h",)
# What the core sees of the bottom floor: the contract, the clock and the CRC-32.
CORE_FLOOR = LIBRARY_INTERFACE + ("vekcommon/Clock.h",) + CHECKSUM
CORE_PLATFORM_INTERFACES = ("firmware/FileAccess.h", "app/TextCompare.h",
                            "app/JournalPlatform.h", "session/CommandFileText.h")

# Folder -> what its files may include: a folder ("x/") or one header.
ALLOWED = {
    "firmware": ("firmware/",) + CHECKSUM,
    "app": ("app/", "resources/"),
    "link": ("link/", "firmware/", "app/", "resources/") + CORE_FLOOR,
    # The download session both front-ends run: above the link, below the dialog.
    "session": ("session/", "link/", "firmware/", "app/", "resources/") + CORE_FLOOR,
    "ui": ("ui/", "session/", "link/", "firmware/", "app/", "resources/") + CORE_FLOOR,
    # Start-up sits on top of the core, beside the front-ends.
    "startup": ("startup/", "ui/", "session/", "link/", "firmware/", "app/", "resources/")
    + CORE_FLOOR,
    # kestrel, the command-line front-end: the session and what it stands on, never the
    # dialog; its main program builds our library.
    "cli": ("cli/", "session/", "link/", "firmware/", "app/", "resources/", "platform/posix/",
            "vekcom/VekComLib.h", "vekcom/VekCom.h", "vekcommon/ErrorCodes.h")
    + CORE_FLOOR,
    # The program's platform layer implements the core's platform interfaces, one subfolder
    # per platform, with the handle owner of the bottom floor.
    "platform": ("platform/", "vekcommon/UniqueResource.h", "vekcommon/win32/UniqueKernelHandle.h")
    + CORE_PLATFORM_INTERFACES,
    "vekcommon": ("vekcommon/",),
    "vekcom": ("vekcom/", "vekcommon/", "emulator/VekEmulator.h", "emulator/EmulatorConfig.h"),
    "emulator": ("emulator/", "vekcommon/"),
}

CORE_FOLDERS = ("firmware", "app", "link", "session", "ui", "startup")
PORTABLE_PLATFORM = "platform/posix/"
WINDOWS_HEADERS = {
    "windows.h", "winsock2.h", "ws2tcpip.h", "commctrl.h", "commdlg.h", "shellapi.h",
    "shlobj.h", "winreg.h", "winuser.h", "mbstring.h", "tchar.h",
}
SOURCE_ENDINGS = (".h", ".cpp")
SKIPPED_FOLDERS = ("build", ".git")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
# The command-line front-end runs the download session, never the dialog: it names no dialog
# control.
DIALOG_CONTROL = re.compile(r"\bIDC_\w+")
DIALOG_FREE_FOLDERS = ("cli",)


def tree_files(root):
    for folder, subfolders, names in os.walk(root):
        subfolders[:] = sorted(
            d for d in subfolders
            if not (folder == root and d in SKIPPED_FOLDERS) and not d.startswith(".")
        )
        for name in sorted(names):
            if name.endswith(SOURCE_ENDINGS):
                yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def includes(root, path):
    """(line number, kind, target) of every #include of the file."""
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            match = INCLUDE.match(line)
            if match:
                yield number, match.group(1), match.group(2)


def dialog_control_problems(root, path):
    """A dialog control id named in a folder that runs without the dialog."""
    if path.split("/", 1)[0] not in DIALOG_FREE_FOLDERS:
        return []
    problems = []
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            match = DIALOG_CONTROL.search(line)
            if match:
                problems.append(f"{path}:{number}: {path.split('/', 1)[0]}/ names the dialog "
                                f"control {match.group(0)}")
    return problems


def unit(path):
    return os.path.splitext(path)[0]


def crossing_problems(path, number, kind, target, tree_folders):
    folder = path.split("/", 1)[0]
    problems = []
    if kind == "<":
        portable = folder in CORE_FOLDERS or path.startswith(PORTABLE_PLATFORM)
        if portable and target.lower() in WINDOWS_HEADERS:
            problems.append(f"{path}:{number}: the portable core includes the Windows header "
                            f"<{target}>")
        return problems
    top = target.split("/", 1)[0]
    if "/" not in target or top not in tree_folders:
        return problems
    allowed = ALLOWED.get(folder)
    if allowed is None:
        # Layers above the core (win32/, the tests, fuzzers, benchmarks) may use any part,
        # but the product never includes test code.
        if top == "tests" and folder not in ("tests", "fuzz", "bench"):
            problems.append(f"{path}:{number}: {folder}/ includes test code \"{target}\"")
        return problems
    if not any(target == a or (a.endswith("/") and target.startswith(a)) for a in allowed):
        problems.append(f"{path}:{number}: {folder}/ may not include \"{target}\"")
    return problems


def circles(edges):
    """Every circle of units, once, as a list of (unit, file, line, included unit)."""
    found = []
    seen_cycles = set()
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        for (target, where, number) in sorted(edges.get(node, ())):
            if state.get(target) == "open":
                start = next(i for i, step in enumerate(stack) if step[0] == target)
                cycle = stack[start:] + [(node, where, number, target)]
                cycle = [(n, w, l, t) for (n, w, l, t) in cycle if w is not None]
                key = frozenset(n for (n, _, _, _) in cycle)
                if key not in seen_cycles:
                    seen_cycles.add(key)
                    found.append(cycle)
            elif target not in state:
                stack.append((node, where, number, target))
                visit(target)
                stack.pop()
        state[node] = "done"

    for node in sorted(edges):
        if node not in state:
            stack.append((node, None, None, None))
            visit(node)
            stack.pop()
    return found


def check(root):
    files = list(tree_files(root))
    tree_folders = {p.split("/", 1)[0] for p in files if "/" in p}
    present = set(files)
    problems = []
    edges = {}
    for path in files:
        problems.extend(dialog_control_problems(root, path))
        for number, kind, target in includes(root, path):
            problems.extend(crossing_problems(path, number, kind, target, tree_folders))
            if kind == '"' and target in present and unit(target) != unit(path):
                edges.setdefault(unit(path), set()).add((unit(target), path, number))
    for cycle in circles(edges):
        chain = " -> ".join([cycle[0][0]] + [t for (_, _, _, t) in cycle])
        for (_, where, number, target) in cycle:
            problems.append(f"{where}:{number}: includes {target} in the circle {chain}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), ".."))
    arguments = parser.parse_args()
    problems = check(os.path.abspath(arguments.root))
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include problem(s)", file=sys.stderr)
        return 1
    print("includes follow the rule of dependencies")
    return 0


if __name__ == "__main__":
    sys.exit(main())
