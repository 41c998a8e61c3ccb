#!/usr/bin/env python3
"""Kestrel's installer under Wine, in a prefix of its own.

Each case starts from a prefix without Kestrel, installs silently (into a temporary folder
unless the case is about the default one) and checks what is on disk and in the registry.
An install is never trusted by its exit code alone: a setup program that Wine cannot start
returns 0 too, so every install is checked for the program it puts down.

    installer_test.py --list          names of the cases
    installer_test.py --case NAME     runs one case (exit 0 when it passes)

The environment comes from the test registration: KESTREL_SOURCE_DIR, KESTREL_WINDOWS_BIN,
KESTREL_WINE_HARNESS and KESTREL_WINE_DIR (the prefix's state folder).
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

SOURCE = os.environ.get("KESTREL_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))
WINDOWS_BIN = os.environ.get("KESTREL_WINDOWS_BIN", "")
HARNESS = os.environ.get("KESTREL_WINE_HARNESS", os.path.join(SOURCE, "scripts/wine-harness.sh"))

# The checks and the command line of the end-to-end cases.
sys.path.insert(0, os.path.join(SOURCE, "tests"))
from e2e_common.runner import case_main, check  # noqa: E402
SETUP = os.path.join(WINDOWS_BIN, "installer", "Kestrel-1.4-setup.exe")
VERSION_PROBE = os.path.join(WINDOWS_BIN, "tests", "installer", "kestrel_version_probe.exe")
BUILT_PROGRAMS = {
    "Kestrel.exe": os.path.join(WINDOWS_BIN, "win32", "Kestrel.exe"),
    "vek-emulator.exe": os.path.join(WINDOWS_BIN, "emulator", "vek-emulator.exe"),
}

UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrel"
PROFILE_KEY = r"HKCU\Software\VORN-Marten\Kestrel\Param"
START_MENU = "ProgramData/Microsoft/Windows/Start Menu/Programs/Kestrel"
DEFAULT_FOLDER = "Program Files/Kestrel"


# ---------------------------------------------------------------------------------------------
# Wine

def wine_environment():
    """The harness's environment (prefix, display), with Wine's menu builder switched off so
    that the shortcuts the installer makes do not reach the desktop of the machine."""
    text = subprocess.run([HARNESS, "env"], check=True, stdout=subprocess.PIPE,
                          text=True).stdout
    env = dict(os.environ)
    for word in shlex.split(text.strip())[1:]:  # export NAME=VALUE ...
        name, _, value = word.partition("=")
        env[name] = value
    env["WINEDLLOVERRIDES"] = env.get("WINEDLLOVERRIDES", "") + ";winemenubuilder.exe=d"
    return env


ENV = None


def wine(*args, cwd=None):
    """Runs a Windows program; (exit code, output). The output goes through a file: a Wine
    service that the program starts may outlive it, and would hold a pipe open."""
    with tempfile.TemporaryFile() as out:
        rc = subprocess.run(["timeout", "120", "wine", *args], cwd=cwd, env=ENV,
                            stdout=out, stderr=subprocess.STDOUT).returncode
        out.seek(0)
        return rc, out.read().decode("utf-8", "replace").replace("\r", "")


def drive_c():
    return os.path.join(ENV["WINEPREFIX"], "drive_c")


def windows_path(path):
    """C:\\... for a path inside the prefix's drive C."""
    relative = os.path.relpath(path, drive_c())
    check(not relative.startswith(".."), f"{path} is not on drive C")
    return "C:\\" + relative.replace("/", "\\")


def reg_values(key):
    """{name: data} of a registry key, or None when the key does not exist."""
    rc, out = wine("reg", "query", key)
    if rc != 0:
        return None
    values = {}
    for line in out.splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[1].startswith("REG_"):
            values[parts[0]] = parts[2] if len(parts) == 3 else ""
    return values


# ---------------------------------------------------------------------------------------------
# Installing and removing

