#!/usr/bin/env python3
"""End-to-end runs of the real Kestrel.exe under Wine.

Each case builds a folder with firmware block files, a command file and a channel ini
section, runs Kestrel.exe in it (unattended, or driven through its windows), and checks the
exit code, and for downloads the emulated controller's transcript and flash images against
the firmware files' records.

    e2e.py --list          names of the cases
    e2e.py --case NAME     runs one case (exit 0 when it passes)

The environment comes from the test registration: KESTREL_SOURCE_DIR, KESTREL_WINDOWS_BIN,
KESTREL_NATIVE_BIN and KESTREL_WINE_HARNESS.
"""
import argparse
import fcntl
import os
import random
import re
import select
import shlex
import shutil
import struct
import subprocess
import sys
import threading
import time
import tty
import zlib

SOURCE = os.environ.get("KESTREL_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))
WINDOWS_BIN = os.environ.get("KESTREL_WINDOWS_BIN", "")
NATIVE_BIN = os.environ.get("KESTREL_NATIVE_BIN", "")
HARNESS = os.environ.get("KESTREL_WINE_HARNESS", os.path.join(SOURCE, "scripts/wine-harness.sh"))
KESTREL = os.path.join(WINDOWS_BIN, "win32", "Kestrel.exe")
PROBE = os.path.join(WINDOWS_BIN, "tests", "wine_ui", "kestrel_ui_probe.exe")
HOLD = os.path.join(WINDOWS_BIN, "tests", "e2e", "kestrel_hold_file.exe")
EMULATOR = os.path.join(NATIVE_BIN, "emulator", "vek-emulator")
EMULATOR_EXE = os.path.join(WINDOWS_BIN, "emulator", "vek-emulator.exe")

sys.path.insert(0, os.path.join(SOURCE, "samples"))
import make_samples as blk  # noqa: E402  (the samples' own record writer)

INFO_MARKERS = {0x00888888, 0x4E524F56, 0x564F524E}  # 88 88 88 00, "VORN", "NROV"
KIND_NAMES = {0: "Firmware", 1: "Boot", 2: "Flashcard", 3: "FW-Flashcard"}
ERASE_TIMEOUT_CODE = 22


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


# ---------------------------------------------------------------------------------------------
# Firmware files and the plan the program must follow

def records(content):
    """(offset, address word, data) of every record of a valid block file."""
    out, offset = [], 0
    while offset < len(content):
        address, length = struct.unpack_from("<II", content, offset)
        out.append((offset, address, content[offset + 8:offset + 8 + length]))
        offset += 8 + length
    check(offset == len(content), "test fixture is not a valid block file")
    return out


def segment_kind(info_data):
    kind, pos = 0, 0
    while pos + 8 <= len(info_data):
        tag, length = struct.unpack_from(">II", info_data, pos)
        if tag == 7:
            name = info_data[pos + 8:pos + 8 + length].split(b"\0")[0]
            kind = 2 if name.lower() == b"bacnet" else 0
        pos += 8 + length
    return kind


def segments(path):
    """The file's segments as dicts: offset, kind, records (address, data)."""
    with open(path, "rb") as f:
        recs = records(f.read())
    segs = []
    for offset, address, data in recs:
        if address in INFO_MARKERS:
            segs.append({"path": path, "offset": offset, "kind": segment_kind(data), "records": []})
        if segs:
            segs[-1]["records"].append((address, data))
    if not segs:
        segs.append({"path": path, "offset": 0, "kind": 0,
                     "records": [(a, d) for _, a, d in recs]})
    return segs


def plan(paths, boot=False, fwflashcard=False):
    segs = [s for p in paths for s in segments(p)]
    segs.sort(key=lambda s: (s["kind"], s["offset"]))
    for s in segs:
        if boot:
            s["kind"] = 1
        if fwflashcard and s["kind"] in (0, 1):
            s["kind"] = 3
    return segs


def expected_images(segs):
    """{kind: ({address: byte} of data records, [information record data in order])}."""
    images = {}
    for s in segs:
        flash, infos = images.setdefault(s["kind"], ({}, []))
        for address, data in s["records"]:
            if address in INFO_MARKERS:
                infos.append(data)
                continue
            for i, b in enumerate(data):
                flash[address + i] = b
    return images


def read_image(path):
    mem = {}
    with open(path) as f:
        for line in f:
            a, n, h = line.split()
            data = bytes.fromhex(h)
            check(len(data) == int(n), "image line length mismatch in " + path)
            for i, b in enumerate(data):
                mem[int(a, 16) + i] = b
    return mem


def read_infos(path):
    out = []
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                _, n, h = (line.split() + [""])[:3]
                out.append(bytes.fromhex(h))
    return out


def check_images(image_dir, segs):
    for kind, (flash, infos) in expected_images(segs).items():
        got = read_image(os.path.join(image_dir, "flash-%d.txt" % kind))
        check(got == flash, "flash image of kind %d differs from the firmware's data records "
              "(%d bytes expected, %d found)" % (kind, len(flash), len(got)))
        got_infos = read_infos(os.path.join(image_dir, "info-%d.txt" % kind))
        check(sorted(got_infos) == sorted(infos), "information records of kind %d differ: expected %d, found %d"
              % (kind, len(infos), len(got_infos)))


def transcript_commands(path):
    """The command lines of the transcript as 'CODE:PAYLOAD' strings."""
    out = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) > 3 and parts[1] == "CMD":
                payload = parts[4].split("=", 1)[1]
                out.append("%s:%s" % (parts[2], "" if payload == "-" else payload))
    return out


def without_polls_and_speed(commands):
    return [c for c in commands if not c.startswith("4:") and not c.startswith("3:")]


# ---------------------------------------------------------------------------------------------
# Running the program

class CaseFolder:
    """A fresh folder of one case in the build tree, and the files a case puts in it. Text
    files end their lines with LINE_END."""
    LINE_END = "\r\n"

    def __init__(self, parent, name):
        self.dir = os.path.join(NATIVE_BIN, parent, name)
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def sample(self, name):
        shutil.copy(os.path.join(SOURCE, "samples", name), self.dir)
        return self.path(name)

    def write(self, name, content):
        with open(self.path(name), "wb") as f:
            f.write(content)
        return self.path(name)

    def command_file(self, lines, name="list.txt"):
        return self.write(name, "".join(l + self.LINE_END for l in lines).encode())

    def ini(self, extra=None, section="Test", emulator=True, name="channel.ini"):
        keys = {"Emulator": "1" if emulator else "0", "EmulatorTranscript": "transcript.txt",
                "EmulatorImageDir": "."}
        keys.update(extra or {})
        text = "[%s]" % section + self.LINE_END + "".join(
            "%s=%s%s" % (k, v, self.LINE_END) for k, v in keys.items())
        self.write(name, text.encode())

    def transcript(self):
        return transcript_commands(self.path("transcript.txt"))


class Run(CaseFolder):
    def __init__(self, name):
        super().__init__("e2e", name)
        self.paths = []

    def kestrel(self, *args, background=False):
        cmd = [HARNESS, "run", KESTREL] + list(args)
        if background:
            return subprocess.Popen(cmd, cwd=self.dir)
        return subprocess.run(cmd, cwd=self.dir, timeout=280).returncode

    def unattended(self, *switches, ini=True, command_file="list.txt"):
        args = list(switches)
        if ini:
            args += ["/c", "channel.ini", "/is", "Test"]
        if command_file is not None:
            args += ["/f", command_file]
        return self.kestrel(*args)


def wine_tool(*args, timeout=120):
    """Runs a helper Windows program in the same Wine session; returns its exit code."""
    return subprocess.run([HARNESS, "run"] + list(args), timeout=timeout).returncode


def expect_exit(got, want):
    check(got == want, "exit code %d, expected %d" % (got, want))


def end_background(proc):
    """Ends a Kestrel.exe that a failed case left running. Killing the harness alone would
    leave the program in the shared Wine session, where its main dialog would mislead the
    cases after it."""
    if proc.poll() is None:
        wine_tool("taskkill", "/f", "/im", "Kestrel.exe", timeout=60)
        proc.kill()


