#!/usr/bin/env python3
"""End-to-end runs of the real `kestrel` program.

Each case builds a folder with firmware block files, a command file and a channel ini
section, runs kestrel in it against the built-in emulated controller or `vek-emulator` over
UDP loopback or a pseudo-terminal line, and checks the exit code, the message line on
stderr, and for downloads the controller's flash images against the firmware files'
records, byte for byte. The exit-code cases that Kestrel.exe shares are rows of the common
table (e2e_common/cases.py); this file runs them with kestrel's switches.

    kestrel_e2e.py --list          names of the cases
    kestrel_e2e.py --case NAME     runs one case (exit 0 when it passes)

The environment comes from the test registration: KESTREL_SOURCE_DIR and KESTREL_NATIVE_BIN.
"""
import fcntl
import json
import os
import re
import signal
import subprocess
import sys
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_common.blockfile import INFO_MARKERS, long_firmware, plan  # noqa: E402
from e2e_common.cases import (EXIT_CASES, LOG_LINE, CaseFolder, ExitCase,  # noqa: E402
                              check_exit_case, check_whole_runs, run_exit_case,
                              runs_in_log)
from e2e_common.controller import (Emulator, check_images, check_prefix_image,  # noqa: E402
                                   transcript_calls, without_polls_and_speed)
from e2e_common.relays import PtyLine  # noqa: E402
from e2e_common.runner import NATIVE_BIN, Cases, Failure, case_main, check  # noqa: E402

KESTREL = os.path.join(NATIVE_BIN, "cli", "kestrel")


def expect_exit(got, want, stderr=""):
    check(got == want, "exit code %d, expected %d; stderr: %r" % (got, want, stderr))


EMULATED_NOTE = "into the built-in emulated controller, no hardware"


class Run(CaseFolder):
    LINE_END = "\n"

    def __init__(self, name):
        super().__init__("cli-e2e", name)
        self.stderr = ""
        self.stdout = ""
        # The user's settings folder is the case's own, so that no file of the machine's
        # user decides the channel.
        self.env = dict(os.environ, XDG_CONFIG_HOME=self.path("config"))

    def kestrel(self, *args, background=False, timeout=120):
        cmd = [KESTREL] + list(args)
        if background:
            return subprocess.Popen(cmd, cwd=self.dir, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=True, env=self.env)
        done = subprocess.run(cmd, cwd=self.dir, capture_output=True, text=True,
                              timeout=timeout, env=self.env)
        self.stdout, self.stderr = done.stdout, done.stderr
        return done.returncode

    def emulated(self):
        """True when the case's channel section selects the built-in controller."""
        path = self.path("channel.ini")
        return os.path.exists(path) and "Emulator=1" in open(path).read()

    def finish(self, proc):
        self.stdout, self.stderr = proc.communicate(timeout=120)
        return proc.returncode

    def unattended(self, *switches, command_file="list.txt"):
        return self.kestrel(*switches, "-c", "channel.ini", "-is", "Test", "-f", command_file)

    def expect_line(self, code, text=None, emulated=None):
        """stderr holds exactly one line, the message with the exit code, and for a run into
        the built-in controller a last line that says so."""
        lines = self.stderr.splitlines()
        if emulated is None:
            emulated = self.emulated()
        if emulated:
            note = "kestrel: exit code %d, %s" % (code, EMULATED_NOTE)
            check(lines and lines[-1] == note, "last stderr line %r, expected %r"
                  % (lines[-1:], note))
            lines = lines[:-1]
        check(len(lines) == 1, "stderr lines: %r" % lines)
        check(lines[0].endswith("(exit code %d)" % code), "message line %r" % lines[0])
        if text is not None:
            check(text in lines[0], "message line %r lacks %r" % (lines[0], text))

    def abandon(self, proc):
        if proc.poll() is None:
            proc.kill()
            proc.communicate(timeout=30)


CASES = Cases()
case = CASES.case


# ---------------------------------------------------------------------------------------------
# Exit codes of unattended runs: the common table and kestrel's own rows

def cli_args(row):
    """The command line of a row of the exit-code table."""
    if row.cli_args is not None:
        return list(row.cli_args)
    log = ["-log", "run.log"] if row.log else []
    return [*row.cli_switches, *log, "-c", "channel.ini", "-is", "Test", "-f", "list.txt"]


def run_row(row):
    r = Run(row.name_in("cli"))
    code, paths = run_exit_case(r, row, cli_args(row))
    expect_exit(code, row.want, r.stderr)
    r.expect_line(row.want, row.text, row.cli_note)
    check_exit_case(r, row, paths)
    return r


