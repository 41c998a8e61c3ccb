#!/usr/bin/env python3
"""kestrel's own overhead and its parallel downloads, measured (not a test).

    kestrel_bench.py [--bin BUILD_DIR] [--runs N] [--controllers 8] [--firmware-kib K]

1. Start-up plus plan: the time from starting `kestrel --json` on the samples' command file
   to reading its plan event (the process started, the command line and the ini file read,
   the command file loaded, every file checked and the plan built). Goal: under 20 ms.
2. Parallel downloads: the wall time of one download into one vek-emulator over UDP, and of
   N downloads at once with GNU parallel into N vek-emulator processes. Goal: N at once take
   less than twice the time of one.

Medians of --runs runs. With --firmware-kib the downloads send a generated file of that size
besides the samples.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "../.."))
sys.path.insert(0, os.path.join(SOURCE, "samples"))
import make_samples as blk  # noqa: E402

SAMPLES = ["vek-firmware.blk", "vek-bacnet.blk", "vek-two-segments.blk"]


def start_emulator(binary, folder):
    proc = subprocess.Popen([binary, "--port", "0", "--idle-ms", "600000", "--image-dir", folder],
                            stdout=subprocess.PIPE, text=True)
    line = proc.stdout.readline()
    if "listening on 127.0.0.1:" not in line:
        sys.exit("vek-emulator did not start: %r" % line)
    return proc, line.strip().rsplit(":", 1)[1]


def startup_plan_ms(kestrel, folder):
    begin = time.perf_counter()
    proc = subprocess.Popen([kestrel, "--json", "-c", "channel.ini", "-is", "Builtin", "list.txt"],
                            cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True)
    took = None
    for line in proc.stdout:
        if took is None and line.startswith('{"event":"plan"'):
            took = (time.perf_counter() - begin) * 1000.0
    if proc.wait() != 0 or took is None:
        sys.exit("kestrel failed on the samples")
    return took


def parallel_seconds(kestrel, folder, sections):
    begin = time.perf_counter()
    done = subprocess.run(["parallel", "--will-cite", "--jobs", "0",
                           kestrel + " -c channel.ini -is {} list.txt", ":::"] + sections,
                          cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    took = time.perf_counter() - begin
    if done.returncode != 0:
        sys.exit("%d of the parallel downloads failed" % done.returncode)
    return took


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(SOURCE, "build/native"))
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--controllers", type=int, default=8)
    parser.add_argument("--firmware-kib", type=int, default=0)
    args = parser.parse_args()
    bindir = os.path.abspath(args.bin)
    kestrel = os.path.join(bindir, "cli", "kestrel")
    emulator = os.path.join(bindir, "emulator", "vek-emulator")

    folder = tempfile.mkdtemp(prefix="kestrel-bench-")
    emulators = []
    try:
        files = list(SAMPLES)
        for name in SAMPLES:
            shutil.copy(os.path.join(SOURCE, "samples", name), folder)
        if args.firmware_kib > 0:
            records = [1024] * args.firmware_kib
            with open(os.path.join(folder, "big.blk"), "wb") as f:
                f.write(blk.info_record("VEK-CPU", "9.99") + blk.data_records(0x200000, records, 3))
            files.append("big.blk")
        with open(os.path.join(folder, "list.txt"), "w") as f:
            f.write("".join(name + "\n" for name in files))
        ini = "[Builtin]\nEmulator=1\n"
        sections = []
        for i in range(args.controllers):
            sub = os.path.join(folder, "c%d" % i)
            os.makedirs(sub)
            proc, port = start_emulator(emulator, sub)
            emulators.append(proc)
            sections.append("Line%d" % i)
            ini += "[Line%d]\nChannelType=5\nIpAddress=127.0.0.1\nIpPort=%s\n" % (i, port)
        with open(os.path.join(folder, "channel.ini"), "w") as f:
            f.write(ini)

        startup = [startup_plan_ms(kestrel, folder) for _ in range(args.runs)]
        print("start-up + plan of the samples: median %.1f ms (min %.1f, max %.1f; goal < 20 ms)"
              % (statistics.median(startup), min(startup), max(startup)))

        runs = max(3, args.runs // 4)
        one = [parallel_seconds(kestrel, folder, sections[:1]) for _ in range(runs)]
        many = [parallel_seconds(kestrel, folder, sections) for _ in range(runs)]
        ratio = statistics.median(many) / statistics.median(one)
        print("one download: median %.3f s; %d at once: median %.3f s; ratio %.2f (goal < 2)"
              % (statistics.median(one), args.controllers, statistics.median(many), ratio))
    finally:
        for proc in emulators:
            proc.terminate()
            proc.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