# ---------------------------------------------------------------------------------------------
# Cases

CASES = {}


def case(fn):
    CASES[fn.__name__] = fn
    return fn


def download_case(name, files, switches=(), boot=False, fwflashcard=False, expect_cmds=None,
                  ini_extra=None):
    r = Run(name)
    paths = [r.sample(f) if isinstance(f, str) else r.write(*f) for f in files]
    r.command_file([os.path.basename(p) for p in paths])
    r.ini(ini_extra)
    expect_exit(r.unattended("/NO_GUI", *switches), 0)
    check_images(r.dir, plan(paths, boot=boot, fwflashcard=fwflashcard))
    if expect_cmds is not None:
        got = without_polls_and_speed(r.transcript())
        check(got == expect_cmds, "command sequence %s, expected %s" % (got, expect_cmds))
    return r


@case
def success_two_groups():
    # Firmware then Flashcard: start, segments, end variant 1, start, segments, end variant 0.
    download_case("success_two_groups", ["vek-firmware.blk", "vek-bacnet.blk"],
                  expect_cmds=["16:00", "18:0001", "16:02", "18:0200"])


@case
def success_no_bar():
    download_case("success_no_bar", ["vek-two-segments.blk"], switches=("/NO_BAR",),
                  expect_cmds=["16:00", "18:0001", "16:02", "18:0200"])


@case
def success_boot():
    download_case("success_boot", ["vek-firmware.blk", "vek-bacnet.blk"], switches=("/boot",),
                  boot=True, expect_cmds=["16:01", "18:0100"])


@case
def success_boot_fwflashcard():
    download_case("success_boot_fwflashcard", ["vek-firmware.blk", "vek-two-segments.blk"],
                  switches=("/boot", "/fwflashcard"), boot=True, fwflashcard=True,
                  expect_cmds=["16:03", "18:0300"])


@case
def success_fwflashcard():
    # Firmware segments become FW-Flashcard; Flashcard segments stay.
    download_case("success_fwflashcard", ["vek-firmware.blk", "vek-bacnet.blk"],
                  switches=("/fwflashcard",), fwflashcard=True,
                  expect_cmds=["16:03", "18:0301", "16:02", "18:0200"])


@case
def success_multiflashcard():
    # The flag bit goes out in commands 16 and 18 only.
    download_case("success_multiflashcard", ["vek-firmware.blk", "vek-bacnet.blk"],
                  switches=("/multiflashcard",),
                  expect_cmds=["16:80", "18:8001", "16:82", "18:8200"])


def interleaved_file(seed, offsets_of_data):
    """A file of two Firmware segments whose information records lie at chosen offsets."""
    content = blk.info_record("VEK-A%d" % seed, "1.0")
    content += blk.data_records(0x10000 + seed * 0x1000, [offsets_of_data[0]], seed)
    content += blk.info_record("VEK-B%d" % seed, "1.0")
    content += blk.data_records(0x30000 + seed * 0x1000, [offsets_of_data[1]], seed + 7)
    return content


@case
def success_interleaving_files():
    # Two files whose segments interleave by offset within one Firmware group.
    download_case("success_interleaving_files",
                  [("a.blk", interleaved_file(1, [500, 40])),
                   ("b.blk", interleaved_file(2, [200, 900]))],
                  expect_cmds=["16:00", "18:0000"])


@case
def first_start_answered_1():
    # The controller answers 1 for Firmware: command 0 follows, no end after that group, and
    # the plain end (command 2) closes the run.
    download_case("first_start_answered_1", ["vek-firmware.blk", "vek-bacnet.blk"],
                  ini_extra={"EmulatorStartAnswer": "0:1"},
                  expect_cmds=["16:00", "0:", "16:02", "2:02"])


def failing_case(name, want, files=("vek-firmware.blk",), switches=("/NO_GUI",), ini_extra=None,
                 ini=True, command_lines=None):
    r = Run(name)
    for f in files:
        r.sample(f)
    r.command_file(command_lines if command_lines is not None else list(files))
    if ini:
        r.ini(ini_extra)
    expect_exit(r.unattended(*switches, ini=ini), want)
    return r


@case
def tarn_channel_100():
    # Refused before any listed file is looked at: the listed file is missing.
    r = Run("tarn_channel_100")
    r.command_file(["vek-firmware.blk"])
    r.sample("vek-firmware.blk")
    r.ini({"ChannelType": "4"})
    expect_exit(r.unattended("/NO_GUI"), 100)
    check(not os.path.exists(r.path("transcript.txt")) or r.transcript() == [],
          "the controller was contacted")


@case
def invalid_file_101():
    r = Run("invalid_file_101")
    content = open(os.path.join(SOURCE, "samples", "vek-firmware.blk"), "rb").read()
    r.write("broken.blk", content[:-3])
    r.command_file(["broken.blk"])
    r.ini()
    expect_exit(r.unattended("/NO_GUI"), 101)
    check(not os.path.exists(r.path("transcript.txt")), "the controller was contacted")


@case
def unopenable_listed_file_101():
    failing_case("unopenable_listed_file_101", 101, command_lines=["vek-firmware.blk", "missing.blk"])


@case
def file_held_open_101():
    r = Run("file_held_open_101")
    r.sample("vek-firmware.blk")
    r.command_file(["vek-firmware.blk"])
    r.ini()
    holder = subprocess.Popen([HARNESS, "run", HOLD, "vek-firmware.blk", "20", "held.txt"],
                              cwd=r.dir)
    try:
        deadline = time.time() + 60
        while not os.path.exists(r.path("held.txt")) and time.time() < deadline:
            time.sleep(0.05)
        check(os.path.exists(r.path("held.txt")), "the file holder did not start")
        expect_exit(r.unattended("/NO_BAR"), 101)
    finally:
        holder.kill()
        holder.wait()


def start_holder(r, name, seconds, mode=()):
    """kestrel_hold_file in the Wine session; returns the process once it holds `name`."""
    marker = "held-%s.txt" % "-".join(mode or ("read",))
    holder = subprocess.Popen([HARNESS, "run", HOLD, name, str(seconds), marker] + list(mode),
                              cwd=r.dir)
    deadline = time.time() + 60
    while not os.path.exists(r.path(marker)) and holder.poll() is None and time.time() < deadline:
        time.sleep(0.05)
    return holder, os.path.exists(r.path(marker))


@case
def file_held_for_writing_101():
    # A program that has the file open for writing (sharing everything itself) keeps Kestrel
    # out, since the bytes could change under the download. Unattended, the command file's
    # list is refused as it loads (101, no message, as for any listed file that cannot be
    # opened). Interactively, the writer starts after the list was loaded: Start refuses the
    # file when it checks it, with message 57689.
    r = Run("file_held_for_writing_101")
    r.sample("vek-firmware.blk")
    r.command_file(["vek-firmware.blk"])
    r.ini()
    # The holder's own time ends it: killing the harness would leave it in the Wine session.
    holder, held = start_holder(r, "vek-firmware.blk", 3, ("write",))
    check(held, "the writer did not start")
    expect_exit(r.unattended("/NO_GUI"), 101)
    holder.wait(timeout=60)

    proc = r.kestrel("/c", "channel.ini", "/is", "Test", "/f", "list.txt", "/log", "run.log",
                     background=True)
    holder = None
    try:
        check(probe("wait", "Firmware Download", "60") == 0, "no main dialog")
        os.remove(r.path("held-write.txt"))
        holder, held = start_holder(r, "vek-firmware.blk", 3, ("write",))
        check(held, "the writer did not start")
        check(probe("post", "Firmware Download", "1006") == 0, "cannot press Start")
        check(probe("answer", "Cannot open", "1", "60") == 0, "no message 57689")
        check(probe("enabled", "Firmware Download", "1006", "60") == 0,
              "the main dialog did not come back after the run")
        check(probe("post", "Firmware Download", "32775") == 0, "cannot press Exit")
        expect_exit(proc.wait(timeout=60), 101)
    finally:
        end_background(proc)
        if holder is not None:
            holder.wait(timeout=60)
    check(not os.path.exists(r.path("transcript.txt")), "the controller was contacted")
    with open(r.path("run.log"), "rb") as f:
        check(b"Cannot open vek-firmware.blk" in f.read(), "the log lacks message 57689")


