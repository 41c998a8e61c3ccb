#!/usr/bin/env python3
"""End-to-end runs of the real Kestrel.exe under Wine.

Each case builds a folder with firmware block files, a command file and a channel ini
section, runs Kestrel.exe in it (unattended, or driven through its windows), and checks the
exit code, and for downloads the emulated controller's transcript and flash images against
the firmware files' records. The exit-code cases that kestrel shares are rows of the common
table (e2e_common/cases.py); this file runs them unattended with /NO_GUI and a command file.

    e2e.py --list          names of the cases
    e2e.py --case NAME     runs one case (exit 0 when it passes)

The environment comes from the test registration: KESTREL_SOURCE_DIR, KESTREL_WINDOWS_BIN,
KESTREL_NATIVE_BIN and KESTREL_WINE_HARNESS.
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_common import blockfile as blk  # noqa: E402
from e2e_common.blockfile import interleaved_file, long_firmware, plan  # noqa: E402
from e2e_common.cases import (EXIT_CASES, CaseFolder, ExitCase, check_exit_case,  # noqa: E402
                              check_whole_runs, run_exit_case, runs_in_log)
from e2e_common.controller import (Emulator, check_images,  # noqa: E402
                                   without_polls_and_speed)
from e2e_common.relays import LossyRelay, PtyLine, wine_com_link  # noqa: E402
from e2e_common.runner import SOURCE, Cases, Failure, case_main, check  # noqa: E402

WINDOWS_BIN = os.environ.get("KESTREL_WINDOWS_BIN", "")
HARNESS = os.environ.get("KESTREL_WINE_HARNESS", os.path.join(SOURCE, "scripts/wine-harness.sh"))
KESTREL = os.path.join(WINDOWS_BIN, "win32", "Kestrel.exe")
PROBE = os.path.join(WINDOWS_BIN, "tests", "wine_ui", "kestrel_ui_probe.exe")
HOLD = os.path.join(WINDOWS_BIN, "tests", "e2e", "kestrel_hold_file.exe")
EMULATOR_EXE = os.path.join(WINDOWS_BIN, "emulator", "vek-emulator.exe")


# ---------------------------------------------------------------------------------------------
# Running the program

class Run(CaseFolder):
    LOG_ENCODING = "cp1252"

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

    def finish(self, proc):
        return proc.wait(timeout=120)

    def abandon(self, proc):
        end_background(proc)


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

CASES = Cases()
case = CASES.case


def wine_args(row):
    """The command line of a row of the exit-code table: unattended, without any window."""
    if row.wine_args is not None:
        return list(row.wine_args)
    log = ["/log", "run.log"] if row.log else []
    return ["/NO_GUI", *row.wine_switches, *log, "/c", "channel.ini", "/is", "Test", "/f",
            "list.txt"]


def run_row(row):
    r = Run(row.name_in("wine"))
    code, paths = run_exit_case(r, row, wine_args(row))
    expect_exit(code, row.want)
    check_exit_case(r, row, paths)
    return r


# Exit-code cases that only Kestrel.exe runs here, in the shape of the common table.
WINE_EXIT_CASES = [
    ExitCase("success_boot_fwflashcard", 0, files=("vek-firmware.blk", "vek-two-segments.blk"),
             wine_switches=("/boot", "/fwflashcard"), images={"boot": True, "fwflashcard": True},
             commands=("16:03", "18:0300")),
    # Two files whose segments interleave by offset within one Firmware group.
    ExitCase("success_interleaving_files", 0,
             files=(("a.blk", interleaved_file(1, [500, 40])),
                    ("b.blk", interleaved_file(2, [200, 900]))),
             images={}, commands=("16:00", "18:0000")),
    # The controller answers 1 for Firmware: command 0 follows, no end after that group, and
    # the plain end (command 2) closes the run.
    ExitCase("first_start_answered_1", 0, files=("vek-firmware.blk", "vek-bacnet.blk"),
             ini={"EmulatorStartAnswer": "0:1"}, images={},
             commands=("16:00", "0:", "16:02", "2:02")),
    # A typing error in the channel file's name must not download into the built-in
    # emulated controller: the connect fails with the library's code.
    ExitCase("named_ini_file_missing_18", 18, write_ini=False,
             wine_args=("/NO_BAR", "/c", "nosuch.ini", "/is", "Typo", "/f", "list.txt")),
    # The file exists and describes the emulator, but not under the section named.
    ExitCase("named_ini_section_missing_19", 19,
             wine_args=("/NO_BAR", "/c", "channel.ini", "/is", "Typo", "/f", "list.txt"),
             no_transcript=True),
    # A flipped bit in the flash: the check names the chunk, the end is never sent.
    ExitCase("verify_flip_bit_114", 114, ini={"EmulatorFlipBit": "0:66480"},
             log=("chunk 0x000103A0-0x0001063F (672 bytes)", "target Firmware"),
             commands=("16:00", "255:")),
    # The same damage in a controller that cannot report its flash: nothing can tell.
    ExitCase("verify_no_digest_flip_bit_0_not_verified", 0,
             ini={"EmulatorFlipBit": "0:66480", "EmulatorNoDigest": "1"},
             log=("not verified (the controller cannot report its flash)",)),
]

for _row in EXIT_CASES + WINE_EXIT_CASES:
    CASES.add(_row.name_in("wine"), (lambda row: lambda: run_row(row))(_row))

@case
def file_held_open_101():
    r = Run("file_held_open_101")
    r.listed(["vek-firmware.blk"])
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
    r.listed(["vek-firmware.blk"])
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
    path = r.listed(["vek-firmware.blk"])[0]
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
def refused_emulator_option_15():
    # An option that would let a faulted run pass is refused before any contact.
    for option in ({"EmulatorRefuseChunk": "1", "EmulatorRefuseChunkError": "0"},
                   {"EmulatorEraseResult": "0"}):
        run_row(ExitCase("refused_emulator_option_15", 15, ini=option, no_transcript=True))


@case
def udp_lossy_relay_every_seed():
    # 15 % of the datagrams each way are lost and 15 % arrive twice, the copy late: every
    # seed must still download an exact image with exit code 0.
    failures = []
    for seed in range(1, 9):
        r = Run("udp_lossy_relay_%d" % seed)
        paths = r.listed(["vek-firmware.blk", "vek-two-segments.blk"])
        emu = Emulator(r.dir)
        relay = None
        try:
            relay = LossyRelay(emu.port, seed, 15)
            r.ini(emu.keys({"UdpTimeoutMs": "100", "UdpRetries": "10"}, port=relay.port),
                  emulator=False)
            rc = r.unattended("/NO_BAR")
        finally:
            if relay is not None:
                relay.stop()
            emu.stop()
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


# Probe commands that wait for a window before they act.
WAITING_PROBES = ("wait", "gone", "answer", "enabled", "cancel-progress")


def probe(*args, timeout=120):
    started = time.monotonic()
    rc = wine_tool(PROBE, *args, timeout=timeout)
    # A waiting command that fails at once, without a word, never waited: the probe itself
    # did not run (seen in loaded CI runs, for "wait" with the probe started together with
    # the program and for "cancel-progress"). It runs once more; a window that really does
    # not come still fails after the whole wait.
    if rc != 0 and args[:1] and args[0] in WAITING_PROBES and time.monotonic() - started < 2:
        print("probe %s ended at once with %d; run again" % (args[0], rc), file=sys.stderr)
        rc = wine_tool(PROBE, *args, timeout=timeout)
    return rc


def interactive_case(name, ini_extra, files=None, steps=()):
    """Starts Kestrel.exe with a command file but without NO_GUI, presses Start, plays the
    operator's `steps` (probe commands), then leaves with Exit; returns the run and the exit
    code. The dialog must still be open after the steps."""
    r = Run(name)
    r.listed(files or [])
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
    r.listed(files)
    emu = Emulator(r.dir, "--dead-after", str(answered), *emulator_options, idle_ms=300000)
    proc = None
    try:
        r.ini(emu.keys({"UdpTimeoutMs": "60000", "UdpRetries": "20"}), emulator=False)
        proc = r.kestrel("/c", "channel.ini", "/is", "Test", "/f", "list.txt", background=True)
        check(probe("wait", "Firmware Download", "60") == 0, "no main dialog")
        check(probe("post", "Firmware Download", "1006") == 0, "cannot press Start")
        r.wait_for_calls(answered)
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
        emu.stop()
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


# ---------------------------------------------------------------------------------------------
# The check of the controller's flash

@case
def verify_download_logged_0():
    r = Run("verify_download_logged_0")
    paths = r.listed(["vek-firmware.blk", "vek-bacnet.blk"])
    r.ini()
    expect_exit(r.unattended("/NO_GUI", "/log", "run.log"), 0)
    check_images(r.dir, plan(paths))
    log = r.log_text()
    checks = [line for line in log.splitlines() if " verify: " in line]
    check(len(checks) == 2 and all(line.endswith(", match") for line in checks),
          "verify entries %r" % checks)
    check(log.index("verify: Firmware") < log.index("intermediate end Firmware"),
          "the check does not precede the end: %r" % log)
    check("not verified" not in log, "log %r" % log)


@case
def verify_audit_good_and_damaged_udp():
    # /VERIFY against the controller a first run downloaded into: a good flash ends 0, a file
    # that the flash no longer holds 114; the audit only connects, reads the status, asks
    # the digests and closes.
    r = Run("verify_audit_good_and_damaged_udp")
    paths = r.listed(["vek-firmware.blk", "vek-bacnet.blk"])
    emu = Emulator(r.dir)
    try:
        r.ini(emu.keys(), emulator=False)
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
        emu.stop()
    # The damaged audit bisects with further digests; nothing but digests either way.
    for text, digests in zip(audits, (2, 5)):
        words = [l.split()[1] for l in text.splitlines() if len(l.split()) > 1]
        check(words == ["CONNECT", "STATUS"] + ["DIGEST"] * digests + ["CLOSE"],
              "audit transcript %r" % text)
    log = r.log_text()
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


@case
def run_log():
    # Two runs append to one log: a download, then a controller that is running.
    r = Run("run_log")
    paths = r.listed(["vek-firmware.blk", "vek-bacnet.blk"])
    r.ini()
    expect_exit(r.unattended("/NO_GUI", "/log", "run.log"), 0)
    r.ini({"EmulatorStatus": "5"})
    expect_exit(r.unattended("/NO_BAR", "/log", "run.log"), 103)

    entries = r.log_entries("run.log")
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
    alone = len(r.log_lines("alone.log"))
    procs = [r.kestrel("/NO_BAR", "/log", "shared.log", "/c", "channel.ini", "/is", "Run%d" % i,
                       "/f", "list%d.txt" % i, background=True) for i in range(6)]
    try:
        for proc in procs:
            expect_exit(proc.wait(timeout=240), 0)
    finally:
        for proc in procs:
            end_background(proc)
    runs = runs_in_log(r.log_lines("shared.log"))
    check(len(runs) == 6, "%d run ids in the shared log" % len(runs))
    check_whole_runs(runs, alone)


@case
def no_settings_file_is_not_the_emulator():
    # Without a vekcom.ini beside Kestrel.exe and without /c, the run goes to the serial line
    # COM1; the built-in emulated controller never serves it.
    check(not os.path.exists(os.path.join(os.path.dirname(KESTREL), "vekcom.ini")),
          "a vekcom.ini lies beside the Kestrel.exe under test")
    r = Run("no_settings_file_is_not_the_emulator")
    r.listed(["vek-firmware.blk"])
    got = r.kestrel("/NO_GUI", "/log", "run.log", "/f", "list.txt")
    check(got != 0, "a run without settings succeeded")
    entries = r.log_entries("run.log")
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
    r.listed(["vek-firmware.blk"])
    r.ini()
    os.makedirs(r.path("logs"))
    expect_exit(r.unattended("/NO_GUI", "/log", "logs"), 113)
    check(not os.path.exists(r.path("transcript.txt")), "the controller was contacted")


@case
def usage_in_the_log_unattended():
    r = Run("usage_in_the_log_unattended")
    r.listed(["vek-firmware.blk"])
    r.ini()
    expect_exit(r.unattended("/NO_GUI", "/?", "/log", "u.log"), 0)
    entries = r.log_entries("u.log")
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
    r.listed(["vek-firmware.blk"])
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
    r.listed([(name, content)])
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


def wine_environment():
    """The variables the harness gives programs it runs under Wine (prefix, display)."""
    out = subprocess.run([HARNESS, "env"], capture_output=True, text=True, check=True).stdout
    words = shlex.split(out.strip())
    return dict(w.split("=", 1) for w in words if "=" in w)


def serial_download(name, emulator_args=(), noise=0.0, max_damage=0, windows_emulator=False,
                    want=0, files=None):
    """Kestrel.exe downloads over COM1 to vek-emulator at the other end of a PtyLine, whose
    relay damages at most `max_damage` of the chunks it passes (one byte flipped, dropped or
    doubled each, with the chance `noise`), so that retransmissions get through in the end.
    The files are (name, content) pairs, the two samples when not given."""
    r = Run(name)
    paths = r.listed(files or ["vek-firmware.blk", "vek-two-segments.blk"])
    r.ini({"ChannelType": "0", "ComPort": "1", "BaudRate": "9600", "SerialTimeoutMs": "200",
           "SerialRetries": "10"}, emulator=False)
    # vek-emulator.exe serves COM2 of the same prefix.
    links = [wine_com_link(1)] + ([wine_com_link(2)] if windows_emulator else [])
    line = PtyLine(links=links, per_chunk=noise, max_damage=max_damage)
    emu = native = None
    try:
        if windows_emulator:
            # Straight through wine, not the harness's run, which passes output on only at
            # the end: the test must see the emulator's first line while it serves. It stops
            # by itself after an idle time longer than any pause of Kestrel.exe between calls
            # (Wine may take seconds to close a progress window), and writes its images then.
            emu = subprocess.Popen(["wine", EMULATOR_EXE, "--serial", "COM2", "--image-dir", ".",
                                    "--transcript", "transcript.txt", "--idle-ms", "10000"]
                                   + list(emulator_args), cwd=r.dir, stdout=subprocess.PIPE,
                                   text=True, env=dict(os.environ, **wine_environment()))
            started = emu.stdout.readline()
            check("vek-emulator serving" in started, "vek-emulator did not start: %r" % started)
        else:
            # Stopped once Kestrel.exe is done; it writes its images then.
            native = Emulator(r.dir, *emulator_args, serial=line.devices[1])
        expect_exit(r.unattended("/NO_GUI"), want)
        if native is not None:
            native.stop()
        else:
            emu.wait(timeout=60)
    finally:
        if native is not None:
            native.stop()
        if emu is not None and emu.poll() is None:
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
    r.listed(["vek-firmware.blk"])
    r.ini({"ChannelType": "0", "ComPort": "1"}, emulator=False)
    link = wine_com_link(1)
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(os.path.join(r.dir, "no-such-tty"), link)
    try:
        expect_exit(r.unattended("/NO_GUI"), 13)
    finally:
        os.remove(link)


def main():
    return case_main(CASES)


if __name__ == "__main__":
    sys.exit(main())