# Exit-code cases that only kestrel runs, in the shape of the common table.
CLI_EXIT_CASES = [
    ExitCase("download_no_progress", 0, files=("vek-two-segments.blk",),
             cli_switches=("--no-progress",), images={},
             commands=("16:00", "18:0001", "16:02", "18:0200"),
             text="Download of vek-two-segments.blk Succeeded."),
    ExitCase("no_command_file_102", 102, cli_args=("-c", "channel.ini", "-is", "Test"),
             text="No filename specified"),
    ExitCase("udp_no_answer_22", 22, udp=True, emulator_options=("--dead-after", "6"),
             ini={"UdpTimeoutMs": "100", "UdpRetries": "1"}),
]

for _row in EXIT_CASES + CLI_EXIT_CASES:
    CASES.add(_row.name_in("cli"), (lambda row: lambda: run_row(row))(_row))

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
    paths = r.listed(["vek-firmware.blk", "vek-bacnet.blk"])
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
    path = r.listed([(name, content)])[0]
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


@case
def file_held_exclusively_101():
    # A program holding the file's exclusive lock keeps kestrel out, as a file held open is
    # on Windows.
    r = Run("file_held_exclusively_101")
    r.listed(["vek-firmware.blk"])
    r.ini()
    with open(r.path("vek-firmware.blk"), "rb") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        expect_exit(r.unattended(), 101, r.stderr)
    r.expect_line(101)


def signalled_run(name, signals, when, ini, long=False, switches=()):
    """A run into the built-in controller that gets `signals` once the transfer is under way
    (`when` "transfer": 20 data chunks arrived) or the controller erases ("erase"); the file
    is vek-firmware.blk, or about 300 chunks when `long`. Returns the case, the file's path
    and the exit code."""
    r = Run(name)
    path = r.listed([long_firmware() if long else "vek-firmware.blk"])[0]
    r.ini(ini)
    proc = r.kestrel(*switches, "-c", "channel.ini", "-is", "Test", "list.txt", background=True)
    try:
        if when == "transfer":
            r.wait_for_data(20)
        else:
            r.wait_for_transcript("16:00")
        for sig in signals:
            proc.send_signal(sig)
        return r, path, r.finish(proc)
    finally:
        r.abandon(proc)


@case
def sigint_twice_during_transfer_109():
    # Two Ctrl-C's during the transfer: one abort, the link closed, nothing cut short.
    r, path, code = signalled_run("sigint_twice_during_transfer_109",
                                  (signal.SIGINT, signal.SIGINT), "transfer",
                                  {"EmulatorDelayMs": "5"}, long=True)
    expect_exit(code, 109, r.stderr)
    r.expect_line(109, "cancelled by the operator")
    check(r.transcript()[-1] == "255:", "no abort command after the cancel")
    check_prefix_image(r.dir, path)


def erase_cancelled_by(name, sig):
    """SIGTERM, SIGHUP and SIGQUIT during the erase: the erase wait ends the run with 105,
    and no data follows."""
    r, _, code = signalled_run(name, (sig,), "erase", {"EmulatorEraseMs": "60000"})
    expect_exit(code, 105, r.stderr)
    r.expect_line(105, "Cannot erase flash Error: cancelled by the operator")
    check(not any(" DATA " in line for line in r.transcript_lines()), "data sent after the cancel")
    check(r.transcript()[-1] == "4:00", "the erase wait did not end the run")


@case
def sigterm_during_erase_105():
    erase_cancelled_by("sigterm_during_erase_105", signal.SIGTERM)


# ---------------------------------------------------------------------------------------------
# Where the settings come from, and runs into the built-in controller telling so

