#!/usr/bin/env python3
"""End-to-end runs of the real `kestrel` program.

Each case builds a folder with firmware block files, a command file and a channel ini
section, runs kestrel in it against the built-in emulated controller or `vek-emulator` over
UDP loopback, and checks the exit code, the message line on stderr, and for downloads the
controller's flash images against the firmware files' records, byte for byte.

    kestrel_e2e.py --list          names of the cases
    kestrel_e2e.py --case NAME     runs one case (exit 0 when it passes)

The environment comes from the test registration: KESTREL_SOURCE_DIR and KESTREL_NATIVE_BIN.
"""
import fcntl
import json
import os
import signal
import subprocess
import sys
import time

SOURCE = os.environ.get("KESTREL_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))
NATIVE_BIN = os.environ.get("KESTREL_NATIVE_BIN", "")
KESTREL = os.path.join(NATIVE_BIN, "cli", "kestrel")
EMULATOR = os.path.join(NATIVE_BIN, "emulator", "vek-emulator")

# The case folder, plan, image and transcript readers of the Windows program's end-to-end
# test.
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
from e2e import (CaseFolder, Failure, blk, case_main, check, check_images,  # noqa: E402
                 plan, segments, without_polls_and_speed)


def expect_exit(got, want, stderr=""):
    check(got == want, "exit code %d, expected %d; stderr: %r" % (got, want, stderr))


class Run(CaseFolder):
    LINE_END = "\n"

    def __init__(self, name):
        super().__init__("cli-e2e", name)
        self.stderr = ""
        self.stdout = ""

    def kestrel(self, *args, background=False):
        cmd = [KESTREL] + list(args)
        if background:
            return subprocess.Popen(cmd, cwd=self.dir, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=True)
        done = subprocess.run(cmd, cwd=self.dir, capture_output=True, text=True, timeout=120)
        self.stdout, self.stderr = done.stdout, done.stderr
        return done.returncode

    def finish(self, proc):
        self.stdout, self.stderr = proc.communicate(timeout=120)
        return proc.returncode

    def unattended(self, *switches, command_file="list.txt"):
        return self.kestrel(*switches, "-c", "channel.ini", "-is", "Test", "-f", command_file)

    def expect_line(self, code, text=None):
        """stderr holds exactly one line, the message with the exit code."""
        lines = self.stderr.splitlines()
        check(len(lines) == 1, "stderr lines: %r" % lines)
        check(lines[0].endswith("(exit code %d)" % code), "message line %r" % lines[0])
        if text is not None:
            check(text in lines[0], "message line %r lacks %r" % (lines[0], text))

    def wait_for_transcript(self, command, timeout=60):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if os.path.exists(self.path("transcript.txt")) and command in self.transcript():
                return
            time.sleep(0.02)
        raise Failure("command %s never reached the controller" % command)

    def wait_for_data(self, count, timeout=60):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if os.path.exists(self.path("transcript.txt")):
                with open(self.path("transcript.txt")) as f:
                    if sum(1 for line in f if " DATA " in line) >= count:
                        return
            time.sleep(0.01)
        raise Failure("fewer than %d data chunks arrived" % count)


class Emulator:
    """A vek-emulator process on a free loopback port, recording into `folder`."""

    def __init__(self, folder, *options):
        self.proc = subprocess.Popen(
            [EMULATOR, "--address", "127.0.0.1", "--port", "0", "--idle-ms", "120000",
             "--image-dir", folder, "--transcript", os.path.join(folder, "transcript.txt")]
            + list(options), stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        check("listening on 127.0.0.1:" in line, "vek-emulator did not start: %r" % line)
        self.port = line.strip().rsplit(":", 1)[1]

    def keys(self, extra=None):
        keys = {"ChannelType": "5", "IpAddress": "127.0.0.1", "IpPort": self.port}
        keys.update(extra or {})
        return keys

    def stop(self):
        # The emulator writes its images when it stops.
        self.proc.terminate()
        self.proc.wait(timeout=30)


CASES = {}


def case(fn):
    CASES[fn.__name__] = fn
    return fn


def long_firmware():
    # About 300 chunks: long enough to cancel on a slowed controller.
    return ("long.blk", blk.info_record("VEK-CPU", "9.99") +
            blk.data_records(0x100000, [4000] * 50, seed=9))


# ---------------------------------------------------------------------------------------------
# Downloads into the built-in controller: byte-exact images and the command sequence

DOWNLOADS = {
    "two_groups": (["vek-firmware.blk", "vek-bacnet.blk"], [], {},
                   ["16:00", "18:0001", "16:02", "18:0200"]),
    "no_progress": (["vek-two-segments.blk"], ["--no-progress"], {},
                    ["16:00", "18:0001", "16:02", "18:0200"]),
    "no_bar_switch": (["vek-two-segments.blk"], ["/NO_BAR"], {},
                      ["16:00", "18:0001", "16:02", "18:0200"]),
    "boot": (["vek-firmware.blk", "vek-bacnet.blk"], ["-boot"], {"boot": True},
             ["16:01", "18:0100"]),
    "fwflashcard": (["vek-firmware.blk", "vek-bacnet.blk"], ["/fwflashcard"],
                    {"fwflashcard": True}, ["16:03", "18:0301", "16:02", "18:0200"]),
    "multiflashcard": (["vek-firmware.blk", "vek-bacnet.blk"], ["-multiflashcard"], {},
                       ["16:80", "18:8001", "16:82", "18:8200"]),
}


def download(name, files, switches, overrides, commands):
    r = Run("download_" + name)
    paths = [r.sample(f) for f in files]
    r.command_file(files)
    r.ini()
    expect_exit(r.unattended(*switches), 0, r.stderr)
    r.expect_line(0, "Download of %s Succeeded." % files[-1])
    check_images(r.dir, plan(paths, **overrides))
    got = without_polls_and_speed(r.transcript())
    check(got == commands, "command sequence %s, expected %s" % (got, commands))


for _name, _args in DOWNLOADS.items():
    CASES["download_" + _name] = (lambda n, a: lambda: download(n, *a))(_name, _args)


@case
def absolute_paths_from_elsewhere():
    # Absolute paths begin with "/", as the Windows switches do; they stay paths.
    r = Run("absolute_paths_from_elsewhere")
    paths = [r.sample("vek-firmware.blk"), r.sample("vek-bacnet.blk")]
    r.command_file(paths)
    r.ini({"EmulatorTranscript": r.path("transcript.txt"), "EmulatorImageDir": r.dir})
    done = subprocess.run([KESTREL, "/c", r.path("channel.ini"), "/is", "Test",
                           r.path("list.txt")], cwd="/", capture_output=True, text=True,
                          timeout=120)
    expect_exit(done.returncode, 0, done.stderr)
    check_images(r.dir, plan(paths))


@case
def json_events():
    r = Run("json_events")
    paths = [r.sample("vek-firmware.blk"), r.sample("vek-bacnet.blk")]
    r.command_file([os.path.basename(p) for p in paths])
    r.ini()
    expect_exit(r.unattended("--json"), 0, r.stderr)
    events = [json.loads(line) for line in r.stdout.splitlines()]
    kinds = [e["event"] for e in events]
    check(kinds[0] == "start" and kinds[1] == "plan" and kinds[-1] == "outcome",
          "event order %s" % kinds)
    check(events[-1]["exitCode"] == 0 and events[-1]["success"], "outcome %s" % events[-1])
    planned = [(s["file"], s["target"], s["offset"]) for s in events[1]["segments"]]
    want = [(os.path.basename(s["path"]), {0: "Firmware", 2: "Flashcard"}[s["kind"]], s["offset"])
            for s in plan(paths)]
    check(planned == want, "plan event %s, expected %s" % (planned, want))
    ends = [e for e in events if e["event"] == "step" and e["phase"] == "end"
            and e["step"] == "transfer"]
    sizes = [s["dataBytes"] for s in events[1]["segments"]]
    check([e["bytes"] for e in ends] == sizes, "transfer ends %s, planned %s" % (ends, sizes))
    steps = [e["step"] for e in events if e["event"] == "step" and e["phase"] == "begin"]
    check(steps[:2] == ["connect", "status"] and steps[-1] == "close", "steps %s" % steps)


@case
def json_reader_gone():
    # The reader of the events stops after the first line: the download still ends whole.
    r = Run("json_reader_gone")
    name, content = long_firmware()
    path = r.write(name, content)
    r.command_file([name])
    r.ini({"EmulatorDelayMs": "1"})
    proc = subprocess.Popen([KESTREL, "--json", "-c", "channel.ini", "-is", "Test", "list.txt"],
                            cwd=r.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    proc.stdout.readline()
    proc.stdout.close()
    r.stderr = proc.stderr.read().decode()
    expect_exit(proc.wait(timeout=120), 0, r.stderr)
    check_images(r.dir, plan([path]))


@case
def version_and_help():
    r = Run("version_and_help")
    expect_exit(r.kestrel("--version"), 0, r.stderr)
    check(r.stdout.startswith("kestrel "), "version output %r" % r.stdout)
    expect_exit(r.kestrel("--help"), 0, r.stderr)
    check("Usage: kestrel" in r.stdout, "help output %r" % r.stdout)
    check(not os.path.exists(r.path("transcript.txt")), "--help ran a download")


# ---------------------------------------------------------------------------------------------
# Every exit code an unattended run can reach

def failing(name, want, text=None, files=("vek-firmware.blk",), ini_extra=None,
            command_lines=None, args=None):
    r = Run(name)
    for f in files:
        r.sample(f)
    r.command_file(command_lines if command_lines is not None else list(files))
    r.ini(ini_extra)
    got = r.kestrel(*args) if args is not None else r.unattended()
    expect_exit(got, want, r.stderr)
    r.expect_line(want, text)
    return r


FAILURES = {
    "tarn_channel_100": dict(want=100, text="cannot download TARN", ini_extra={"ChannelType": "4"}),
    "unopenable_listed_file_101": dict(want=101, command_lines=["vek-firmware.blk", "gone.blk"]),
    "empty_list_102": dict(want=102, text="No filename specified", files=(),
                           command_lines=["; only a comment"]),
    "no_command_file_102": dict(want=102, text="No filename specified",
                                args=["-c", "channel.ini", "-is", "Test"]),
    "controller_running_103": dict(want=103, ini_extra={"EmulatorStatus": "5"}),
    "erase_failed_105": dict(want=105, text="Cannot erase flash",
                             ini_extra={"EmulatorEraseResult": "27"}),
    "last_end_refused_106": dict(want=106, text="END command",
                                 ini_extra={"EmulatorEndError": "20"}),
    "command_file_missing_107": dict(want=107, text="Command file nothing.txt not found",
                                     args=["-c", "channel.ini", "-is", "Test", "nothing.txt"]),
    "flashcard_not_supported_108": dict(want=108, text="downloading to Flashcard",
                                        files=("vek-bacnet.blk",),
                                        ini_extra={"EmulatorStartAnswer": "2:1"}),
    "channel_options_incomplete_110": dict(want=110, args=["-c", "channel.ini", "list.txt"]),
    "erase_abandoned_28": dict(want=28, ini_extra={"EmulatorEraseResult": "28"}),
    "connect_refused_12": dict(want=12, text="Cannot connect to VEK",
                               ini_extra={"ChannelType": "1", "Emulator": "0"}),
    "start_refused_20": dict(want=20, text="Cannot start download",
                             ini_extra={"EmulatorStartAnswer": "0:20"}),
    "chunk_refused_32": dict(want=32, text="Download failure",
                             ini_extra={"EmulatorRefuseChunk": "3"}),
}

for _name, _args in FAILURES.items():
    CASES[_name] = (lambda n, a: lambda: failing(n, **a))(_name, _args)


@case
def invalid_file_101():
    r = Run("invalid_file_101")
    content = open(os.path.join(SOURCE, "samples", "vek-firmware.blk"), "rb").read()
    r.write("broken.blk", content[:-3])
    r.command_file(["broken.blk"])
    r.ini()
    expect_exit(r.unattended(), 101, r.stderr)
    r.expect_line(101, "broken.blk is not a valid BLK file")
    check(not os.path.exists(r.path("transcript.txt")), "the controller was contacted")


@case
def file_held_exclusively_101():
    # A program holding the file's exclusive lock keeps kestrel out, as a file held open is
    # on Windows.
    r = Run("file_held_exclusively_101")
    r.sample("vek-firmware.blk")
    r.command_file(["vek-firmware.blk"])
    r.ini()
    with open(r.path("vek-firmware.blk"), "rb") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        expect_exit(r.unattended(), 101, r.stderr)
    r.expect_line(101)


@case
def intermediate_end_refused_106():
    r = failing("intermediate_end_refused_106", 106, files=("vek-firmware.blk", "vek-bacnet.blk"),
                ini_extra={"EmulatorEndError": "20"})
    got = without_polls_and_speed(r.transcript())
    check(got == ["16:00", "18:0001"], "commands after a failed intermediate end: %s" % got)


@case
def erase_timeout_105():
    # The controller answers "still erasing" for ever: the run gives up after 30 seconds.
    failing("erase_timeout_105", 105, text="Cannot erase flash",
            ini_extra={"EmulatorEraseNever": "1", "EmulatorPollMs": "50"})


@case
def file_changed_during_download_111():
    # The file is cut short while the controller erases: the transfer cannot read it.
    r = Run("file_changed_during_download_111")
    r.sample("vek-firmware.blk")
    r.command_file(["vek-firmware.blk"])
    r.ini({"EmulatorEraseMs": "3000"})
    proc = r.kestrel("-c", "channel.ini", "-is", "Test", "list.txt", background=True)
    r.wait_for_transcript("16:00")
    with open(r.path("vek-firmware.blk"), "r+b") as f:
        f.truncate(100)
    expect_exit(r.finish(proc), 111, r.stderr)
    r.expect_line(111, "Cannot read")
    check(r.transcript()[-1] == "255:", "no abort command after the unreadable file")


@case
def sigint_twice_during_transfer_109():
    # Two Ctrl-C's during the transfer: one abort, the link closed, nothing cut short.
    r = Run("sigint_twice_during_transfer_109")
    name, content = long_firmware()
    r.write(name, content)
    r.command_file([name])
    r.ini({"EmulatorDelayMs": "5"})
    proc = r.kestrel("-c", "channel.ini", "-is", "Test", "list.txt", background=True)
    r.wait_for_data(20)
    proc.send_signal(signal.SIGINT)
    proc.send_signal(signal.SIGINT)
    expect_exit(r.finish(proc), 109, r.stderr)
    r.expect_line(109, "cancelled by the operator")
    check(r.transcript()[-1] == "255:", "no abort command after the cancel")
    check_prefix_image(r.dir, r.path(name))


@case
def sigterm_during_erase_105():
    r = Run("sigterm_during_erase_105")
    r.sample("vek-firmware.blk")
    r.command_file(["vek-firmware.blk"])
    r.ini({"EmulatorEraseMs": "60000"})
    proc = r.kestrel("-c", "channel.ini", "-is", "Test", "list.txt", background=True)
    r.wait_for_transcript("16:00")
    proc.send_signal(signal.SIGTERM)
    expect_exit(r.finish(proc), 105, r.stderr)
    r.expect_line(105, "Cannot erase flash Error: cancelled by the operator")
    with open(r.path("transcript.txt")) as f:
        check(" DATA " not in f.read(), "data sent after the cancel")
    check(r.transcript()[-1] == "4:00", "the erase wait did not end the run")


def check_prefix_image(folder, path):
    """Every byte in the controller's firmware flash is the file's byte at that address."""
    want = {}
    for s in segments(path):
        for address, data in s["records"]:
            for i, b in enumerate(data):
                want[address + i] = b
    image = os.path.join(folder, "flash-0.txt")
    check(os.path.exists(image), "no flash image")
    with open(image) as f:
        for line in f:
            a, n, h = line.split()
            data = bytes.fromhex(h)
            for i, b in enumerate(data):
                check(want.get(int(a, 16) + i) == b, "flash byte at 0x%x differs"
                      % (int(a, 16) + i))


# ---------------------------------------------------------------------------------------------
# vek-emulator over UDP loopback

@case
def udp_download():
    r = Run("udp_download")
    paths = [r.sample("vek-firmware.blk"), r.sample("vek-two-segments.blk")]
    r.command_file([os.path.basename(p) for p in paths])
    emu = Emulator(r.dir)
    try:
        r.ini(emu.keys(), emulator=False)
        expect_exit(r.unattended(), 0, r.stderr)
    finally:
        emu.stop()
    check_images(r.dir, plan(paths))
    got = without_polls_and_speed(r.transcript())
    check(got == ["16:00", "18:0001", "16:02", "18:0200"], "UDP command sequence %s" % got)


@case
def udp_sigint_109():
    # One Ctrl-C over UDP: the abort and the close come last, each answered.
    r = Run("udp_sigint_109")
    name, content = long_firmware()
    r.write(name, content)
    r.command_file([name])
    emu = Emulator(r.dir, "--delay-ms", "5")
    try:
        r.ini(emu.keys(), emulator=False)
        proc = r.kestrel("-c", "channel.ini", "-is", "Test", "list.txt", background=True)
        r.wait_for_data(20)
        proc.send_signal(signal.SIGINT)
        expect_exit(r.finish(proc), 109, r.stderr)
    finally:
        emu.stop()
    with open(r.path("transcript.txt")) as f:
        lines = f.read().splitlines()
    check(not any(l.endswith("-> none") for l in lines), "a call was left unanswered")
    check(" CMD 255 " in lines[-2] and " CLOSE " in lines[-1], "last calls %s" % lines[-2:])
    check_prefix_image(r.dir, r.path(name))


@case
def udp_sigint_twice_109():
    # A second Ctrl-C ends the run at once: nothing is sent after the abort, the port is
    # released without a close, and the flash holds only bytes of the file. Each answer
    # takes 50 ms, so the second signal (sent apart, since two at once may arrive as one)
    # comes while the abort, or the chunk before it, waits.
    r = Run("udp_sigint_twice_109")
    name, content = long_firmware()
    r.write(name, content)
    r.command_file([name])
    emu = Emulator(r.dir, "--delay-ms", "50")
    try:
        r.ini(emu.keys(), emulator=False)
        proc = r.kestrel("-c", "channel.ini", "-is", "Test", "-log", "run.log", "list.txt",
                         background=True)
        r.wait_for_data(5)
        proc.send_signal(signal.SIGINT)
        time.sleep(0.02)
        proc.send_signal(signal.SIGINT)
        expect_exit(r.finish(proc), 109, r.stderr)
    finally:
        emu.stop()
    with open(r.path("transcript.txt")) as f:
        lines = f.read().splitlines()
    aborts = [i for i, l in enumerate(lines) if " CMD 255 " in l]
    check(len(aborts) <= 1, "%d aborts" % len(aborts))
    check(not any(" DATA " in l for l in lines[aborts[0]:]) if aborts else True,
          "data after the abort")
    check(not any(" CLOSE " in l for l in lines), "a close was sent after the second cancel")
    with open(r.path("run.log")) as f:
        check("second cancel: port released at once" in f.read(), "the log lacks the release")
    check_prefix_image(r.dir, r.path(name))


def dead_line_cancel(name, answered, want, commands_sent, erase_ms="0"):
    """Kestrel with the largest timeout and retries against a controller that stops answering
    after `answered` calls; Ctrl-C once the first unanswered call arrived. Without an
    interruptible call the run would wait 21 minutes: the 120-second limit of the case fails
    it. After the cancel, every call gets exactly one attempt."""
    r = Run(name)
    r.sample("vek-firmware.blk")
    r.command_file(["vek-firmware.blk"])
    emu = Emulator(r.dir, "--dead-after", str(answered), "--erase-ms", erase_ms)
    try:
        r.ini(emu.keys({"UdpTimeoutMs": "60000", "UdpRetries": "20"}), emulator=False)
        proc = r.kestrel("-c", "channel.ini", "-is", "Test", "list.txt", background=True)
        deadline = time.time() + 60
        while not (os.path.exists(r.path("transcript.txt")) and
                   len(open(r.path("transcript.txt")).read().splitlines()) > answered):
            check(time.time() < deadline, "the unanswered call never came")
            time.sleep(0.01)
        proc.send_signal(signal.SIGINT)
        expect_exit(r.finish(proc), want, r.stderr)
    finally:
        emu.stop()
    with open(r.path("transcript.txt")) as f:
        calls = [l.split()[1:3] for l in f.read().splitlines()]
    r.expect_line(want, "cancelled by the operator")
    check(["CMD", "16"] not in calls[answered + 1:], "the controller was started after the cancel")
    for call in (["CMD", "255"], ["CLOSE"]):
        sent = sum(1 for c in calls[answered + 1:] if c[:len(call)] == call)
        check(sent == commands_sent.count(call[0]), "%s sent %d times after the cancel"
              % (" ".join(call), sent))
    return calls


@case
def udp_dead_line_cancel_during_status_109():
    # The status read waits: the run ends before the start, with one try of the close.
    calls = dead_line_cancel("udp_dead_line_cancel_during_status_109", 1, 109, ["CLOSE"])
    check(not any(c[0] == "CMD" for c in calls), "commands sent: %s" % calls)


@case
def udp_dead_line_cancel_during_erase_105():
    dead_line_cancel("udp_dead_line_cancel_during_erase_105", 6, 105, ["CLOSE"], "600000")


@case
def udp_dead_line_cancel_during_transfer_109():
    dead_line_cancel("udp_dead_line_cancel_during_transfer_109", 8, 109, ["CMD", "CLOSE"])


@case
def signals_hup_and_quit_cancel_as_sigterm_105():
    for sig in (signal.SIGHUP, signal.SIGQUIT):
        r = Run("signal_%s_during_erase_105" % sig.name)
        r.sample("vek-firmware.blk")
        r.command_file(["vek-firmware.blk"])
        r.ini({"EmulatorEraseMs": "60000"})
        proc = r.kestrel("-c", "channel.ini", "-is", "Test", "list.txt", background=True)
        r.wait_for_transcript("16:00")
        proc.send_signal(sig)
        expect_exit(r.finish(proc), 105, r.stderr)
        r.expect_line(105, "Cannot erase flash Error: cancelled by the operator")


@case
def sigusr_ignored_0():
    # SIGUSR1 and SIGUSR2 neither end nor cancel a download.
    r = Run("sigusr_ignored_0")
    name, content = long_firmware()
    r.write(name, content)
    r.command_file([name])
    r.ini({"EmulatorDelayMs": "2"})
    proc = r.kestrel("-c", "channel.ini", "-is", "Test", "list.txt", background=True)
    r.wait_for_data(20)
    proc.send_signal(signal.SIGUSR1)
    proc.send_signal(signal.SIGUSR2)
    expect_exit(r.finish(proc), 0, r.stderr)
    check_images(r.dir, plan([r.path(name)]))


@case
def file_rewritten_during_download_111():
    # Other bytes of the same size written into the file while the controller erases (as a
    # copy over it does): the bytes read for sending differ from those checked.
    r = Run("file_rewritten_during_download_111")
    name, content = long_firmware()
    r.write(name, content)
    r.command_file([name])
    r.ini({"EmulatorEraseMs": "1500"})
    proc = r.kestrel("-c", "channel.ini", "-is", "Test", "list.txt", background=True)
    r.wait_for_transcript("16:00")
    other = bytearray(content)
    other[-1] ^= 0xFF
    with open(r.path(name), "r+b") as f:
        f.write(bytes(other))
    expect_exit(r.finish(proc), 111, r.stderr)
    r.expect_line(111, "Cannot read")
    got = without_polls_and_speed(r.transcript())
    check(got == ["16:00", "255:"], "commands %s: no end after the changed file" % got)


@case
def udp_no_answer_22():
    r = Run("udp_no_answer_22")
    r.sample("vek-firmware.blk")
    r.command_file(["vek-firmware.blk"])
    emu = Emulator(r.dir, "--dead-after", "6")
    try:
        r.ini(emu.keys({"UdpTimeoutMs": "100", "UdpRetries": "1"}), emulator=False)
        expect_exit(r.unattended(), 22, r.stderr)
    finally:
        emu.stop()
    r.expect_line(22)


# ---------------------------------------------------------------------------------------------
# Eight controllers at once with GNU parallel, as the README shows

PARALLEL_CONTROLLERS = 8


@case
def parallel_8_controllers():
    r = Run("parallel_8_controllers")
    paths = [r.sample("vek-firmware.blk"), r.sample("vek-bacnet.blk")]
    r.command_file([os.path.basename(p) for p in paths])
    emulators, sections = [], []
    try:
        ini = ""
        for i in range(1, PARALLEL_CONTROLLERS + 1):
            folder = r.path("line%d" % i)
            os.makedirs(folder)
            emu = Emulator(folder)
            emulators.append(emu)
            sections.append("Line%d" % i)
            ini += "[Line%d]\n" % i + "".join("%s=%s\n" % kv for kv in emu.keys().items())
        r.write("lines.ini", ini.encode())
        done = subprocess.run(
            ["parallel", "--will-cite", "--jobs", "0", "--joblog", "jobs.tsv",
             KESTREL + " -log {}.run.log -c lines.ini -is {} -f list.txt > {}.log 2>&1",
             ":::"] + sections,
            cwd=r.dir, capture_output=True, text=True, timeout=240)
        check(done.returncode == 0, "parallel: %d failed jobs: %s" % (done.returncode, done.stderr))
    finally:
        for emu in emulators:
            emu.stop()
    with open(r.path("jobs.tsv")) as f:
        rows = [line.rstrip("\n").split("\t") for line in f][1:]
    check(len(rows) == PARALLEL_CONTROLLERS, "%d jobs ran" % len(rows))
    check(all(row[6] == "0" for row in rows), "exit codes %s" % [row[6] for row in rows])
    for i in range(1, PARALLEL_CONTROLLERS + 1):
        check_images(r.path("line%d" % i), plan(paths))
        with open(r.path("Line%d.log" % i)) as f:
            check("Succeeded. (exit code 0)" in f.read(), "Line%d.log has no success line" % i)
        # Each run's own log names its section and ends with its exit code.
        with open(r.path("Line%d.run.log" % i)) as f:
            log = f.read().splitlines()
        check(any(("-is Line%d " % i) in line for line in log[:2]),
              "Line%d.run.log does not name its section" % i)
        check(log and log[-1].endswith(" exit: 0"), "Line%d.run.log ends %r" % (i, log[-1:]))


def main():
    return case_main(CASES)


if __name__ == "__main__":
    sys.exit(main())
