"""What the emulated controller leaves behind, and the vek-emulator process.

The built-in emulated controller and vek-emulator write the same records: a flash image per
target kind (flash-K.txt: lines "ADDRESS LENGTH HEX"), the information records it received
(info-K.txt) and a transcript of every call (CMD lines carry the command code and payload,
DATA lines the chunks)."""
import os
import subprocess

from .blockfile import expected_images, file_bytes_by_address
from .runner import NATIVE_BIN, Failure, check

EMULATOR = os.path.join(NATIVE_BIN, "emulator", "vek-emulator")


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
    """Each kind's flash holds exactly the data records planned for it, and its information
    records are those of its segments."""
    for kind, (flash, infos) in expected_images(segs).items():
        image = os.path.join(image_dir, "flash-%d.txt" % kind)
        check(os.path.exists(image), "no flash image of kind %d" % kind)
        got = read_image(image)
        check(got == flash, "flash image of kind %d differs from the firmware's data records "
              "(%d bytes expected, %d found)" % (kind, len(flash), len(got)))
        got_infos = read_infos(os.path.join(image_dir, "info-%d.txt" % kind))
        check(sorted(got_infos) == sorted(infos), "information records of kind %d differ: expected %d, found %d"
              % (kind, len(infos), len(got_infos)))


def check_prefix_image(folder, path):
    """Every byte in the controller's firmware flash is the file's byte at that address (a
    cancelled run may leave part of the file, never another byte)."""
    want = file_bytes_by_address(path)
    image = os.path.join(folder, "flash-0.txt")
    check(os.path.exists(image), "no flash image")
    for address, b in read_image(image).items():
        check(want.get(address) == b, "flash byte at 0x%x differs" % address)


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


def transcript_calls(path):
    """The words after the call number of every transcript line (CONNECT, CMD 16, DATA ...)."""
    with open(path) as f:
        return [line.split()[1:3] for line in f.read().splitlines()]


class Emulator:
    """A vek-emulator process recording into `folder`: on a free loopback UDP port, or on
    the serial device `serial`. It writes its images when it stops."""

    def __init__(self, folder, *options, serial=None, idle_ms=120000):
        where = ["--serial", serial] if serial else ["--address", "127.0.0.1", "--port", "0"]
        self.proc = subprocess.Popen(
            [EMULATOR] + where + ["--idle-ms", str(idle_ms), "--image-dir", folder,
                                  "--transcript", os.path.join(folder, "transcript.txt")]
            + list(options), stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        self.port = None
        started = "vek-emulator serving" if serial else "listening on 127.0.0.1:"
        if started not in line:
            self.stop()
            raise Failure("vek-emulator did not start: %r" % line)
        if not serial:
            self.port = line.strip().rsplit(":", 1)[1]

    def keys(self, extra=None, port=None):
        """The channel section's keys of a UDP channel to this emulator (or to `port`, a
        relay in front of it)."""
        keys = {"ChannelType": "5", "IpAddress": "127.0.0.1", "IpPort": str(port or self.port)}
        keys.update(extra or {})
        return keys

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(timeout=30)
