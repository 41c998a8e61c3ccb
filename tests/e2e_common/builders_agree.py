#!/usr/bin/env python3
"""The C++ tests' BlockFileBuilder and the end-to-end suites' builder write the same bytes
for the same records, and the suites' reader (their oracle) finds in a file of the C++
builder the segments, kinds and records that were put in it.

    builders_agree.py PATH-OF-kestrel_block_file_dump
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_common.blockfile import info_record, record, segments  # noqa: E402
from e2e_common.runner import Failure, check  # noqa: E402


def counting(length, seed):
    return bytes((seed + i) & 0xFF for i in range(length))


def first_difference(a, b):
    return next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))


def main():
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "dump.blk")
        done = subprocess.run([sys.argv[1], path], capture_output=True, text=True, timeout=60)
        check(done.returncode == 0, "the dump failed: %r" % done.stderr)
        offsets = [int(line) for line in done.stdout.split()]
        with open(path, "rb") as f:
            content = f.read()
        segs = segments(path)

    # The part both builders can write: numeric markers with name and version sub-records.
    ours = (info_record("VEK-CPU", "2.07") + record(0x10000, counting(300, 1)) +
            record(0x1012C, b"") + info_record("BacNet", "1.12") +
            record(0x400000, counting(33, 200)))
    check(content[:len(ours)] == ours, "the builders differ from byte %d on"
          % first_difference(content, ours))
    check(offsets[2] == len(ours), "the C++ builder's offset %d, ours %d"
          % (offsets[2], len(ours)))

    # The whole file through the reader: "bacnet" in any case is a Flashcard segment, and
    # the text markers start segments as the numeric one does.
    got = [(s["offset"], s["kind"], [(a, d) for a, d in s["records"][1:]]) for s in segs]
    want = [(offsets[0], 0, [(0x10000, counting(300, 1)), (0x1012C, b"")]),
            (offsets[1], 2, [(0x400000, counting(33, 200))]),
            (offsets[2], 2, [(0x500000, counting(5, 7))]),
            (offsets[3], 0, [(0x20000, counting(16, 9))])]
    check(got == want, "segments read %s, expected %s"
          % ([g[:2] for g in got], [w[:2] for w in want]))


if __name__ == "__main__":
    try:
        main()
    except Failure as e:
        print("FAIL: %s" % e)
        sys.exit(1)
    print("PASS")