@case
def listed_file_kept_from_writers_during_download_0():
    # From the check of the file to the run's end no program of the Wine session can open
    # it for writing: not while the controller is connected (between the check and the
    # transfer), nor while it erases. Every call takes 1.5 s, so each try falls well inside
    # its phase. The download ends as a success with the checked bytes.
    r = Run("listed_file_kept_from_writers_during_download_0")
    path = r.sample("vek-firmware.blk")
    r.command_file(["vek-firmware.blk"])
    r.ini({"EmulatorDelayMs": "1500"})
    proc = r.kestrel("/NO_GUI", "/c", "channel.ini", "/is", "Test", "/f", "list.txt",
                     "/log", "run.log", background=True)
    try:
        for phase, ready in (("the connect", lambda: b"file: " in open(r.path("run.log"),
                                                                          "rb").read()),
                             ("the erase", lambda: os.path.exists(r.path("transcript.txt")) and
                              "16:00" in r.transcript())):
            deadline = time.time() + 60
            while not (os.path.exists(r.path("run.log")) and ready()):
                check(time.time() < deadline, "the run did not reach %s" % phase)
                time.sleep(0.02)
            writer = subprocess.run([HARNESS, "run", HOLD, "vek-firmware.blk", "0", "writer.txt",
                                     "write"], cwd=r.dir, timeout=120).returncode
            check(writer == 1, "a writer opened the file during %s (exit %d)" % (phase, writer))
        # The same writer gets in once the run is over: the refusals above were Kestrel's.
        expect_exit(proc.wait(timeout=120), 0)
    finally:
        end_background(proc)
    check_images(r.dir, plan([path]))
    writer = subprocess.run([HARNESS, "run", HOLD, "vek-firmware.blk", "0", "writer.txt", "write"],
                            cwd=r.dir, timeout=120).returncode
    check(writer == 0, "the writer cannot open the file after the run (exit %d)" % writer)


@case
def file_rewritten_outside_wine_during_download_111():
    # Other bytes of the same size written from outside Wine (where share modes do not
    # reach) during the erase: the bytes read for sending differ from those checked, so the
    # download is aborted before its end command.
    r = Run("file_rewritten_outside_wine_during_download_111")
    name, content = long_firmware()
    r.write(name, content)
    r.command_file([name])
    r.ini({"EmulatorEraseMs": "4000"})
    proc = r.kestrel("/NO_GUI", "/c", "channel.ini", "/is", "Test", "/f", "list.txt",
                     "/log", "run.log", background=True)
    try:
        deadline = time.time() + 60
        while not (os.path.exists(r.path("transcript.txt")) and "16:00" in r.transcript()):
            check(time.time() < deadline, "the download did not start")
            time.sleep(0.05)
        other = bytearray(content)
        other[-1] ^= 0xFF
        with open(r.path(name), "r+b") as f:
            f.write(bytes(other))
        expect_exit(proc.wait(timeout=120), 111)
    finally:
        end_background(proc)
    got = without_polls_and_speed(r.transcript())
    check(got == ["16:00", "255:"], "commands %s: no end after the changed file" % got)
    with open(r.path("run.log"), "rb") as f:
        check(b"Cannot read long.blk" in f.read(), "the log lacks message 57690")


@case
def missing_profile_file_102():
    # Without a command file the list comes from the profile; a listed file that does not
    # exist stops the run before any contact.
    r = Run("missing_profile_file_102")
    key = r"HKCU\Software\VORN-Marten\Kestrel\Files"
    wine_tool("reg", "add", key, "/v", "Count", "/t", "REG_DWORD", "/d", "1", "/f")
    wine_tool("reg", "add", key, "/v", "File0", "/t", "REG_SZ", "/d",
              r"Z:\nonexistent\gone.blk", "/f")
    try:
        r.ini()
        expect_exit(r.unattended("/NO_GUI", command_file=None), 102)
    finally:
        wine_tool("reg", "delete", key, "/f")
    check(not os.path.exists(r.path("transcript.txt")), "the controller was contacted")


@case
def empty_list_102():
    failing_case("empty_list_102", 102, files=(), command_lines=["; only a comment"])


@case
def controller_running_103():
    failing_case("controller_running_103", 103, ini_extra={"EmulatorStatus": "5"})


@case
def erase_failed_105():
    failing_case("erase_failed_105", 105, ini_extra={"EmulatorEraseResult": "27"})


@case
def erase_timeout_105():
    # The controller answers "still erasing" for ever: the wait gives up after 30 seconds.
    failing_case("erase_timeout_105", 105, ini_extra={"EmulatorEraseNever": "1",
                                                      "EmulatorPollMs": "50"})


@case
def last_end_refused_106():
    r = failing_case("last_end_refused_106", 106, ini_extra={"EmulatorEndError": "20"})
    check(r.transcript()[-1] == "18:0000", "the last command was not the refused end")


@case
def intermediate_end_refused_106():
    # The first group's end fails: the run stops, the second group is never started.
    r = failing_case("intermediate_end_refused_106", 106, files=("vek-firmware.blk", "vek-bacnet.blk"),
                     ini_extra={"EmulatorEndError": "20"})
    got = without_polls_and_speed(r.transcript())
    check(got == ["16:00", "18:0001"], "commands after a failed intermediate end: %s" % got)


@case
def command_file_missing_107():
    r = Run("command_file_missing_107")
    r.ini()
    expect_exit(r.unattended("/NO_GUI", command_file="nothing-here.txt"), 107)


@case
def flashcard_not_supported_108():
    failing_case("flashcard_not_supported_108", 108, files=("vek-bacnet.blk",),
                 ini_extra={"EmulatorStartAnswer": "2:1"})


@case
def channel_options_incomplete_110():
    r = Run("channel_options_incomplete_110")
    r.sample("vek-firmware.blk")
    r.command_file(["vek-firmware.blk"])
    r.ini()
    expect_exit(r.kestrel("/NO_GUI", "/c", "channel.ini", "/f", "list.txt"), 110)


@case
def file_changed_during_download_111():
    # The file is cut short while the controller erases: the transfer cannot read it.
    r = Run("file_changed_during_download_111")
    r.sample("vek-firmware.blk")
    r.command_file(["vek-firmware.blk"])
    r.ini({"EmulatorEraseMs": "4000"})
    proc = r.kestrel("/NO_GUI", "/c", "channel.ini", "/is", "Test", "/f", "list.txt",
                     background=True)
    deadline = time.time() + 60
    while time.time() < deadline:
        if os.path.exists(r.path("transcript.txt")) and "16:00" in r.transcript():
            break
        time.sleep(0.05)
    with open(r.path("vek-firmware.blk"), "r+b") as f:
        f.truncate(100)
    expect_exit(proc.wait(timeout=120), 111)
    check(r.transcript()[-1] == "255:", "no abort command after the unreadable file")


@case
def erase_abandoned_28():
    r = failing_case("erase_abandoned_28", 28, ini_extra={"EmulatorEraseResult": "28"})
    check(r.transcript()[-1] == "255:", "no abort command after the abandoned erase")


@case
def connect_refused_library_code():
    # A modem channel is not served by our library: its code comes back as the exit code.
    r = Run("connect_refused_library_code")
    r.sample("vek-firmware.blk")
    r.command_file(["vek-firmware.blk"])
    r.ini({"ChannelType": "1"}, emulator=False)
    expect_exit(r.unattended("/NO_GUI"), 12)


@case
def start_refused_library_code():
    failing_case("start_refused_library_code", 20, ini_extra={"EmulatorStartAnswer": "0:20"})


@case
def chunk_refused_library_code():
    r = failing_case("chunk_refused_library_code", 32, ini_extra={"EmulatorRefuseChunk": "3"})
    check(r.transcript()[-1] == "255:", "no abort command after the refused chunk")


