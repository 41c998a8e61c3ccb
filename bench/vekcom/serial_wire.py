#!/usr/bin/env python3
"""Wire use of Kestrel.exe (under Wine) and of the native kestrel over the same paced serial
line: a pseudo-terminal pair joined by a relay in this process, COM1 of a Wine prefix at one
end (its dosdevices link) and vek-emulator --serial --line-timing 1 at the other, which makes
every frame take its bytes x 10 / rate seconds, as a wire would. Both programs download the
same block file from 9600 baud, switching to 115200 as the program does.

The relay decodes the frames it passes: the data phase runs from the first data request to
the answer of the last one. Printed per program: the data calls, the time per call, the
payload bytes a second and their share of the wire's limit at 115200 (11,520 bytes a
second; above 100 % when chunks travel deflated).

    serial_wire.py --exe build/native/windows/win32/Kestrel.exe \\
                   --kestrel build/native/cli/kestrel --emulator build/native/emulator/vek-emulator \\
                   [--kib 64] [--payload random|code] [--runs 1]

WINEPREFIX (with a running wineserver and wineboot done) must be set for Kestrel.exe; --exe or
--kestrel may be left out to measure one program only.
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "tests"))
from e2e_common import blockfile as blk  # noqa: E402
from e2e_common.relays import FrameSplitter, PtyLine  # noqa: E402

DATA_CALLS = (6, 7, 8)


class DataPhase:
    """Watches the frames a PtyLine passes: the data phase runs from the first data request
    to the answer of the last one."""

    def __init__(self):
        self.frames = [FrameSplitter(), FrameSplitter()]
        self.first = self.last = None
        self.calls = 0

    def __call__(self, side, chunk, now):
        for content in self.frames[side].feed(chunk):
            if not content:
                continue
            call = content[0]
            if side == 0 and call in DATA_CALLS:
                self.calls += 1
                if self.first is None:
                    self.first = now
            elif side == 1 and (call & 0x7F) in DATA_CALLS and call & 0x80:
                self.last = now


def block_file(path, payload):
    with open(path, "wb") as f:
        f.write(blk.info_record("VEK-CPU", "4.20"))
        for at in range(0, len(payload), 4000):
            f.write(blk.record(0x10000 + at, payload[at:at + 4000]))


def measure(program, args, folder, env, emulator, device_for_program, com_link, payload_size):
    watch = DataPhase()
    line = PtyLine(links=[com_link] if com_link else [], observer=watch)
    emu = subprocess.Popen([emulator, "--serial", line.devices[1], "--line-timing", "1",
                            "--image-dir", folder, "--idle-ms", "120000"],
                           stdout=subprocess.PIPE, text=True)
    try:
        emu.stdout.readline()
        ini = os.path.join(folder, "channel.ini")
        with open(ini, "w") as f:
            f.write("[Test]\r\nChannelType=0\r\nComPort=1\r\nBaudRate=9600\r\n")
            if device_for_program:
                f.write("SerialDevice=%s\r\n" % line.devices[0])
        started = time.monotonic()
        rc = subprocess.run(program + args, cwd=folder, env=env, capture_output=True,
                            timeout=1800).returncode
        total = time.monotonic() - started
    finally:
        emu.terminate()
        emu.wait(timeout=30)
        line.close()
    phase = (watch.last - watch.first) if watch.first and watch.last else float("nan")
    per_call = phase / watch.calls * 1000 if watch.calls else float("nan")
    rate = payload_size / phase
    return rc, total, watch.calls, phase, per_call, rate, 100.0 * rate / 11520.0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--exe")
    p.add_argument("--kestrel")
    p.add_argument("--emulator", required=True)
    p.add_argument("--kib", type=int, default=64)
    p.add_argument("--payload", choices=("random", "code"), default="random")
    p.add_argument("--runs", type=int, default=1)
    a = p.parse_args()
    size = a.kib * 1024
    if a.payload == "random":
        payload = random.Random(42).randbytes(size)
    else:
        code = open(a.exe or a.kestrel, "rb").read()
        payload = (code * (size // len(code) + 1))[:size]
    programs = []
    if a.exe:
        prefix = os.environ["WINEPREFIX"]
        programs.append(("Kestrel.exe", ["wine", os.path.abspath(a.exe)],
                         ["/NO_GUI", "/c", "channel.ini", "/is", "Test", "/f", "list.txt"],
                         False, os.path.join(prefix, "dosdevices", "com1")))
    if a.kestrel:
        programs.append(("kestrel", [os.path.abspath(a.kestrel)],
                         ["-c", "channel.ini", "-is", "Test", "-f", "list.txt"], True, None))
    for name, program, args, own_device, com_link in programs:
        for _ in range(a.runs):
            with tempfile.TemporaryDirectory() as folder:
                block_file(os.path.join(folder, "fw.blk"), payload)
                with open(os.path.join(folder, "list.txt"), "w") as f:
                    f.write("fw.blk\r\n")
                rc, total, calls, phase, per_call, rate, share = measure(
                    program, args, folder, dict(os.environ), os.path.abspath(a.emulator),
                    own_device, com_link, size)
                print("%-11s %s %d KiB: exit %d, run %.2f s, %d data calls in %.2f s, "
                      "%.1f ms a call, %.0f B/s, %.1f %% of the wire at 115200"
                      % (name, a.payload, a.kib, rc, total, calls, phase, per_call, rate, share),
                      flush=True)


if __name__ == "__main__":
    sys.exit(main())
