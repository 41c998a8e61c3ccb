"""The case folder, and the one table of exit-code cases that the suites of both front-ends
run: Kestrel.exe under Wine (unattended, /NO_GUI and a command file) and kestrel (its
switches). A row says what the folder holds, how the controller behaves, what the run must
end with and what it must leave in the controller; each suite turns a row into its own
command line and adds the checks only its front-end has (kestrel's message line on stderr).
Rows whose case only one front-end has are written with the same type in that suite."""
import os
import re
import shutil
import time
from dataclasses import dataclass
from typing import Callable, Optional

from .blockfile import long_firmware, plan, sample_bytes
from .controller import Emulator, check_images, transcript_commands, without_polls_and_speed
from .runner import NATIVE_BIN, SOURCE, check, Failure


# A line of the program's log: run id, time stamp, entry.
LOG_LINE = re.compile(r"^(\d+) \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (.*)$", re.S)


def runs_in_log(lines):
    """{run id: [entries]} of the (run id, entry) lines of a log that several runs share."""
    runs = {}
    for run_id, entry in lines:
        runs.setdefault(run_id, []).append(entry)
    return runs


def check_whole_runs(runs, alone):
    """Each run of a shared log wrote as many lines as a run alone, from its first to its
    last."""
    for run_id, entries in runs.items():
        check(len(entries) == alone, "run %d has %d lines, a run alone %d"
              % (run_id, len(entries), alone))
        check(entries[0].startswith("program: Kestrel ") and entries[-1] == "exit: 0",
              "run %d: %r ... %r" % (run_id, entries[0], entries[-1]))