@case
def user_settings_file_emulated_run_says_so():
    # No -c: the user's vekcom.ini is read; its section says Emulator=1, so every outcome of
    # the run says that no hardware was reached.
    r = Run("user_settings_file_emulated_run_says_so")
    paths = r.listed(["vek-firmware.blk"])
    os.makedirs(r.path("config/kestrel"))
    user_file = r.path("config/kestrel/vekcom.ini")
    r.ini(name="config/kestrel/vekcom.ini", section="GoOnline",
          extra={"EmulatorTranscript": r.path("transcript.txt"), "EmulatorImageDir": r.dir})
    expect_exit(r.kestrel("--help"), 0, r.stderr)
    check("Settings: %s, section [GoOnline]" % user_file in r.stdout,
          "--help does not name the file read: %r" % r.stdout[-300:])
    expect_exit(r.kestrel("--json", "-log", "run.log", "list.txt"), 0, r.stderr)
    r.expect_line(0, "Succeeded.", emulated=True)
    outcome = json.loads(r.stdout.splitlines()[-1])
    check(outcome["event"] == "outcome" and outcome["emulated"] is True,
          "JSON outcome %s" % outcome)
    entries = r.log_entries("run.log")
    check("settings: %s, section [GoOnline]" % user_file in entries,
          "the log does not name the settings file: %r" % entries[:4])
    outcomes = [e for e in entries if e.startswith("outcome: ")]
    check(len(outcomes) == 1 and outcomes[0].startswith("outcome: exit code 0, Download of")
          and EMULATED_NOTE in outcomes[0], "log outcome %r" % outcomes)
    check_images(r.dir, plan(paths))


@case
def no_settings_file_is_the_real_serial_line():
    # Without any settings file the run goes to the serial line COM1, never into the
    # built-in controller.
    r = Run("no_settings_file_is_the_real_serial_line")
    r.listed(["vek-firmware.blk"])
    system_file = "/etc/kestrel/vekcom.ini"
    expect_exit(r.kestrel("--help"), 0, r.stderr)
    if os.path.exists(system_file):
        check("Settings: %s, section [GoOnline]" % system_file in r.stdout,
              "--help does not name %s" % system_file)
        print("%s exists on this machine: the run without settings is not tried" % system_file)
        return
    looked = re.search(r"Settings: no settings file \(looked for (.*)\): the default channel, "
                       r"the serial line COM1 \(/dev/ttyS0\) at 9600 baud", r.stdout)
    check(looked, "--help: %r" % r.stdout[-300:])
    # The build tree's own file comes first here; the user's and the system's follow.
    check(looked.group(1).endswith("%s, %s" % (r.path("config/kestrel/vekcom.ini"), system_file)),
          "places looked at: %s" % looked.group(1))
    got = r.kestrel("--json", "-log", "run.log", "list.txt")
    check(got != 0, "a run without settings succeeded: %r" % r.stderr)
    check(EMULATED_NOTE not in r.stderr, "stderr: %r" % r.stderr)
    outcome = json.loads(r.stdout.splitlines()[-1])
    check(outcome["emulated"] is False and outcome["exitCode"] == got, "outcome %s" % outcome)
    entries = r.log_entries("run.log")
    check(any(e.startswith("settings: no settings file") for e in entries), "log %r" % entries)
    check(any(e.startswith("channel: Connecting to | COM1 at 9600 bauds") for e in entries),
          "log %r" % entries)


@case
def default_section_without_emulator_is_a_real_port_13():
    # The user's section names a serial device that is not there: 13 with its name.
    r = Run("default_section_without_emulator_is_a_real_port_13")
    r.listed(["vek-firmware.blk"])
    os.makedirs(r.path("config/kestrel"))
    r.write("config/kestrel/vekcom.ini",
            ("[GoOnline]\nSerialDevice=%s\n" % r.path("no-such-tty")).encode())
    expect_exit(r.kestrel("list.txt"), 13, r.stderr)
    r.expect_line(13, r.path("no-such-tty"), emulated=False)


@case
def fifo_inputs_are_refused_at_once():
    # A FIFO as the log, the settings file or the command file would block the open for
    # ever; each gets its file's code at once, before any contact.
    r = Run("fifo_inputs_are_refused_at_once")
    r.listed(["vek-firmware.blk"])
    r.ini()
    os.mkfifo(r.path("fifo"))
    # The log is refused before the settings are read, a settings FIFO reaches nothing; the
    # command file is loaded once the setup (the built-in controller) is read.
    cases = [
        (["-log", "fifo", "-c", "channel.ini", "-is", "Test", "list.txt"], 113,
         "Cannot open the log file fifo", False),
        (["-c", "fifo", "-is", "Test", "list.txt"], 18, "not a regular file", False),
        (["-c", "channel.ini", "-is", "Test", "fifo"], 107, "Command file fifo not found", True),
    ]
    for args, code, text, emulated in cases:
        try:
            got = r.kestrel(*args, timeout=20)
        except subprocess.TimeoutExpired:
            raise Failure("kestrel %s hung on the FIFO" % " ".join(args))
        expect_exit(got, code, r.stderr)
        r.expect_line(code, text, emulated)
    check(not os.path.exists(r.path("transcript.txt")), "the controller was contacted")