@case
def named_ini_file_missing_18():
    # A typing error in the channel file's name must not download into the built-in
    # emulated controller: the connect fails with the library's code.
    r = Run("named_ini_file_missing_18")
    r.sample("vek-firmware.blk")
    r.command_file(["vek-firmware.blk"])
    expect_exit(r.kestrel("/NO_BAR", "/c", "nosuch.ini", "/is", "Typo", "/f", "list.txt"), 18)


@case
def named_ini_section_missing_19():
    # The file exists and describes the emulator, but not under the section named.
    r = Run("named_ini_section_missing_19")
    r.sample("vek-firmware.blk")
    r.command_file(["vek-firmware.blk"])
    r.ini()
    expect_exit(r.kestrel("/NO_BAR", "/c", "channel.ini", "/is", "Typo", "/f", "list.txt"), 19)
    check(not os.path.exists(r.path("transcript.txt")), "the emulator was contacted")


@case
def refused_emulator_option_15():
    # An option that would let a faulted run pass is refused before any contact.
    for option in ({"EmulatorRefuseChunk": "1", "EmulatorRefuseChunkError": "0"},
                   {"EmulatorEraseResult": "0"}):
        r = failing_case("refused_emulator_option_15", 15, ini_extra=option)
        check(not os.path.exists(r.path("transcript.txt")), "the emulator was contacted")


class LossyRelay:
    """Passes UDP datagrams between Kestrel and vek-emulator; a seeded generator per
    direction drops `percent` of them and sends a copy of as many others late, after the
    next datagram in the same direction. Stops with stop()."""

    def __init__(self, server_port, seed, percent):
        import random
        import socket
        import threading
        self.server = ("127.0.0.1", server_port)
        self.percent = percent
        self.random = {"up": random.Random(seed), "down": random.Random(seed ^ 0xA5A5)}
        self.late = {"up": None, "down": None}
        self.dropped = self.duplicated = 0
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.settimeout(0.05)
        self.port = self.sock.getsockname()[1]
        self.client = None
        self.running = True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def passing(self, way, data, to):
        rnd = self.random[way]
        drop = rnd.randrange(100) < self.percent
        copy = rnd.randrange(100) < self.percent
        if drop:
            self.dropped += 1
        else:
            self.sock.sendto(data, to)
        if self.late[way] is not None:
            self.sock.sendto(self.late[way], to)
            self.late[way] = None
        if copy:
            self.duplicated += 1
            self.late[way] = data

    def run(self):
        while self.running:
            try:
                data, sender = self.sock.recvfrom(4096)
            except OSError:
                continue
            if sender == self.server:
                if self.client is not None:
                    self.passing("down", data, self.client)
            else:
                self.client = sender
                self.passing("up", data, self.server)

    def stop(self):
        self.running = False
        self.thread.join(timeout=10)
        self.sock.close()


@case
def udp_lossy_relay_every_seed():
    # 15 % of the datagrams each way are lost and 15 % arrive twice, the copy late: every
    # seed must still download an exact image with exit code 0.
    failures = []
    for seed in range(1, 9):
        r = Run("udp_lossy_relay_%d" % seed)
        paths = [r.sample("vek-firmware.blk"), r.sample("vek-two-segments.blk")]
        r.command_file([os.path.basename(p) for p in paths])
        emu = subprocess.Popen([EMULATOR, "--address", "127.0.0.1", "--port", "0", "--idle-ms",
                                "120000", "--image-dir", r.dir, "--transcript",
                                r.path("transcript.txt")], stdout=subprocess.PIPE, text=True)
        relay = None
        try:
            line = emu.stdout.readline()
            check("listening on 127.0.0.1:" in line, "vek-emulator did not start: %r" % line)
            relay = LossyRelay(int(line.strip().rsplit(":", 1)[1]), seed, 15)
            r.ini({"ChannelType": "5", "IpAddress": "127.0.0.1", "IpPort": str(relay.port),
                   "UdpTimeoutMs": "100", "UdpRetries": "10"}, emulator=False)
            rc = r.unattended("/NO_BAR")
        finally:
            if relay is not None:
                relay.stop()
            emu.terminate()
            emu.wait(timeout=30)
        try:
            expect_exit(rc, 0)
            check(relay.dropped > 0 and relay.duplicated > 0, "the relay changed nothing")
            check_images(r.dir, plan(paths))
            got = without_polls_and_speed(r.transcript())
            check(got == ["16:00", "18:0001", "16:02", "18:0200"], "command sequence %s" % got)
            calls = [l.split()[1] for l in open(r.path("transcript.txt"))]
            check(calls.count("CONNECT") == 1 and calls.count("STATUS") == 1,
                  "connect or status carried out more than once: %s" % calls[:4])
        except Failure as e:
            failures.append("seed %d: %s" % (seed, e))
    check(not failures, "; ".join(failures))


def probe(*args, timeout=120):
    started = time.monotonic()
    rc = wine_tool(PROBE, *args, timeout=timeout)
    # A wait that fails at once never waited: the probe itself did not run (seen once in a
    # loaded CI run, with the probe started together with the program). It runs once more; a
    # window that really does not come still fails after the whole wait.
    if rc != 0 and args[:1] == ("wait",) and time.monotonic() - started < 2:
        print("probe wait ended at once with %d; run again" % rc, file=sys.stderr)
        rc = wine_tool(PROBE, *args, timeout=timeout)
    return rc


def interactive_case(name, ini_extra, files=None, steps=()):
    """Starts Kestrel.exe with a command file but without NO_GUI, presses Start, plays the
    operator's `steps` (probe commands), then leaves with Exit; returns the run and the exit
    code. The dialog must still be open after the steps."""
    r = Run(name)
    for f in files or []:
        r.write(*f) if isinstance(f, tuple) else r.sample(f)
    names = [f[0] if isinstance(f, tuple) else f for f in files or []]
    r.command_file(names)
    r.ini(ini_extra)
    proc = r.kestrel("/c", "channel.ini", "/is", "Test", "/f", "list.txt", background=True)
    try:
        check(probe("wait", "Firmware Download", "60") == 0, "no main dialog")
        check(probe("post", "Firmware Download", "1006") == 0, "cannot press Start")
        for step in steps:
            check(probe(*step) == 0, "operator step %s failed" % (step,))
        # The run is over when Start is enabled again; the dialog stays open for the operator.
        check(probe("enabled", "Firmware Download", "1006", "60") == 0,
              "the main dialog did not come back after the run")
        check(probe("post", "Firmware Download", "32775") == 0, "cannot press Exit")
        return r, proc.wait(timeout=60)
    finally:
        end_background(proc)


def long_firmware():
    # About 300 chunks: long enough for the operator to press Cancel on a slow line.
    return ("long.blk", blk.info_record("VEK-CPU", "9.99") +
            blk.data_records(0x100000, [4000] * 50, seed=9))


@case
def operator_cancels_transfer_109():
    r, rc = interactive_case(
        "operator_cancels_transfer_109", {"EmulatorDelayMs": "20"}, files=[long_firmware()],
        steps=[("cancel-progress", "long.blk", "60"),
               ("answer", "If you cancel now", "2", "60")])
    expect_exit(rc, 109)
    check(r.transcript()[-1] == "255:", "no abort command after the operator's cancel")


@case
def operator_cancels_erase_105():
    r, rc = interactive_case(
        "operator_cancels_erase_105", {"EmulatorEraseMs": "60000"}, files=["vek-firmware.blk"],
        steps=[("cancel-progress", "Erasing flash memory", "60"),
               ("answer", "If you cancel now", "2", "60"),
               ("answer", "Cannot erase flash", "1", "60")])
    expect_exit(rc, 105)


