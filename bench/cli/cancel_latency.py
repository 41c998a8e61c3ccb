#!/usr/bin/env python3
"""Cancel-to-exit time of kestrel in each phase, against a dead line (a measurement, not a test).

Each run downloads into a vek-emulator over UDP loopback with the largest settings the ini
allows (UdpTimeoutMs=60000, UdpRetries=20) and an emulator that stops answering after a given
call (--dead-after N), so the call in flight and every call after it wait for an answer that
never comes. Once the first unanswered call has reached the emulator, the script sends the
signal(s) and measures the time from the first signal to kestrel's exit.

    cancel_latency.py [--bin build/native] [--runs 3] [--serial]

With --serial the line is a serial one (SerialTimeoutMs=60000, SerialRetries=20): two
pseudo-terminals joined by a thread of this script, vek-emulator serving one of them.
"""
import argparse
import os
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(SOURCE, "tests"))
from e2e_common.relays import PtyLine  # noqa: E402  (kestrel opens devices[0])

# (phase, calls answered before the line goes dead, signals, extra emulator options). With 0
# answered calls the port is a socket that takes datagrams and never answers (the emulator's
# --dead-after counts from 1).
PHASES = [
    ("connect", 0, [signal.SIGINT], []),
    ("status", 1, [signal.SIGINT], []),
    ("start", 2, [signal.SIGINT], []),
    ("line speed", 3, [signal.SIGINT], []),
    ("erase poll", 6, [signal.SIGINT], ["--erase-ms", "600000"]),
    ("data chunk", 8, [signal.SIGINT], []),
    ("data chunk, SIGTERM", 8, [signal.SIGTERM], []),
    ("data chunk, SIGHUP", 8, [signal.SIGHUP], []),
    ("data chunk, SIGQUIT", 8, [signal.SIGQUIT], []),
    ("data chunk, two SIGINT", 8, [signal.SIGINT, signal.SIGINT], []),
    ("erase poll, two SIGINT", 6, [signal.SIGINT, signal.SIGINT], ["--erase-ms", "600000"]),
]


def lines(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return f.read().splitlines()


SERIAL = False


def one_run(binary, folder, answered, signals, options):
    transcript = os.path.join(folder, "transcript.txt")
    if os.path.exists(transcript):
        os.remove(transcript)
    if answered == 0 and not SERIAL:
        return silent_run(binary, folder, signals)
    line = PtyLine() if SERIAL else None
    where = ["--serial", line.devices[1]] if SERIAL else ["--port", "0"]
    dead = ["--dead-after", str(answered)] if answered else []
    emulator = subprocess.Popen(
        [os.path.join(binary, "emulator", "vek-emulator"), "--idle-ms", "120000",
         "--image-dir", folder, "--transcript", transcript] + where + dead + options,
        stdout=subprocess.PIPE, text=True)
    try:
        if SERIAL:
            emulator.stdout.readline()
            if answered == 0:
                # Nobody on the line: the emulator goes before the first frame.
                emulator.terminate()
                emulator.wait()
            with open(os.path.join(folder, "channel.ini"), "w") as f:
                f.write("[Test]\nEmulator=0\nChannelType=0\nSerialDevice=%s\nBaudRate=9600\n"
                        "SerialTimeoutMs=60000\nSerialRetries=20\n" % line.devices[0])
        else:
            port = emulator.stdout.readline().strip().rsplit(":", 1)[1]
            with open(os.path.join(folder, "channel.ini"), "w") as f:
                f.write("[Test]\nEmulator=0\nChannelType=5\nIpAddress=127.0.0.1\nIpPort=%s\n"
                        "UdpTimeoutMs=60000\nUdpRetries=20\n" % port)
        proc = subprocess.Popen(
            [os.path.join(binary, "cli", "kestrel"), "--no-progress", "-c", "channel.ini",
             "-is", "Test", "list.txt"], cwd=folder, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True)
        deadline = time.time() + 30
        if answered == 0:
            time.sleep(0.5)  # the connect's first frame is out
        while answered and len(lines(transcript)) <= answered:
            if time.time() > deadline or proc.poll() is not None:
                raise RuntimeError("the unanswered call never came: %s" % lines(transcript))
            time.sleep(0.005)
        time.sleep(0.1)  # well inside the call's wait
        start = time.monotonic()
        for i, s in enumerate(signals):
            if i:
                time.sleep(0.1)
            proc.send_signal(s)
        _, err = proc.communicate(timeout=1800)
        seconds = time.monotonic() - start
        waiting = lines(transcript)[answered].split() if answered else \
            ["", "CONNECT", "(nobody on the line)", ""]
        return seconds, proc.returncode, err.strip().splitlines()[-1:], waiting
    finally:
        if emulator.poll() is None:
            emulator.terminate()
        emulator.wait()
        if line is not None:
            line.close()


def silent_run(binary, folder, signals):
    peer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    peer.bind(("127.0.0.1", 0))
    peer.settimeout(30)
    try:
        with open(os.path.join(folder, "channel.ini"), "w") as f:
            f.write("[Test]\nEmulator=0\nChannelType=5\nIpAddress=127.0.0.1\nIpPort=%d\n"
                    "UdpTimeoutMs=60000\nUdpRetries=20\n" % peer.getsockname()[1])
        proc = subprocess.Popen(
            [os.path.join(binary, "cli", "kestrel"), "--no-progress", "-c", "channel.ini",
             "-is", "Test", "list.txt"], cwd=folder, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True)
        peer.recvfrom(2048)  # the connect is on its way
        time.sleep(0.1)
        start = time.monotonic()
        for i, s in enumerate(signals):
            if i:
                time.sleep(0.1)
            proc.send_signal(s)
        _, err = proc.communicate(timeout=1800)
        return time.monotonic() - start, proc.returncode, err.strip().splitlines()[-1:], \
            ["", "CONNECT", "(no answer)", ""]
    finally:
        peer.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(SOURCE, "build", "native"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--serial", action="store_true")
    args = parser.parse_args()
    global SERIAL
    SERIAL = args.serial
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(SOURCE, "samples", "vek-firmware.blk"), "rb") as f:
            content = f.read()
        with open(os.path.join(folder, "fw.blk"), "wb") as f:
            f.write(content)
        with open(os.path.join(folder, "list.txt"), "w") as f:
            f.write("fw.blk\n")
        print("| Phase (call in flight) | Signals | Exit | Cancel to exit, s (max of %d) |"
              % args.runs)
        print("|---|---|---|---|")
        for phase, answered, signals, options in PHASES:
            times, codes, call = [], set(), ""
            for _ in range(args.runs):
                seconds, code, last, waiting = one_run(args.bin, folder, answered, signals,
                                                       options)
                times.append(seconds)
                codes.add(code)
                call = " ".join(waiting[1:4])
            print("| %s (%s) | %s | %s | %.3f (median %.3f) |" % (
                phase, call, "+".join(signal.Signals(s).name for s in signals),
                ",".join(str(c) for c in sorted(codes)), max(times), statistics.median(times)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