@case
def log_that_names_an_input_113():
    # The log would write into an input: refused, and the input stays as it was.
    r = Run("log_that_names_an_input_113")
    r.listed(["vek-firmware.blk"])
    r.ini()
    os.symlink("vek-firmware.blk", r.path("other-name.blk"))
    for name in ["list.txt", "channel.ini", "vek-firmware.blk", "other-name.blk"]:
        before = open(r.path(name), "rb").read()
        expect_exit(r.unattended("-log", name), 113, r.stderr)
        r.expect_line(113, "Cannot open the log file %s" % name, emulated=False)
        check(open(r.path(name), "rb").read() == before, "the log wrote into %s" % name)
    check(not os.path.exists(r.path("transcript.txt")), "the controller was contacted")


@case
def closed_stdout_and_stderr():
    # With descriptors 1 and 2 closed, the log must not take their place and receive the
    # JSON events or the messages.
    r = Run("closed_stdout_and_stderr")
    r.listed(["vek-firmware.blk"])
    r.ini()
    done = subprocess.run(
        ["sh", "-c", 'exec "$0" "$@" >&- 2>&-', KESTREL, "--json", "-log", "run.log",
         "-c", "channel.ini", "-is", "Test", "list.txt"],
        cwd=r.dir, env=r.env, timeout=120)
    expect_exit(done.returncode, 0)
    entries = r.log_entries("run.log")
    check(entries[-1] == "exit: 0", "log ends %r" % entries[-1:])


@case
def unknown_option_110():
    # kestrel --verfy must not download: the usage, exit 110, nothing contacted.
    r = Run("unknown_option_110")
    r.listed(["vek-firmware.blk"])
    r.ini()
    expect_exit(r.kestrel("--verfy", "-c", "channel.ini", "-is", "Test", "-f", "list.txt"),
                110, r.stderr)
    check(r.stderr.startswith("Usage: kestrel"), "no usage on stderr: %r" % r.stderr[:200])
    last = r.stderr.splitlines()[-1]
    check(last == "kestrel: Unknown option --verfy (exit code 110)", "last line %r" % last)
    check(r.stdout == "", "stdout %r" % r.stdout)
    check(not os.path.exists(r.path("transcript.txt")), "the controller was contacted")


@case
def cancel_is_told_alike_everywhere_109():
    # After a Ctrl-C the JSON events, the log and stderr tell the same story in one order.
    r, _, code = signalled_run("cancel_is_told_alike_everywhere_109", (signal.SIGINT,),
                               "transfer", {"EmulatorDelayMs": "5"}, long=True,
                               switches=("--json", "-log", "run.log"))
    expect_exit(code, 109, r.stderr)
    told = "Download cancelled by the operator"
    r.expect_line(109, told)
    events = [json.loads(line) for line in r.stdout.splitlines()]
    ends = [e for e in events if e["event"] == "step" and e["phase"] == "end"
            and e["step"] == "transfer"]
    check(len(ends) == 1 and ends[0]["result"] == 109 and ends[0]["cancelled"],
          "transfer end %s" % ends)
    order = [e["step"] for e in events if e["event"] == "step"
             and (e["step"] == "abort" or (e["step"] == "transfer" and e["phase"] == "end"))]
    check(order[:2] == ["transfer", "abort"], "JSON order %s" % order)
    outcome = events[-1]
    check(outcome["exitCode"] == 109 and outcome["text"] == told, "outcome %s" % outcome)
    entries = r.log_entries("run.log")
    steps = [e.split(",")[0] for e in entries if e.startswith("step: transfer")
             or e.startswith("step: abort")]
    check(steps == ["step: transfer Firmware", "step: abort"], "log order %s" % steps)
    check(any(e.startswith("step: transfer Firmware, result 109,") for e in entries),
          "log transfer %r" % [e for e in entries if "transfer" in e])
    outcomes = [e for e in entries if e.startswith("outcome: ")]
    check(outcomes == ["outcome: exit code 109, %s, %s" % (told, EMULATED_NOTE)],
          "log outcome %r" % outcomes)