def remove_earlier_installs():
    """Takes the prefix back to a machine without Kestrel, whatever an earlier run left."""
    for key in (UNINSTALL_KEY, PROFILE_KEY):
        wine("reg", "delete", key, "/f")
    for folder in (START_MENU, DEFAULT_FOLDER, "kestrel-tests"):
        shutil.rmtree(os.path.join(drive_c(), folder), ignore_errors=True)


def new_folder():
    """A temporary folder on drive C, without blanks: Wine quotes an argument that has
    blanks, and setup takes /D= only unquoted."""
    parent = os.path.join(drive_c(), "kestrel-tests")
    os.makedirs(parent, exist_ok=True)
    return os.path.join(tempfile.mkdtemp(prefix="install-", dir=parent), "Kestrel")


def install(folder=None):
    args = [SETUP, "/S"]
    if folder is not None:
        args.append("/D=" + windows_path(folder))
    rc, out = wine(*args)
    check(rc == 0, f"setup exited with {rc}: {out}")
    target = folder or os.path.join(drive_c(), DEFAULT_FOLDER)
    check(os.path.isfile(os.path.join(target, "Kestrel.exe")),
          f"setup exited with 0 but installed nothing into {target}")
    return target


def uninstall(folder):
    """Runs the uninstaller that Apps & features names, silently, and waits for it.

    The uninstaller copies itself to a temporary folder, starts the copy on the install
    folder (_?=) and returns at once; this does the same, but waits for the copy."""
    values = reg_values(UNINSTALL_KEY)
    check(values is not None, "no Uninstall key to find the uninstaller")
    command = values.get("UninstallString", "")
    check(command.startswith('"') and command.endswith('"'),
          f"UninstallString {command!r} is not a quoted path")
    uninstaller = command[1:-1]
    check(uninstaller == windows_path(os.path.join(folder, "uninstall.exe")),
          f"UninstallString names {uninstaller}")
    with tempfile.TemporaryDirectory(dir=drive_c()) as copy_folder:
        copy = os.path.join(copy_folder, "uninstall.exe")
        shutil.copy(os.path.join(folder, "uninstall.exe"), copy)
        rc, out = wine(copy, "/S", "_?=" + windows_path(folder))
    check(rc == 0, f"the uninstaller exited with {rc}: {out}")


# ---------------------------------------------------------------------------------------------
# What an install holds

def read(path):
    with open(path, "rb") as f:
        return f.read()


def source_files():
    """{path in the install folder: the file it must equal}, the uninstaller aside."""
    files = dict(BUILT_PROGRAMS)
    # The readme and the help pages are generated from the guides into the build tree.
    files["Readme.txt"] = os.path.join(WINDOWS_BIN, "help", "Readme.txt")
    files["vekcom.ini"] = os.path.join(SOURCE, "installer", "vekcom.ini")
    for name in os.listdir(os.path.join(WINDOWS_BIN, "help", "html")):
        if name.endswith(".html"):
            files["help/" + name] = os.path.join(WINDOWS_BIN, "help", "html", name)
    for name in os.listdir(os.path.join(SOURCE, "samples")):
        if name.endswith((".blk", ".txt")):
            files["samples/" + name] = os.path.join(SOURCE, "samples", name)
    return files


def files_under(folder):
    found = set()
    for base, _, names in os.walk(folder):
        for name in names:
            found.add(os.path.relpath(os.path.join(base, name), folder).replace(os.sep, "/"))
    return found


def shortcuts(folder):
    """(shortcut file, the path it must start) of the Start menu."""
    return [
        ("Kestrel.lnk", windows_path(os.path.join(folder, "Kestrel.exe"))),
        ("Kestrel Help.lnk", windows_path(os.path.join(folder, "help", "index.html"))),
        ("Uninstall Kestrel.lnk", windows_path(os.path.join(folder, "uninstall.exe"))),
    ]