def dead_udp_cancel_case(name, answered, emulator_options, files, steps, want):
    """The operator's Cancel while a call waits for a controller that stopped answering after
    `answered` calls, with the largest timeout and retries: the button acts during the blocked
    call. Prints the time from the click to the question and from the answer to the run's
    end (measured figures, not checked)."""
    r = Run(name)
    for f in files:
        r.write(*f) if isinstance(f, tuple) else r.sample(f)
    r.command_file([f[0] if isinstance(f, tuple) else f for f in files])
    emu = subprocess.Popen([EMULATOR, "--address", "127.0.0.1", "--port", "0", "--idle-ms",
                            "300000", "--image-dir", r.dir, "--transcript",
                            r.path("transcript.txt"), "--dead-after", str(answered)]
                           + emulator_options, stdout=subprocess.PIPE, text=True)
    proc = None
    try:
        line = emu.stdout.readline()
        check("listening on 127.0.0.1:" in line, "vek-emulator did not start: %r" % line)
        port = line.strip().rsplit(":", 1)[1]
        r.ini({"ChannelType": "5", "IpAddress": "127.0.0.1", "IpPort": port,
               "UdpTimeoutMs": "60000", "UdpRetries": "20"}, emulator=False)
        proc = r.kestrel("/c", "channel.ini", "/is", "Test", "/f", "list.txt", background=True)
        check(probe("wait", "Firmware Download", "60") == 0, "no main dialog")
        check(probe("post", "Firmware Download", "1006") == 0, "cannot press Start")
        deadline = time.time() + 60
        while not (os.path.exists(r.path("transcript.txt")) and
                   len(open(r.path("transcript.txt")).read().splitlines()) > answered):
            check(time.time() < deadline, "the unanswered call never came")
            time.sleep(0.02)
        clicked = time.monotonic()
        check(probe(*steps[0]) == 0, "cannot press Cancel")
        check(probe(*steps[1]) == 0, "no cancel question")
        asked = time.monotonic()
        for step in steps[2:]:
            check(probe(*step) == 0, "operator step %s failed" % (step,))
        check(probe("enabled", "Firmware Download", "1006", "60") == 0,
              "the main dialog did not come back after the run")
        ended = time.monotonic()
        print("%s: Cancel to question %.2f s (with the probes' own start), answer to end "
              "%.2f s" % (name, asked - clicked, ended - asked), file=sys.stderr)
        check(probe("post", "Firmware Download", "32775") == 0, "cannot press Exit")
        expect_exit(proc.wait(timeout=60), want)
    finally:
        if proc is not None:
            end_background(proc)
        emu.terminate()
        emu.wait(timeout=30)
    with open(r.path("transcript.txt")) as f:
        return [l.split()[1:3] for l in f.read().splitlines()][answered + 1:]


@case
def operator_cancels_blocked_erase_105():
    after = dead_udp_cancel_case(
        "operator_cancels_blocked_erase_105", 6, ["--erase-ms", "600000"], ["vek-firmware.blk"],
        [("cancel-progress", "Erasing flash memory", "60"),
         ("answer", "If you cancel now", "2", "60"),
         ("answer", "Cannot erase flash", "1", "60")], 105)
    # After the cancel: the close, once.
    closes = sum(1 for c in after if c[:1] == ["CLOSE"])
    check(closes == 1, "%d closes after the cancel: %s" % (closes, after))


@case
def operator_cancels_blocked_transfer_109():
    after = dead_udp_cancel_case(
        "operator_cancels_blocked_transfer_109", 8, [], [long_firmware()],
        [("cancel-progress", "long.blk", "60"),
         ("answer", "If you cancel now", "2", "60")], 109)
    # After the cancel: one try of the abort and one of the close, nothing else.
    check([c[0] for c in after] == ["CMD", "CLOSE"], "calls after the cancel: %s" % after)


@case
def stop_refused_104():
    # The operator agrees to stop the running controller, which refuses.
    _, rc = interactive_case(
        "stop_refused_104", {"EmulatorStatus": "5", "EmulatorStopError": "30"},
        files=["vek-firmware.blk"],
        steps=[("answer", "VEK is running", "1", "60"),
               ("answer", "Cannot stop the VEK", "1", "60")])
    expect_exit(rc, 104)


@case
def udp_emulator_download():
    # A real download over UDP loopback to the standalone emulator.
    r = Run("udp_emulator_download")
    paths = [r.sample("vek-firmware.blk"), r.sample("vek-two-segments.blk")]
    r.command_file([os.path.basename(p) for p in paths])
    emu = subprocess.Popen([EMULATOR, "--address", "127.0.0.1", "--port", "0", "--idle-ms",
                            "120000", "--image-dir", r.dir, "--transcript",
                            r.path("transcript.txt")], stdout=subprocess.PIPE, text=True)
    try:
        line = emu.stdout.readline()
        check("listening on 127.0.0.1:" in line, "vek-emulator did not start: %r" % line)
        port = line.strip().rsplit(":", 1)[1]
        r.ini({"ChannelType": "5", "IpAddress": "127.0.0.1", "IpPort": port}, emulator=False)
        expect_exit(r.unattended("/NO_GUI"), 0)
    finally:
        emu.terminate()
        emu.wait(timeout=30)
    check_images(r.dir, plan(paths))
    got = without_polls_and_speed(r.transcript())
    check(got == ["16:00", "18:0001", "16:02", "18:0200"], "UDP command sequence %s" % got)


# ---------------------------------------------------------------------------------------------
# The check of the controller's flash

def log_text(r):
    with open(r.path("run.log"), "rb") as f:
        return f.read().decode("cp1252")


@case
def verify_download_logged_0():
    r = Run("verify_download_logged_0")
    paths = [r.sample("vek-firmware.blk"), r.sample("vek-bacnet.blk")]
    r.command_file([os.path.basename(p) for p in paths])
    r.ini()
    expect_exit(r.unattended("/NO_GUI", "/log", "run.log"), 0)
    check_images(r.dir, plan(paths))
    log = log_text(r)
    checks = [line for line in log.splitlines() if " verify: " in line]
    check(len(checks) == 2 and all(line.endswith(", match") for line in checks),
          "verify entries %r" % checks)
    check(log.index("verify: Firmware") < log.index("intermediate end Firmware"),
          "the check does not precede the end: %r" % log)
    check("not verified" not in log, "log %r" % log)


@case
def verify_flip_bit_114():
    r = failing_case("verify_flip_bit_114", 114, switches=("/NO_GUI", "/log", "run.log"),
                     ini_extra={"EmulatorFlipBit": "0:66480"})
    log = log_text(r)
    check("chunk 0x000103A0-0x0001063F (672 bytes)" in log and "target Firmware" in log,
          "log does not name the chunk: %r" % log)
    got = without_polls_and_speed(r.transcript())
    check(got == ["16:00", "255:"], "commands %s: the end was sent or the abort was not" % got)


@case
def verify_no_digest_flip_bit_0_not_verified():
    # The same damage in a controller that cannot report its flash: nothing can tell.
    r = failing_case("verify_no_digest_flip_bit_0_not_verified", 0,
                     switches=("/NO_GUI", "/log", "run.log"),
                     ini_extra={"EmulatorFlipBit": "0:66480", "EmulatorNoDigest": "1"})
    check("not verified (the controller cannot report its flash)" in log_text(r),
          "log %r" % log_text(r))


@case
def verify_audit_good_and_damaged_udp():
    # /VERIFY against the controller a first run downloaded into: a good flash ends 0, a file
    # that the flash no longer holds 114; the audit only connects, reads the status, asks
    # the digests and closes.
    r = Run("verify_audit_good_and_damaged_udp")
    paths = [r.sample("vek-firmware.blk"), r.sample("vek-bacnet.blk")]
    r.command_file([os.path.basename(p) for p in paths])
    emu = subprocess.Popen([EMULATOR, "--address", "127.0.0.1", "--port", "0", "--idle-ms",
                            "120000", "--image-dir", r.dir, "--transcript",
                            r.path("transcript.txt")], stdout=subprocess.PIPE, text=True)
    try:
        line = emu.stdout.readline()
        check("listening on 127.0.0.1:" in line, "vek-emulator did not start: %r" % line)
        port = line.strip().rsplit(":", 1)[1]
        r.ini({"ChannelType": "5", "IpAddress": "127.0.0.1", "IpPort": port}, emulator=False)
        expect_exit(r.unattended("/NO_GUI"), 0)
        audits = []
        for damaged, want in ((False, 0), (True, 114)):
            if damaged:
                content = bytearray(open(paths[0], "rb").read())
                content[8 + 29 + 8 + 300] ^= 0x01  # data of the record at 0x10100
                r.write("vek-firmware.blk", bytes(content))
            before = len(open(r.path("transcript.txt")).read())
            expect_exit(r.unattended("/NO_GUI", "/VERIFY", "/log", "run.log"), want)
            audits.append(open(r.path("transcript.txt")).read()[before:])
    finally:
        emu.terminate()
        emu.wait(timeout=30)
    # The damaged audit bisects with further digests; nothing but digests either way.
    for text, digests in zip(audits, (2, 5)):
        words = [l.split()[1] for l in text.splitlines() if len(l.split()) > 1]
        check(words == ["CONNECT", "STATUS"] + ["DIGEST"] * digests + ["CLOSE"],
              "audit transcript %r" % text)
    log = log_text(r)
    check("chunk 0x00010100-0x0001039F (672 bytes)" in log, "log %r" % log)
    check(log.count(", match") == 3 and log.count(", differs") == 1, "log %r" % log)