@case
def runs_sharing_a_log_keep_every_line():
    # Six runs append to one log at once: every line whole, each with its run's id.
    r = Run("runs_sharing_a_log_keep_every_line")
    r.listed(["vek-firmware.blk", "vek-bacnet.blk"])
    ini = ""
    for i in range(6):
        ini += "[Run%d]\nEmulator=1\n" % i
    r.write("channel.ini", ini.encode())
    expect_exit(r.kestrel("-log", "alone.log", "-c", "channel.ini", "-is", "Run0", "list.txt"),
                0, r.stderr)
    alone = len(r.log_lines("alone.log"))
    procs = [r.kestrel("-log", "shared.log", "-c", "channel.ini", "-is", "Run%d" % i,
                       "list.txt", background=True) for i in range(6)]
    for proc in procs:
        expect_exit(r.finish(proc), 0, r.stderr)
    runs = runs_in_log(r.log_lines("shared.log"))
    check(sorted(runs) == sorted(p.pid for p in procs), "run ids %s" % sorted(runs))
    check_whole_runs(runs, alone)


@case
def full_disk_log_is_reported_once_and_the_next_run_starts_a_line():
    # A file size limit stands in for a full disk: the log is cut in the middle of a line.
    # The run reports it once and ends as it would; the next run's first line does not
    # continue the cut one.
    import resource
    r = Run("full_disk_log_is_reported_once_and_the_next_run_starts_a_line")
    r.listed(["vek-firmware.blk"])
    r.write("channel.ini", b"[Test]\nEmulator=1\n")

    def limited(size):
        def apply():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
        return apply

    # A limit that falls just after a line's end cuts nothing; one a few bytes on does.
    for size in (700, 737, 774):
        if os.path.exists(r.path("run.log")):
            os.remove(r.path("run.log"))
        done = subprocess.run([KESTREL, "-log", "run.log", "-c", "channel.ini", "-is", "Test",
                               "list.txt"], cwd=r.dir, env=r.env, capture_output=True,
                              text=True, timeout=120, preexec_fn=limited(size))
        expect_exit(done.returncode, 0, done.stderr)
        lines = done.stderr.splitlines()
        warnings = [l for l in lines
                    if l.startswith("kestrel: warning: cannot write to the log file")]
        check(len(warnings) == 1, "stderr %r" % lines)
        check(lines[-1] == "kestrel: exit code 0, " + EMULATED_NOTE, "last line %r" % lines[-1])
        with open(r.path("run.log"), "rb") as f:
            first = f.read()
        check(len(first) == size, "the log holds %d bytes under a %d-byte limit"
              % (len(first), size))
        if not first.endswith(b"\n"):
            break
    check(not first.endswith(b"\n"), "no limit cut a line")
    expect_exit(r.unattended("-log", "run.log"), 0, r.stderr)
    with open(r.path("run.log"), "rb") as f:
        both = f.read()
    # The cut line stays as it is, ended by the second run, whose first line is its own.
    check(both.startswith(first + b"\n"),
          "the first run's bytes changed or were continued: %r" % both[len(first) - 40:
                                                                     len(first) + 40])
    second = LOG_LINE.match(both[len(first) + 1:].decode(errors="replace").splitlines()[0])
    check(second and second.group(2).startswith("program: Kestrel "),
          "the second run does not start with its own first line: %r"
          % both[len(first) + 1:len(first) + 120])


# ---------------------------------------------------------------------------------------------
# vek-emulator over UDP loopback

@case
def udp_sigint_109():
    # One Ctrl-C over UDP: the abort and the close come last, each answered.
    r = Run("udp_sigint_109")
    name, content = long_firmware()
    r.listed([(name, content)])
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
    r.listed([(name, content)])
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
    r.listed(["vek-firmware.blk"])
    emu = Emulator(r.dir, "--dead-after", str(answered), "--erase-ms", erase_ms)
    try:
        r.ini(emu.keys({"UdpTimeoutMs": "60000", "UdpRetries": "20"}), emulator=False)
        proc = r.kestrel("-c", "channel.ini", "-is", "Test", "list.txt", background=True)
        r.wait_for_calls(answered)
        proc.send_signal(signal.SIGINT)
        expect_exit(r.finish(proc), want, r.stderr)
    finally:
        emu.stop()
    calls = transcript_calls(r.path("transcript.txt"))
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
        erase_cancelled_by("signal_%s_during_erase_105" % sig.name, sig)


@case
def sigusr_ignored_0():
    # SIGUSR1 and SIGUSR2 neither end nor cancel a download.
    r, path, code = signalled_run("sigusr_ignored_0", (signal.SIGUSR1, signal.SIGUSR2),
                                  "transfer", {"EmulatorDelayMs": "2"}, long=True)
    expect_exit(code, 0, r.stderr)
    check_images(r.dir, plan([path]))