def check_installed(folder):
    expected = source_files()
    found = files_under(folder)
    check(found == set(expected) | {"uninstall.exe"},
          f"installed files differ: missing {sorted(set(expected) | {'uninstall.exe'} - found)}, "
          f"unexpected {sorted(found - set(expected) - {'uninstall.exe'})}")
    for name, source in expected.items():
        check(read(os.path.join(folder, name)) == read(source), f"{name} differs from {source}")

    start_menu = os.path.join(drive_c(), START_MENU)
    for name, target in shortcuts(folder):
        path = os.path.join(start_menu, name)
        check(os.path.isfile(path), f"no Start-menu shortcut {name}")
        # A shell link keeps its target's full path as text.
        check(target.encode("ascii") in read(path),
              f"{name} does not point at {target}")

    values = reg_values(UNINSTALL_KEY)
    check(values is not None, f"no registry key {UNINSTALL_KEY}")
    location = windows_path(folder)
    for name, value in [("DisplayName", "Kestrel"),
                        ("DisplayVersion", "1.4"),
                        ("Publisher", "VORN-Marten"),
                        ("InstallLocation", location),
                        ("HelpLink", f"{location}\\help\\index.html"),
                        ("URLInfoAbout", f"{location}\\help\\index.html"),
                        ("UninstallString", f'"{location}\\uninstall.exe"')]:
        check(values.get(name) == value,
              f"Uninstall value {name} is {values.get(name)!r}, expected {value!r}")


# ---------------------------------------------------------------------------------------------
# Cases

def case_setup_carries_its_version():
    check(os.path.basename(SETUP) == "Kestrel-1.4-setup.exe", SETUP)
    rc, out = wine(VERSION_PROBE, SETUP)
    check(rc == 0, f"version probe exited with {rc}: {out}")
    for line in ["ProductName=Kestrel", "ProductVersion=1.4", "FileVersion=1.4.0.0",
                 "FileDescription=Kestrel 1.4 setup"]:
        check(line in out.splitlines(), f"setup's version resource lacks {line}: {out}")


def case_uninstaller_describes_itself():
    # Read by Windows' own version API, from the uninstaller a silent install writes.
    folder = install(new_folder())
    rc, out = wine(VERSION_PROBE, os.path.join(folder, "uninstall.exe"))
    check(rc == 0, f"version probe exited with {rc}: {out}")
    for line in ["ProductName=Kestrel", "ProductVersion=1.4", "FileVersion=1.4.0.0",
                 "FileDescription=Kestrel 1.4 uninstaller"]:
        check(line in out.splitlines(), f"the uninstaller's version resource lacks {line}: {out}")


def case_silent_install_puts_down_files_shortcuts_and_registry_values():
    check_installed(install(new_folder()))


def case_silent_install_defaults_to_program_files():
    folder = install()
    check_installed(folder)
    check(not os.path.exists(os.path.join(drive_c(), "Program Files (x86)", "Kestrel")),
          "setup installed into the 32-bit program folder")
    uninstall(folder)


def case_installed_kestrel_downloads_the_samples_unattended():
    # The installed vekcom.ini alone chooses the channel: no /c, no /is. A GoOnline section
    # that did not name the built-in controller would describe a serial channel, which this
    # library refuses.
    folder = install(new_folder())
    rc, out = wine(os.path.join(folder, "Kestrel.exe"), "/NO_GUI", "/f", "download.txt",
                   cwd=os.path.join(folder, "samples"))
    check(rc == 0, f"Kestrel.exe /NO_GUI /f download.txt exited with {rc}: {out}")


# How the operator changed vekcom.ini before the uninstall: (name, change, whether the
# uninstaller must keep the file). The edit in place keeps the size, which a comparison of
# sizes alone would miss.
INI_CHANGES = [
    ("unchanged", lambda text: text, False),
    ("extended", lambda text: text + b"\r\n[Line4]\r\nChannelType=5\r\n", True),
    ("edited_in_place", lambda text: text.replace(b"Emulator=1", b"Emulator=0"), True),
]