@case
def utf8_command_file_non_ascii():
    # A non-ASCII file name in a command file written in UTF-8, with and without a byte-order
    # mark, and in the ANSI code page (1252 under this Wine) as before.
    name = "Pr\u00fcfung-\u00e9.blk"
    variants = {
        "utf8": (b"", name.encode("utf-8")),
        "utf8_bom": (b"\xef\xbb\xbf", name.encode("utf-8")),
        "ansi": (b"", name.encode("cp1252")),
    }
    for variant, (mark, line) in variants.items():
        r = Run("utf8_command_file_" + variant)
        shutil.copy(os.path.join(SOURCE, "samples", "vek-firmware.blk"), r.path(name))
        r.write("list.txt", mark + b"; " + variant.encode() + b"\r\n" + line + b"\r\n")
        r.ini()
        got = r.unattended("/NO_GUI")
        check(got == 0, "%s command file: exit code %d, expected 0" % (variant, got))
        check_images(r.dir, plan([r.path(name)]))


@case
def long_path_block_file():
    # A block file whose full path is far beyond 260 characters, named relative to the
    # current folder with backslashes.
    r = Run("long_path_block_file")
    parts = ["folder-%02d-%s" % (i, "x" * 50) for i in range(6)]
    os.makedirs(os.path.join(r.dir, *parts))
    relative = "\\".join(parts + ["vek-firmware.blk"])
    target = os.path.join(r.dir, *parts, "vek-firmware.blk")
    shutil.copy(os.path.join(SOURCE, "samples", "vek-firmware.blk"), target)
    check(len("Z:" + target) > 360, "the fixture's path is not long enough")
    r.command_file([relative])
    r.ini()
    expect_exit(r.unattended("/NO_GUI"), 0)
    check_images(r.dir, plan([target]))


LOG_LINE = re.compile(r"^(\d+) \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (.*)$", re.S)


def log_lines(path):
    """(run id, entry) of every line of the log; every line must end with CRLF and start
    with the run id and a time stamp."""
    with open(path, "rb") as f:
        raw = f.read()
    check(raw.endswith(b"\r\n"), "the log does not end with a line end")
    out = []
    for line in raw[:-2].split(b"\r\n"):
        text = line.decode("cp1252")
        m = LOG_LINE.match(text)
        check(m, "log line without a run id and a time stamp: %r" % text)
        out.append((int(m.group(1)), m.group(2)))
    return out


def log_entries(path):
    """The log's entries without their run ids and time stamps."""
    return [entry for _, entry in log_lines(path)]


@case
def run_log():
    # Two runs append to one log: a download, then a controller that is running.
    r = Run("run_log")
    paths = [r.sample("vek-firmware.blk"), r.sample("vek-bacnet.blk")]
    r.command_file([os.path.basename(p) for p in paths])
    r.ini()
    expect_exit(r.unattended("/NO_GUI", "/log", "run.log"), 0)
    r.ini({"EmulatorStatus": "5"})
    expect_exit(r.unattended("/NO_BAR", "/log", "run.log"), 103)

    entries = log_entries(r.path("run.log"))
    starts = [i for i, e in enumerate(entries) if e.startswith("program: Kestrel ")]
    check(len(starts) == 2, "the log holds %d runs, expected 2" % len(starts))
    first, second = entries[:starts[1]], entries[starts[1]:]
    check(first[1] == "command line: /NO_GUI /log run.log /c channel.ini /is Test /f list.txt",
          "command line entry %r" % first[1])
    check(any(e.startswith("channel: ") for e in first), "no channel entry")
    for p in paths:
        content = open(p, "rb").read()
        want = "file: %s, %d bytes, CRC-32 0x%08X" % (os.path.basename(p), len(content),
                                                      zlib.crc32(content))
        check(want in first, "no entry %r" % want)
    segs = plan(paths)
    plan_entries = [e for e in first if e.startswith("plan: ")]
    check(len(plan_entries) == len(segs), "%d plan entries for %d segments"
          % (len(plan_entries), len(segs)))
    sent = {}
    for e in first:
        if e.startswith("sent: "):
            path, _, count = e[len("sent: "):].rsplit(", ", 2)
            sent[path] = sent.get(path, 0) + int(count.split()[0])
    for p in paths:
        want = sum(len(d) for s in segs if s["path"] == p for _, d in s["records"])
        check(sent.get(os.path.basename(p)) == want, "sent %r for %s, expected %d"
              % (sent.get(os.path.basename(p)), p, want))
    check(any(e.startswith("step: connect, result 0, ") for e in first), "no connect step")
    check(first[-2].startswith("outcome: exit code 0, Download of | vek-"),
          "first run's outcome %r" % first[-2])
    check(first[-1] == "exit: 0", "first run's end %r" % first[-1])
    check("step: status, result 0 (status 5), " in "".join(second), "no status 5 step")
    check(second[-2] == "outcome: exit code 103, VEK is running and was not stopped, "
          "into the built-in emulated controller, no hardware", "outcome %r" % second[-2])
    check(second[-1] == "exit: 103", "second run's end %r" % second[-1])


@case
def runs_sharing_a_log_keep_every_line():
    # Six runs append to one log at once, each line with one append call: every line is
    # whole, and each run's lines carry its own run id.
    r = Run("runs_sharing_a_log_keep_every_line")
    # Each run its own files: a file one run holds is closed to the others.
    for run in range(6):
        os.makedirs(r.path("run%d" % run))
        names = []
        for i in range(40):
            name = "run%d\\part%02d.blk" % (run, i)
            r.write(name.replace("\\", "/"), blk.info_record("VEK-CPU", "1.%d" % i) +
                    blk.data_records(0x100000 + i * 0x1000, [64], seed=i))
            names.append(name)
        r.command_file(names, name="list%d.txt" % run)
    ini = "".join("[Run%d]\r\nEmulator=1\r\n" % i for i in range(6))
    r.write("channel.ini", ini.encode())
    expect_exit(r.kestrel("/NO_GUI", "/log", "alone.log", "/c", "channel.ini", "/is", "Run0",
                          "/f", "list0.txt"), 0)
    alone = len(log_lines(r.path("alone.log")))
    procs = [r.kestrel("/NO_BAR", "/log", "shared.log", "/c", "channel.ini", "/is", "Run%d" % i,
                       "/f", "list%d.txt" % i, background=True) for i in range(6)]
    try:
        for proc in procs:
            expect_exit(proc.wait(timeout=240), 0)
    finally:
        for proc in procs:
            end_background(proc)
    runs = {}
    for run_id, entry in log_lines(r.path("shared.log")):
        runs.setdefault(run_id, []).append(entry)
    check(len(runs) == 6, "%d run ids in the shared log" % len(runs))
    for run_id, entries in runs.items():
        check(len(entries) == alone, "run %d has %d lines, a run alone %d"
              % (run_id, len(entries), alone))
        check(entries[0].startswith("program: Kestrel ") and entries[-1] == "exit: 0",
              "run %d: %r ... %r" % (run_id, entries[0], entries[-1]))