# ---------------------------------------------------------------------------------------------
# Eight controllers at once with GNU parallel, as the README shows

PARALLEL_CONTROLLERS = 8


@case
def parallel_8_controllers():
    r = Run("parallel_8_controllers")
    paths = r.listed(["vek-firmware.blk", "vek-bacnet.blk"])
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


# ---------------------------------------------------------------------------------------------
# The serial channel over a pseudo-terminal line to vek-emulator --serial


def serial_line(**damage):
    """A PtyLine that garbles the bytes sent while the two ends' rates differ, as a wire
    does; `damage` as PtyLine takes it."""
    return PtyLine(rate_mismatch_garbles=True, **damage)


def serial_keys(line, timeout_ms=200, retries=3):
    return {"ChannelType": "0", "ComPort": "1", "BaudRate": "9600",
            "SerialDevice": line.devices[0], "SerialTimeoutMs": str(timeout_ms),
            "SerialRetries": str(retries)}


def serial_run(name, line, emulator_options=(), files=("vek-firmware.blk",), retries=3):
    """kestrel downloads the files over the line; returns the case, the paths and the exit."""
    r = Run(name)
    paths = r.listed(files)
    r.ini(serial_keys(line, retries=retries), emulator=False)
    emu = Emulator(r.dir, *emulator_options, serial=line.devices[1])
    try:
        code = r.unattended()
    finally:
        emu.stop()
    return r, paths, code


@case
def serial_download():
    line = serial_line()
    try:
        r, paths, code = serial_run("serial_download", line,
                                    files=("vek-firmware.blk", "vek-two-segments.blk"))
    finally:
        line.close()
    expect_exit(code, 0, r.stderr)
    check_images(r.dir, plan(paths))
    check("3:0001c200" in r.transcript(), "no switch to 115200 in %s" % r.transcript())


@case
def serial_lost_speed_answer():
    # The controller switched to 115200 but its answer was lost: the library finds it at the
    # new rate (a status read there) and the download goes on there.
    line = serial_line(lose_speed="answer")
    try:
        r, paths, code = serial_run("serial_lost_speed_answer", line)
    finally:
        line.close()
    check(line.lost > 0, "the relay lost no answer")
    expect_exit(code, 0, r.stderr)
    check_images(r.dir, plan(paths))
    with open(r.path("transcript.txt")) as f:
        lines = [l.split()[1] for l in f if len(l.split()) > 1]
    speed = [i for i, l in enumerate(lines) if l == "CMD"]
    check("STATUS" in lines[speed[0]:], "no status probe after the lost answer: %s" % lines)


@case
def serial_silent_after_speed_switch_22():
    # Nothing comes back from the line-speed answer on: the line's code 22, never 105, and
    # no erase is polled.
    line = serial_line(lose_speed="silence")
    try:
        r, _, code = serial_run("serial_silent_after_speed_switch_22", line, retries=1)
    finally:
        line.close()
    expect_exit(code, 22, r.stderr)
    got = r.transcript()
    check(not any(c.startswith("4:") for c in got), "an erase poll after a dead switch: %s" % got)


@case
def serial_noise_one_percent_per_byte():
    # Every byte in either direction damaged with a chance of 1 %: a run either gives exactly
    # the file (0) or ends with the line's code (22); never an erase or transfer code.
    outcomes = []
    for seed in range(1, 17):
        # At most 40 damaged bytes a run, and 8 retransmissions, so that a run can get through
        # in the end.
        line = serial_line(per_byte=0.01, seed=seed, max_damage=40)
        try:
            r, paths, code = serial_run("serial_noise_%d" % seed, line, retries=8)
        finally:
            line.close()
        outcomes.append(code)
        check(code in (0, 22), "seed %d: exit %d; stderr: %r" % (seed, code, r.stderr))
        if code == 0:
            check_images(r.dir, plan(paths))
    print("1 %% per byte, %d seeds: %d exact, %d ended 22" %
          (len(outcomes), outcomes.count(0), outcomes.count(22)))