class CaseFolder:
    """A fresh folder of one case in the build tree, and the files a case puts in it. Text
    files end their lines with LINE_END; the program's log is read in LOG_ENCODING."""
    LINE_END = "\r\n"
    LOG_ENCODING = "utf-8"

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

    def place(self, files):
        """Copies samples (given by name) and writes (name, bytes) pairs; returns the paths."""
        return [self.sample(f) if isinstance(f, str) else self.write(*f) for f in files]

    def listed(self, files, lines=None):
        """Places the files as place() does and lists them (or writes `lines`) in list.txt;
        returns the files' paths."""
        paths = self.place(files)
        self.command_file(list(lines) if lines is not None
                          else [os.path.basename(p) for p in paths])
        return paths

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

    def transcript_lines(self):
        if not os.path.exists(self.path("transcript.txt")):
            return []
        with open(self.path("transcript.txt")) as f:
            return f.read().splitlines()

    def log_text(self, name="run.log"):
        with open(self.path(name), "rb") as f:
            return f.read().decode(self.LOG_ENCODING)

    def log_lines(self, name="run.log"):
        """(run id, entry) of every line of the program's log `name`; every line must start
        with the run id and a time stamp, and a log of CRLF lines must end with one."""
        with open(self.path(name), "rb") as f:
            raw = f.read()
        if self.LINE_END == "\r\n":
            check(raw.endswith(b"\r\n"), "the log does not end with a line end")
            lines = [line.decode(self.LOG_ENCODING) for line in raw[:-2].split(b"\r\n")]
        else:
            lines = raw.decode(self.LOG_ENCODING).splitlines()
        out = []
        for text in lines:
            m = LOG_LINE.match(text)
            check(m, "log line without a run id and a time stamp: %r" % text)
            out.append((int(m.group(1)), m.group(2)))
        return out

    def log_entries(self, name="run.log"):
        """The log's entries without their run ids and time stamps."""
        return [entry for _, entry in self.log_lines(name)]

    def wait_for_transcript(self, command, timeout=60):
        """Waits until the controller received `command` ('CODE:PAYLOAD')."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if os.path.exists(self.path("transcript.txt")) and command in self.transcript():
                return
            time.sleep(0.02)
        raise Failure("command %s never reached the controller" % command)

    def wait_for_calls(self, count, timeout=60):
        """Waits until the transcript holds more than `count` calls."""
        deadline = time.time() + timeout
        while len(self.transcript_lines()) <= count:
            check(time.time() < deadline, "the unanswered call never came")
            time.sleep(0.01)

    def wait_for_data(self, count, timeout=60):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if sum(1 for line in self.transcript_lines() if " DATA " in line) >= count:
                return
            time.sleep(0.01)
        raise Failure("fewer than %d data chunks arrived" % count)


# ---------------------------------------------------------------------------------------------
# The table of exit-code cases

@dataclass(frozen=True)
class ExitCase:
    """One unattended run and what it must end with. The standard command line is the
    front-end's switches, the channel section [Test] of channel.ini and the command file
    list.txt; `wine_args` or `cli_args` replace it whole."""
    name: str
    want: int                                   # the exit code
    wine: Optional[str] = None                  # the case's name in each suite, when it
    cli: Optional[str] = None                   # is not `name`
    files: tuple = ("vek-firmware.blk",)        # samples by name, or (name, bytes) pairs
    listed: Optional[tuple] = None              # the command file's lines: the files' names
    ini: Optional[dict] = None                  # keys added to the channel section
    write_ini: bool = True                      # False: no channel.ini in the folder
    emulated: bool = True                       # the section selects the built-in controller
    udp: bool = False                           # vek-emulator over UDP loopback instead
    emulator_options: tuple = ()                # vek-emulator's options when `udp`
    wine_switches: tuple = ()                   # after /NO_GUI
    cli_switches: tuple = ()
    wine_args: Optional[tuple] = None
    cli_args: Optional[tuple] = None
    text: Optional[str] = None                  # kestrel's message line contains this
    cli_note: Optional[bool] = None             # kestrel's last line names the built-in
    #                                             controller (None: as the section says)
    log: tuple = ()                             # texts the run's log (run.log) contains
    images: Optional[dict] = None               # the flash holds the files, planned with
    #                                             these switches ({"boot": True}, ...)
    commands: Optional[tuple] = None            # the calls, without polls and line speed
    last_command: Optional[str] = None
    no_transcript: bool = False                 # the controller was never contacted
    no_commands: bool = False                   # no command reached it
    while_erasing: Optional[Callable] = None    # changes the folder while the controller
    #                                             erases (the run goes on meanwhile)

    def name_in(self, suite):
        return getattr(self, suite) or self.name


def cut_short(r):
    with open(r.path("vek-firmware.blk"), "r+b") as f:
        f.truncate(100)


def rewrite_long_firmware(r):
    # Other bytes of the same size, as a copy over the file writes them.
    name, content = long_firmware()
    other = bytearray(content)
    other[-1] ^= 0xFF
    with open(r.path(name), "r+b") as f:
        f.write(bytes(other))


FIRMWARE_AND_BACNET = ("vek-firmware.blk", "vek-bacnet.blk")
TWO_GROUPS = ("16:00", "18:0001", "16:02", "18:0200")
MISSING_FILE = "missing.blk"

EXIT_CASES = [
    # Downloads into the built-in controller: byte-exact images and the command sequence.
    # Firmware then Flashcard: start, segments, end variant 1, start, segments, end variant 0.
    ExitCase("two_groups", 0, wine="success_two_groups", cli="download_two_groups",
             files=FIRMWARE_AND_BACNET, images={}, commands=TWO_GROUPS,
             text="Download of vek-bacnet.blk Succeeded."),
    ExitCase("no_bar", 0, wine="success_no_bar", cli="download_no_bar_switch",
             files=("vek-two-segments.blk",), wine_switches=("/NO_BAR",),
             cli_switches=("/NO_BAR",), images={}, commands=TWO_GROUPS,
             text="Download of vek-two-segments.blk Succeeded."),
    ExitCase("boot", 0, wine="success_boot", cli="download_boot", files=FIRMWARE_AND_BACNET,
             wine_switches=("/boot",), cli_switches=("-boot",), images={"boot": True},
             commands=("16:01", "18:0100"), text="Download of vek-bacnet.blk Succeeded."),
    # Firmware segments become FW-Flashcard; Flashcard segments stay.
    ExitCase("fwflashcard", 0, wine="success_fwflashcard", cli="download_fwflashcard",
             files=FIRMWARE_AND_BACNET, wine_switches=("/fwflashcard",),
             cli_switches=("/fwflashcard",), images={"fwflashcard": True},
             commands=("16:03", "18:0301", "16:02", "18:0200"),
             text="Download of vek-bacnet.blk Succeeded."),
    # The flag bit goes out in commands 16 and 18 only.
    ExitCase("multiflashcard", 0, wine="success_multiflashcard", cli="download_multiflashcard",
             files=FIRMWARE_AND_BACNET, wine_switches=("/multiflashcard",),
             cli_switches=("-multiflashcard",), images={},
             commands=("16:80", "18:8001", "16:82", "18:8200"),
             text="Download of vek-bacnet.blk Succeeded."),
    ExitCase("udp_download", 0, wine="udp_emulator_download",
             files=("vek-firmware.blk", "vek-two-segments.blk"), udp=True, images={},
             commands=TWO_GROUPS),

    # Refused before the controller is told anything.
    ExitCase("tarn_channel_100", 100, ini={"ChannelType": "4"}, text="cannot download TARN",
             no_commands=True),
    ExitCase("invalid_file_101", 101,
             files=(("broken.blk", sample_bytes("vek-firmware.blk")[:-3]),),
             text="broken.blk is not a valid BLK file", no_transcript=True),
    ExitCase("unopenable_listed_file_101", 101, listed=("vek-firmware.blk", MISSING_FILE)),
    ExitCase("empty_list_102", 102, files=(), listed=("; only a comment",),
             text="No filename specified"),
    ExitCase("command_file_missing_107", 107, files=(), listed=(),
             wine_args=("/NO_GUI", "/c", "channel.ini", "/is", "Test", "/f", "nothing.txt"),
             cli_args=("-c", "channel.ini", "-is", "Test", "nothing.txt"),
             text="Command file nothing.txt not found"),
    # Without the section switch the channel file is not read: no settings, no emulated
    # controller.
    ExitCase("channel_options_incomplete_110", 110,
             wine_args=("/NO_GUI", "/c", "channel.ini", "/f", "list.txt"),
             cli_args=("-c", "channel.ini", "list.txt"), cli_note=False),

    # What the controller answers decides the code.
    ExitCase("controller_running_103", 103, ini={"EmulatorStatus": "5"}),
    ExitCase("erase_failed_105", 105, ini={"EmulatorEraseResult": "27"},
             text="Cannot erase flash"),
    # The controller answers "still erasing" for ever: the wait gives up after 30 seconds.
    ExitCase("erase_timeout_105", 105, ini={"EmulatorEraseNever": "1", "EmulatorPollMs": "50"},
             text="Cannot erase flash"),
    ExitCase("erase_abandoned_28", 28, ini={"EmulatorEraseResult": "28"}, last_command="255:"),
    ExitCase("last_end_refused_106", 106, ini={"EmulatorEndError": "20"}, text="END command",
             last_command="18:0000"),
    # The first group's end fails: the run stops, the second group is never started.
    ExitCase("intermediate_end_refused_106", 106, files=FIRMWARE_AND_BACNET,
             ini={"EmulatorEndError": "20"}, commands=("16:00", "18:0001")),
    ExitCase("flashcard_not_supported_108", 108, files=("vek-bacnet.blk",),
             ini={"EmulatorStartAnswer": "2:1"}, text="downloading to Flashcard"),
    # A modem channel is not served by our library: its code comes back as the exit code.
    ExitCase("connect_refused_12", 12, wine="connect_refused_library_code",
             ini={"ChannelType": "1"}, emulated=False, text="Cannot connect to VEK"),
    ExitCase("start_refused_20", 20, wine="start_refused_library_code",
             ini={"EmulatorStartAnswer": "0:20"}, text="Cannot start download"),
    ExitCase("chunk_refused_32", 32, wine="chunk_refused_library_code",
             ini={"EmulatorRefuseChunk": "3"}, text="Download failure", last_command="255:"),

    # The file changes while the controller erases.
    # Cut short: the transfer cannot read it.
    ExitCase("file_changed_during_download_111", 111, ini={"EmulatorEraseMs": "4000"},
             while_erasing=cut_short, text="Cannot read", last_command="255:"),
    # Other bytes of the same size (written from outside Wine, where share modes do not
    # reach): the bytes read for sending differ from those checked, so the download is
    # aborted before its end command.
    ExitCase("file_rewritten_during_download_111", 111,
             wine="file_rewritten_outside_wine_during_download_111", files=(long_firmware(),),
             ini={"EmulatorEraseMs": "4000"}, while_erasing=rewrite_long_firmware,
             text="Cannot read", log=("Cannot read long.blk",), commands=("16:00", "255:")),
]


def run_exit_case(r, row, args):
    """Prepares the case's folder, runs the program with `args` and returns the exit code and
    the paths of the files. `r` is the suite's case folder: r.kestrel(*args, background)
    runs the program, r.finish(proc) waits for a background run's exit code and
    r.abandon(proc) ends a run that a failure left behind."""
    paths = r.listed(row.files, row.listed)
    emulator = None
    try:
        if row.udp:
            emulator = Emulator(r.dir, *row.emulator_options)
            r.ini(emulator.keys(row.ini), emulator=False)
        elif row.write_ini:
            r.ini(row.ini, emulator=row.emulated)
        if row.while_erasing is None:
            code = r.kestrel(*args)
        else:
            proc = r.kestrel(*args, background=True)
            try:
                r.wait_for_transcript("16:00")
                row.while_erasing(r)
                code = r.finish(proc)
            finally:
                r.abandon(proc)
    finally:
        if emulator is not None:
            emulator.stop()
    return code, paths


def check_exit_case(r, row, paths):
    """What a run left in the controller and in its log."""
    if row.images is not None:
        check_images(r.dir, plan(paths, **row.images))
    if row.commands is not None:
        got = without_polls_and_speed(r.transcript())
        check(got == list(row.commands), "command sequence %s, expected %s"
              % (got, list(row.commands)))
    if row.last_command is not None:
        got = r.transcript()
        check(got[-1:] == [row.last_command], "last command %s, expected %s"
              % (got[-1:], row.last_command))
    if row.no_transcript:
        check(not os.path.exists(r.path("transcript.txt")), "the controller was contacted")
    if row.no_commands:
        check(not os.path.exists(r.path("transcript.txt")) or r.transcript() == [],
              "the controller was contacted")
    for text in row.log:
        check(text in r.log_text(), "the log lacks %r" % text)