@case
def no_settings_file_is_not_the_emulator():
    # Without a vekcom.ini beside Kestrel.exe and without /c, the run goes to the serial line
    # COM1; the built-in emulated controller never serves it.
    check(not os.path.exists(os.path.join(os.path.dirname(KESTREL), "vekcom.ini")),
          "a vekcom.ini lies beside the Kestrel.exe under test")
    r = Run("no_settings_file_is_not_the_emulator")
    r.sample("vek-firmware.blk")
    r.command_file(["vek-firmware.blk"])
    got = r.kestrel("/NO_GUI", "/log", "run.log", "/f", "list.txt")
    check(got != 0, "a run without settings succeeded")
    entries = log_entries(r.path("run.log"))
    check(any(e.startswith("channel: Connecting to | COM1 at 9600 bauds") for e in entries),
          "no COM1 channel entry: %r" % entries)
    check(not any("emulated" in e for e in entries), "the log names the emulator: %r" % entries)
    check(entries[-1] == "exit: %d" % got, "log ends %r" % entries[-1:])


@case
def success_message_says_emulated():
    # The operator's success box of a run into the built-in controller says that no hardware
    # was updated; the answer step finds the box only by that text.
    r, rc = interactive_case(
        "success_message_says_emulated", None, files=["vek-firmware.blk"],
        steps=[("answer", "into the built-in emulated controller, no hardware", "1", "60")])
    expect_exit(rc, 0)


@case
def log_unopenable_113():
    # A folder cannot be a log: the run ends before any contact.
    r = Run("log_unopenable_113")
    r.sample("vek-firmware.blk")
    r.command_file(["vek-firmware.blk"])
    r.ini()
    os.makedirs(r.path("logs"))
    expect_exit(r.unattended("/NO_GUI", "/log", "logs"), 113)
    check(not os.path.exists(r.path("transcript.txt")), "the controller was contacted")


@case
def usage_in_the_log_unattended():
    r = Run("usage_in_the_log_unattended")
    r.sample("vek-firmware.blk")
    r.command_file(["vek-firmware.blk"])
    r.ini()
    expect_exit(r.unattended("/NO_GUI", "/?", "/log", "u.log"), 0)
    entries = log_entries(r.path("u.log"))
    check(entries[0].startswith("usage: Kestrel.exe [/boot]"), "first entry %r" % entries[0])
    check(entries[-1] == "exit: 0", "last entry %r" % entries[-1])
    check(not os.path.exists(r.path("transcript.txt")), "the controller was contacted")


def probe_output(*args, timeout=120):
    """Runs the probe and returns its printed output (empty when it failed)."""
    done = subprocess.run([HARNESS, "run", PROBE] + list(args), timeout=timeout,
                          stdout=subprocess.PIPE, text=True)
    return done.stdout.strip() if done.returncode == 0 else ""


@case
def enter_after_a_run_starts_another():
    # After a run the focus is on Start, so the operator's next Enter downloads again instead
    # of ending the program through Exit.
    r = Run("enter_after_a_run_starts_another")
    r.sample("vek-firmware.blk")
    r.command_file(["vek-firmware.blk"])
    r.ini()
    proc = r.kestrel("/c", "channel.ini", "/is", "Test", "/f", "list.txt", background=True)
    try:
        check(probe("wait", "Firmware Download", "60") == 0, "no main dialog")
        check(probe("click", "Firmware Download", "1006") == 0, "cannot click Start")
        check(probe("answer", "Succeeded", "1", "60") == 0, "no success message")
        check(probe("enabled", "Firmware Download", "1006", "60") == 0, "Start stayed disabled")
        focus = probe_output("focus", "Firmware Download")
        check(focus == "1006", "the focus is on control %r after the run, expected Start" % focus)
        check(probe("enter", "Firmware Download") == 0, "cannot press Enter")
        check(probe("answer", "Succeeded", "1", "60") == 0,
              "Enter did not start a second download")
        check(proc.poll() is None, "the program ended")
        check(probe("enabled", "Firmware Download", "1006", "60") == 0, "Start stayed disabled")
        check(probe("post", "Firmware Download", "32775") == 0, "cannot press Exit")
        expect_exit(proc.wait(timeout=60), 0)
    finally:
        end_background(proc)
    starts = [c for c in r.transcript() if c.startswith("16:")]
    check(len(starts) == 2, "%d downloads started, expected 2" % len(starts))


def harness_display():
    """The X display of the running Wine session, for xdotool."""
    env = subprocess.run([HARNESS, "env"], stdout=subprocess.PIPE, text=True,
                         check=True).stdout
    return re.search(r"DISPLAY='([^']*)'", env).group(1)


@case
def progress_window_stays_in_front():
    # Inside a Wine desktop, where a click on the main dialog used to raise it above the
    # progress window and hide Cancel for the rest of the file. Clicks on the refused Exit
    # button and on the list during the transfer leave the progress window in front.
    r = Run("progress_window_stays_in_front")
    name, content = long_firmware()
    r.write(name, content)
    r.command_file([name])
    r.ini({"EmulatorDelayMs": "100"})
    desktop = "KestrelFront"
    proc = subprocess.Popen([HARNESS, "run", "explorer", "/desktop=%s,1024x768" % desktop,
                             KESTREL, "/c", "channel.ini", "/is", "Test", "/f", "list.txt"],
                            cwd=r.dir)
    env = dict(os.environ, DISPLAY=harness_display())

    def on_desktop(*args):
        return probe("--desktop", desktop, *args)

    def click(control):
        where = probe_output("--desktop", desktop, "centre", "Firmware Download", control)
        check(where != "", "control %s not found" % control)
        x, y = where.split()
        subprocess.run(["xdotool", "mousemove", x, y, "click", "1"], env=env, check=True)
        time.sleep(1)

    try:
        check(on_desktop("wait", "Firmware Download", "60") == 0, "no main dialog")
        check(on_desktop("click", "Firmware Download", "1006") == 0, "cannot click Start")
        check(on_desktop("wait", name, "60") == 0, "no progress window")
        check(on_desktop("above", name, "Firmware Download") == 0,
              "the progress window opened behind the main dialog")
        click("32775")  # Exit, refused during the run
        check(on_desktop("above", name, "Firmware Download") == 0,
              "a click on Exit hid the progress window")
        click("1001")  # the file list
        check(on_desktop("above", name, "Firmware Download") == 0,
              "a click on the main dialog hid the progress window")
        check(on_desktop("cancel-progress", name, "60") == 0, "Cancel out of reach")
        check(on_desktop("answer", "If you cancel now", "2", "60") == 0, "no cancel question")
        check(on_desktop("enabled", "Firmware Download", "1006", "60") == 0,
              "the main dialog did not come back after the run")
        check(on_desktop("post", "Firmware Download", "32775") == 0, "cannot press Exit")
        proc.wait(timeout=60)
    finally:
        end_background(proc)
    check(r.transcript()[-1] == "255:", "the run was not cancelled by the operator")