@case
def serial_rerun_after_killed_transfer():
    # A run killed at 115200 during the transfer leaves the controller at that rate; the next
    # run, started at once, finds it there and downloads the whole file.
    line = serial_line()
    r = Run("serial_rerun_after_killed_transfer")
    name, content = long_firmware()
    path = r.listed([(name, content)])[0]
    r.ini(serial_keys(line), emulator=False)
    emu = Emulator(r.dir, "--line-timing", "1", serial=line.devices[1])
    try:
        proc = r.kestrel("-c", "channel.ini", "-is", "Test", "-f", "list.txt", background=True)
        r.wait_for_data(20)
        proc.kill()
        proc.wait(timeout=30)
        check("3:0001c200" in r.transcript(), "the killed run never switched to 115200")
        expect_exit(r.unattended(), 0, r.stderr)
    finally:
        emu.stop()
        line.close()
    check_images(r.dir, plan([path]))


# ---------------------------------------------------------------------------------------------
# The check of the controller's flash

# Faults of vek-firmware.blk's one segment (data calls: the information record, then 256
# bytes at 0x10000 and chunks of 672 bytes from 0x10100): each damages one chunk, which the
# outcome must name.
FLASH_FAULTS = {
    "flip": (("EmulatorFlipBit", "0:66480"), ("--flip-bit", "0:66480"), 0x103A0, 672),
    "lose": (("EmulatorLoseChunk", "3"), ("--lose-chunk", "3"), 0x10100, 672),
    "shift": (("EmulatorShiftChunk", "4"), ("--shift-chunk", "4"), 0x103A0, 672),
}


def check_verify_failure(r, code, address, length):
    """Exit 114 naming the chunk, one verify event that differs with that chunk, no end."""
    expect_exit(code, 114, r.stderr)
    named = "chunk 0x%08X-0x%08X (%d bytes)" % (address, address + length - 1, length)
    check(named in r.stderr and "file vek-firmware.blk, target Firmware" in r.stderr,
          "stderr %r does not name %s" % (r.stderr, named))
    events = [json.loads(line) for line in r.stdout.splitlines()]
    verify = [e for e in events if e["event"] == "verify"]
    check(len(verify) == 1 and not verify[0]["match"] and verify[0]["badAddress"] == address
          and verify[0]["badLength"] == length
          and verify[0]["expectedCrc"] != verify[0]["controllerCrc"], "verify events %s" % verify)
    check(not events[-1]["verified"], "outcome %s" % events[-1])
    got = without_polls_and_speed(r.transcript())
    check(got == ["16:00", "255:"], "commands %s: the end was sent or the abort was not" % got)


def verify_fault_case(transport, fault, no_digest):
    name = "verify_%s_%s%s" % (transport, fault, "_no_digest" if no_digest else "")
    key, option, address, length = FLASH_FAULTS[fault]
    r = Run(name)
    r.listed(["vek-firmware.blk"])
    options = list(option) + (["--no-digest"] if no_digest else [])
    line = emu = None
    try:
        if transport == "builtin":
            extra = {key[0]: key[1], "EmulatorTranscript": r.path("transcript.txt"),
                     "EmulatorImageDir": r.dir}
            if no_digest:
                extra["EmulatorNoDigest"] = "1"
            r.ini(extra)
        elif transport == "udp":
            emu = Emulator(r.dir, *options)
            r.ini(emu.keys(), emulator=False)
        else:
            line = serial_line()
            r.ini(serial_keys(line), emulator=False)
            emu = Emulator(r.dir, *options, serial=line.devices[1])
        code = r.unattended("--json")
    finally:
        if emu is not None:
            emu.stop()
        if line is not None:
            line.close()
    if no_digest:
        # Nothing can tell the damage: the run succeeds and says that it did not verify.
        expect_exit(code, 0, r.stderr)
        check("kestrel: exit code 0, not verified (the controller cannot report its flash)"
              in r.stderr.splitlines(), "stderr %r" % r.stderr)
        outcome = json.loads(r.stdout.splitlines()[-1])
        check(outcome["verified"] is False, "outcome %s" % outcome)
        check("DIGEST" not in open(r.path("transcript.txt")).read(), "a digest was asked")
    else:
        check_verify_failure(r, code, address, length)


for _transport in ("builtin", "udp", "serial"):
    for _fault in FLASH_FAULTS:
        for _no_digest in (False, True):
            CASES["verify_%s_%s%s" % (_transport, _fault, "_no_digest" if _no_digest else "")] = (
                lambda t, f, n: lambda: verify_fault_case(t, f, n))(_transport, _fault, _no_digest)


