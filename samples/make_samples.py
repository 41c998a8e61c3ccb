#!/usr/bin/env python3
"""Writes the sample firmware block files and command file of this folder.

Each record is an 8-byte little-endian header (address word, data length) and its data.
Information records carry the marker 0x00888888 and big-endian sub-records (tag, length,
data); tag 7 names the firmware type, and "BacNet" makes the segment a flashcard one.
The contents are deterministic, so running the script again gives the same bytes.
"""
import os
import struct

INFO_MARKER = 0x00888888
HERE = os.path.dirname(os.path.abspath(__file__))


def record(address, data):
    return struct.pack("<II", address, len(data)) + data


def sub_record(tag, data):
    return struct.pack(">II", tag, len(data)) + data


def info_record(type_name, version):
    data = sub_record(7, type_name.encode("ascii") + b"\0")
    data += sub_record(1, version.encode("ascii") + b"\0")
    return record(INFO_MARKER, data)


def pattern(seed, length):
    """Pseudo-random bytes from a small linear congruential generator."""
    out = bytearray()
    state = seed
    for _ in range(length):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        out.append(state >> 16 & 0xFF)
    return bytes(out)


def data_records(base, sizes, seed):
    out = b""
    address = base
    for i, size in enumerate(sizes):
        out += record(address, pattern(seed + i, size))
        address += size
    return out


def write(name, content):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(content)


def main():
    # One Firmware segment: records of various sizes, one longer than a chunk.
    write("vek-firmware.blk",
          info_record("VEK-CPU", "2.07") +
          data_records(0x00010000, [256, 1500, 672, 0, 100], seed=1))
    # One segment whose type name is "BacNet": downloaded to the flashcard.
    write("vek-bacnet.blk",
          info_record("BacNet", "1.12") +
          data_records(0x00400000, [512, 700, 33], seed=50))
    # Two segments in one file: a Firmware one and a BacNet one.
    write("vek-two-segments.blk",
          info_record("VEK-IO", "3.01") +
          data_records(0x00020000, [300, 300], seed=100) +
          info_record("BACNET", "1.13") +
          data_records(0x00500000, [1024, 5], seed=200))
    with open(os.path.join(HERE, "download.txt"), "w", newline="\r\n") as f:
        f.write("; Sample command file: one firmware block file per line.\n")
        f.write("; Lines starting with a semicolon are comments.\n")
        f.write("vek-firmware.blk\n")
        f.write("vek-bacnet.blk\n")


if __name__ == "__main__":
    main()