class SerialLine:
    """Two pseudo-terminals whose master ends a relay thread joins: the first slave is COMn
    of the Wine prefix (its dosdevices link), the second is the controller's port (a path
    for the native vek-emulator, or COM<n+1> for vek-emulator.exe). The relay damages at
    most `max_damage` of the chunks it passes (one byte flipped, dropped or doubled each),
    so that retransmissions get through in the end."""

    def __init__(self, com=1, map_second=False, noise=0.0, max_damage=0, seed=1):
        self.devices, self.masters, self.slaves = [], [], []
        for _ in range(2):
            master, slave = os.openpty()
            tty.setraw(slave)
            fcntl.fcntl(master, fcntl.F_SETFL, fcntl.fcntl(master, fcntl.F_GETFL) | os.O_NONBLOCK)
            self.masters.append(master)
            self.slaves.append(slave)
            self.devices.append(os.ttyname(slave))
        prefix = os.environ.get("WINEPREFIX") or os.path.join(
            os.environ["KESTREL_WINE_DIR"], "prefix")
        self.links = [os.path.join(prefix, "dosdevices", "com%d" % com)]
        if map_second:
            self.links.append(os.path.join(prefix, "dosdevices", "com%d" % (com + 1)))
        for link, device in zip(self.links, self.devices):
            if os.path.lexists(link):
                os.remove(link)
            os.symlink(device, link)
        self.noise, self.left, self.random = noise, max_damage, random.Random(seed)
        self.damaged = 0
        self.stop = False
        self.thread = threading.Thread(target=self.relay, daemon=True)
        self.thread.start()

    def relay(self):
        while not self.stop:
            ready, _, _ = select.select(self.masters, [], [], 0.05)
            for i, fd in enumerate(self.masters):
                if fd not in ready:
                    continue
                try:
                    chunk = bytearray(os.read(fd, 4096))
                except OSError:
                    continue
                if chunk and self.left > 0 and self.random.random() < self.noise:
                    at, how = self.random.randrange(len(chunk)), self.random.randrange(3)
                    if how == 0:
                        chunk[at] ^= self.random.randrange(1, 256)
                    elif how == 1:
                        del chunk[at]
                    else:
                        chunk.insert(at, chunk[at])
                    self.left -= 1
                    self.damaged += 1
                try:
                    os.write(self.masters[1 - i], bytes(chunk))
                except OSError:
                    pass  # nobody reads that end: the bytes are lost, as on a wire

    def close(self):
        self.stop = True
        self.thread.join()
        for link in self.links:
            if os.path.lexists(link):
                os.remove(link)
        for fd in self.masters + self.slaves:
            os.close(fd)


def wine_environment():
    """The variables the harness gives programs it runs under Wine (prefix, display)."""
    out = subprocess.run([HARNESS, "env"], capture_output=True, text=True, check=True).stdout
    words = shlex.split(out.strip())
    return dict(w.split("=", 1) for w in words if "=" in w)


def serial_download(name, emulator_args=(), noise=0.0, max_damage=0, windows_emulator=False,
                    want=0, files=None):
    """Kestrel.exe downloads over COM1 to vek-emulator at the other end of a SerialLine; the
    files are (name, content) pairs, the two samples when not given."""
    r = Run(name)
    if files is None:
        paths = [r.sample("vek-firmware.blk"), r.sample("vek-two-segments.blk")]
    else:
        paths = [r.write(n, content) for n, content in files]
    r.command_file([os.path.basename(p) for p in paths])
    r.ini({"ChannelType": "0", "ComPort": "1", "BaudRate": "9600", "SerialTimeoutMs": "200",
           "SerialRetries": "10"}, emulator=False)
    line = SerialLine(map_second=windows_emulator, noise=noise, max_damage=max_damage)
    env = None
    if windows_emulator:
        # Straight through wine, not the harness's run, which passes output on only at the
        # end: the test must see the emulator's first line while it serves.
        env = dict(os.environ, **wine_environment())
        cmd = ["wine", EMULATOR_EXE, "--serial", "COM2"]
        records = ["--image-dir", ".", "--transcript", "transcript.txt"]
    else:
        cmd = [EMULATOR, "--serial", line.devices[1]]
        records = ["--image-dir", r.dir, "--transcript", r.path("transcript.txt")]
    # The native emulator is stopped with SIGTERM once Kestrel.exe is done; the Windows one
    # stops by itself after an idle time longer than any pause of Kestrel.exe between calls
    # (Wine may take seconds to close a progress window). Both write their images then.
    idle = "10000" if windows_emulator else "120000"
    emu = subprocess.Popen(cmd + records + ["--idle-ms", idle] + list(emulator_args),
                           cwd=r.dir, stdout=subprocess.PIPE, text=True, env=env)
    try:
        started = emu.stdout.readline()
        check("vek-emulator serving" in started, "vek-emulator did not start: %r" % started)
        expect_exit(r.unattended("/NO_GUI"), want)
        if not windows_emulator:
            emu.terminate()
        emu.wait(timeout=60)
    finally:
        if emu.poll() is None:
            emu.terminate()
            emu.wait(timeout=30)
        line.close()
    if max_damage > 0:
        check(line.damaged > 0, "the relay damaged nothing")
    return r, paths


@case
def serial_emulator_download():
    # Over COM1 to the native vek-emulator: the line switches to 115200, byte-exact images.
    r, paths = serial_download("serial_emulator_download")
    check_images(r.dir, plan(paths))
    got = r.transcript()
    check("3:0001c200" in got, "no switch to 115200 in %s" % got)
    check(without_polls_and_speed(got) == ["16:00", "18:0001", "16:02", "18:0200"],
          "serial command sequence %s" % got)


def machine_code_file():
    """A block file of machine code: the first 48,000 bytes of our own Kestrel.exe."""
    with open(KESTREL, "rb") as f:
        code = f.read(48000)
    return ("code.blk", blk.info_record("VEK-CPU", "4.20") +
            b"".join(blk.record(0x10000 + i, code[i:i + 4000]) for i in range(0, len(code), 4000)))


def data_calls(r):
    """The transcript's DATA lines without their numbers and wire sizes, and the wire sizes
    added up."""
    lines, wire = [], 0
    with open(r.path("transcript.txt")) as f:
        for line in f:
            parts = line.split()
            if len(parts) > 1 and parts[1] == "DATA":
                sizes = [p for p in parts if p.startswith("wire=")]
                check(len(sizes) == 1, "no wire size in %r" % line)
                wire += int(sizes[0][5:])
                lines.append(" ".join(p for p in parts[1:] if not p.startswith("wire=")))
    return lines, wire


@case
def serial_compressed_download():
    # Machine code over COM1 to a controller that inflates and to one that cannot: the same
    # exit code (0), images and data calls, and fewer bytes on the wire with compression.
    runs = {}
    for inflate in ("1", "0"):
        r, paths = serial_download("serial_compressed_download_%s" % inflate,
                                   emulator_args=("--inflate", inflate),
                                   files=[machine_code_file()])
        check_images(r.dir, plan(paths))
        runs[inflate] = data_calls(r)
    check(runs["1"][0] == runs["0"][0], "the data calls differ with and without compression")
    check(runs["1"][1] < runs["0"][1] * 3 // 4, "wire bytes %d deflated, %d plain"
          % (runs["1"][1], runs["0"][1]))


@case
def serial_noisy_line():
    # Damage on the wire costs retransmissions, never a wrong byte.
    r, paths = serial_download("serial_noisy_line", noise=0.2, max_damage=15)
    check_images(r.dir, plan(paths))


@case
def serial_windows_emulator():
    # Both ends under Wine: Kestrel.exe on COM1, vek-emulator.exe on COM2.
    r, paths = serial_download("serial_windows_emulator", windows_emulator=True)
    check_images(r.dir, plan(paths))


@case
def serial_controller_dies():
    # The controller stops answering in the middle of the data: the library's 22.
    serial_download("serial_controller_dies", emulator_args=("--dead-after", "12"), want=22)


@case
def serial_missing_port():
    # COM1 names a device that does not exist: 13 before anything is sent.
    r = Run("serial_missing_port")
    r.sample("vek-firmware.blk")
    r.command_file(["vek-firmware.blk"])
    r.ini({"ChannelType": "0", "ComPort": "1"}, emulator=False)
    prefix = os.environ.get("WINEPREFIX") or os.path.join(os.environ["KESTREL_WINE_DIR"], "prefix")
    link = os.path.join(prefix, "dosdevices", "com1")
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(os.path.join(r.dir, "no-such-tty"), link)
    try:
        expect_exit(r.unattended("/NO_GUI"), 13)
    finally:
        os.remove(link)


def case_main(cases, prepare=None):
    """The command line of a file of cases: --list prints their names, --case NAME runs one
    (after `prepare`, when given) and exits 0 when it passes."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--case")
    args = parser.parse_args()
    if args.list:
        print(";".join(cases))
        return 0
    if args.case not in cases:
        print("unknown case %s" % args.case, file=sys.stderr)
        return 2
    if prepare is not None:
        prepare()
    try:
        cases[args.case]()
    except Failure as e:
        print("FAIL %s: %s" % (args.case, e))
        return 1
    print("PASS %s" % args.case)
    return 0


def main():
    return case_main(CASES)


if __name__ == "__main__":
    sys.exit(main())