@case
def verify_json_events_of_a_good_download():
    r = Run("verify_json_events_of_a_good_download")
    paths = r.listed(["vek-firmware.blk", "vek-bacnet.blk"])
    r.ini()
    expect_exit(r.unattended("--json"), 0, r.stderr)
    events = [json.loads(line) for line in r.stdout.splitlines()]
    verify = [e for e in events if e["event"] == "verify"]
    want = []
    for seg in plan(paths):
        flash = b"".join(d for a, d in seg["records"] if a not in INFO_MARKERS)
        first = next(a for a, d in seg["records"] if a not in INFO_MARKERS)
        want.append((os.path.basename(seg["path"]), {0: "Firmware", 2: "Flashcard"}[seg["kind"]],
                     first, len(flash), zlib.crc32(flash), True))
    got = [(os.path.basename(e["file"]), e["target"], e["address"], e["length"],
            e["controllerCrc"], e["match"]) for e in verify]
    check(got == want, "verify events %s, expected %s" % (got, want))
    check(all(e["expectedCrc"] == e["controllerCrc"] for e in verify), "CRCs %s" % verify)
    # Each check comes after its segment's transfer and before the end of its group.
    order = [e["event"] if e["event"] != "step" else e["step"] for e in events
             if e["event"] == "verify" or (e["event"] == "step" and e["phase"] == "end")]
    check(order.index("verify") > order.index("transfer"), "event order %s" % order)
    digests = [e for e in events if e["event"] == "step" and e["step"] == "digest"
               and e["phase"] == "begin"]
    check([d["target"] for d in digests] == ["Firmware", "Flashcard"], "digest steps %s" % digests)
    check(events[-1]["verified"] is True and events[-1]["exitCode"] == 0, "outcome %s" % events[-1])
    check_images(r.dir, plan(paths))


def audit(name, want, damage=None, emulator_options=()):
    """A download into a vek-emulator, then kestrel --verify against the same controller.
    `damage` is a data offset of vek-firmware.blk changed in the audited copy, as a flash
    that no longer holds the file would read."""
    r = Run(name)
    paths = r.listed(["vek-firmware.blk", "vek-bacnet.blk"])
    emu = Emulator(r.dir, *emulator_options)
    try:
        r.ini(emu.keys(), emulator=False)
        expect_exit(r.unattended(), 0, r.stderr)
        if damage is not None:
            content = bytearray(open(paths[0], "rb").read())
            content[damage] ^= 0x01
            r.write("vek-firmware.blk", bytes(content))
        with open(r.path("transcript.txt")) as f:
            before = len(f.read())
        code = r.unattended("--verify", "--json")
    finally:
        emu.stop()
    expect_exit(code, want, r.stderr)
    with open(r.path("transcript.txt")) as f:
        audit_text = f.read()[before:]
    events = [json.loads(line) for line in r.stdout.splitlines()]
    verify = [e for e in events if e["event"] == "verify"]
    # The controller keeps running: no stop, start, erase, data or end reached it.
    check(" CMD " not in audit_text and " DATA " not in audit_text,
          "the audit wrote: %r" % audit_text)
    return r, events, verify, audit_text


@case
def verify_audit_good_flash_0():
    r, events, verify, text = audit("verify_audit_good_flash_0", 0)
    check(len(verify) == 2 and all(e["match"] for e in verify), "verify events %s" % verify)
    check(events[-1]["verified"] is True, "outcome %s" % events[-1])
    # Connect, status, a digest per segment, close: nothing else.
    words = [line.split()[1] for line in text.splitlines() if len(line.split()) > 1]
    check(words == ["CONNECT", "STATUS", "DIGEST", "DIGEST", "CLOSE"], "audit transcript %r" % text)


@case
def verify_audit_damaged_flash_114():
    # Byte 8 + 29 + 8 + 300 of the file: data of the second record (0x10100), 44 bytes in.
    r, events, verify, text = audit("verify_audit_damaged_flash_114", 114, damage=8 + 29 + 8 + 300)
    check([e["match"] for e in verify] == [False, True], "verify events %s" % verify)
    check(verify[0]["badAddress"] == 0x10100 and verify[0]["badLength"] == 672,
          "verify events %s" % verify)
    check("chunk 0x00010100-0x0001039F (672 bytes)" in r.stderr, "stderr %r" % r.stderr)


@case
def verify_audit_without_capability_37():
    r, events, verify, text = audit("verify_audit_without_capability_37", 37,
                                    emulator_options=("--no-digest",))
    check(verify == [] and events[-1]["verified"] is False, "events %s" % events)
    check("DIGEST" not in text, "a digest was asked: %r" % text)


def main():
    return case_main(CASES)


if __name__ == "__main__":
    sys.exit(main())