def uninstall_case(change, kept):
    def run():
        folder = install(new_folder())
        ini = os.path.join(folder, "vekcom.ini")
        original = read(ini)
        changed = change(original)
        with open(ini, "wb") as f:
            f.write(changed)
        # The operator's profile and a file of their own in the install folder.
        rc, out = wine("reg", "add", PROFILE_KEY, "/v", "LastPath", "/t", "REG_SZ",
                       "/d", "C:\\Plant\\FW", "/f")
        check(rc == 0, f"reg add: {out}")
        with open(os.path.join(folder, "samples", "line4.txt"), "wb") as f:
            f.write(b"C:\\Plant\\FW\\line4.blk\r\n")

        uninstall(folder)

        left = files_under(folder) if os.path.isdir(folder) else set()
        expected_left = {"samples/line4.txt"} | ({"vekcom.ini"} if kept else set())
        check(left == expected_left, f"left after uninstall: {sorted(left)}, "
                                     f"expected {sorted(expected_left)}")
        if kept:
            check(read(ini) == changed, "the uninstaller changed the operator's vekcom.ini")
        check(not os.path.exists(os.path.join(drive_c(), START_MENU)),
              "the Start-menu folder is still there")
        check(reg_values(UNINSTALL_KEY) is None, "the Uninstall key is still there")
        profile = reg_values(PROFILE_KEY)
        check(profile is not None and profile.get("LastPath") == "C:\\Plant\\FW",
              f"the profile is gone or changed: {profile}")
    return run


# What the install folder held before setup ran again: (name, preparation). Both hold a
# vekcom.ini of the operator's; the first also an earlier install with a help page gone.
def earlier_install_changed(folder):
    install(folder)
    os.remove(os.path.join(folder, "help", "index.html"))


def operator_ini_only(folder):
    os.makedirs(folder)


EXISTING_INI_CASES = [
    ("install_over_a_changed_install_keeps_its_ini", earlier_install_changed),
    ("install_beside_an_operator_ini_keeps_it", operator_ini_only),
]


def existing_ini_case(prepare):
    def run():
        folder = new_folder()
        prepare(folder)
        ini = os.path.join(folder, "vekcom.ini")
        operator_ini = b"[GoOnline]\r\nChannelType=5\r\nIpAddress=10.0.0.7\r\nIpPort=5005\r\n"
        with open(ini, "wb") as f:
            f.write(operator_ini)
        install(folder)
        check(read(ini) == operator_ini, "setup overwrote the existing vekcom.ini")
        expected = source_files()
        del expected["vekcom.ini"]
        for name, source in expected.items():
            path = os.path.join(folder, name)
            check(os.path.isfile(path) and read(path) == read(source),
                  f"setup did not put down {name}")
    return run


CASES = {
    "setup_carries_its_version": case_setup_carries_its_version,
    "uninstaller_describes_itself": case_uninstaller_describes_itself,
    "silent_install_puts_down_files_shortcuts_and_registry_values":
        case_silent_install_puts_down_files_shortcuts_and_registry_values,
    "silent_install_defaults_to_program_files": case_silent_install_defaults_to_program_files,
    "installed_kestrel_downloads_the_samples_unattended":
        case_installed_kestrel_downloads_the_samples_unattended,
}
for _name, _change, _kept in INI_CHANGES:
    CASES["uninstall_with_ini_" + _name] = uninstall_case(_change, _kept)
for _name, _prepare in EXISTING_INI_CASES:
    CASES[_name] = existing_ini_case(_prepare)


def prepare():
    global ENV
    ENV = wine_environment()
    remove_earlier_installs()


def main():
    return case_main(CASES, prepare)


if __name__ == "__main__":
    sys.exit(main())
