"""Firmware block files: the builder the fixtures are written with, and the reader that says
what a download of them must leave in the controller. This reader is the end-to-end suites'
oracle: it reads the bytes the way the file format defines them, independently of the
program's own reader.

A file is a run of records: an 8-byte little-endian header (address word, data length) and
the data. Information records carry one of three marker words and big-endian sub-records
(tag, length, data); tag 7 names the firmware type, and "BacNet" (any case) makes its
segment a Flashcard one."""
import os
import struct
import sys

from .runner import SOURCE, check

sys.path.insert(0, os.path.join(SOURCE, "samples"))
# The builder: the samples' own record writer (record, sub_record, info_record, pattern,
# data_records).
import make_samples as blk  # noqa: E402

record = blk.record
info_record = blk.info_record
data_records = blk.data_records

INFO_MARKERS = {0x00888888, 0x4E524F56, 0x564F524E}  # 88 88 88 00, "VORN", "NROV"
KIND_NAMES = {0: "Firmware", 1: "Boot", 2: "Flashcard", 3: "FW-Flashcard"}


def sample_path(name):
    return os.path.join(SOURCE, "samples", name)


def sample_bytes(name):
    with open(sample_path(name), "rb") as f:
        return f.read()


def records(content):
    """(offset, address word, data) of every record of a valid block file."""
    out, offset = [], 0
    while offset < len(content):
        address, length = struct.unpack_from("<II", content, offset)
        out.append((offset, address, content[offset + 8:offset + 8 + length]))
        offset += 8 + length
    check(offset == len(content), "test fixture is not a valid block file")
    return out


def segment_kind(info_data):
    kind, pos = 0, 0
    while pos + 8 <= len(info_data):
        tag, length = struct.unpack_from(">II", info_data, pos)
        if tag == 7:
            name = info_data[pos + 8:pos + 8 + length].split(b"\0")[0]
            kind = 2 if name.lower() == b"bacnet" else 0
        pos += 8 + length
    return kind


def segments(path):
    """The file's segments as dicts: path, offset, kind, records (address, data)."""
    with open(path, "rb") as f:
        recs = records(f.read())
    segs = []
    for offset, address, data in recs:
        if address in INFO_MARKERS:
            segs.append({"path": path, "offset": offset, "kind": segment_kind(data), "records": []})
        if segs:
            segs[-1]["records"].append((address, data))
    if not segs:
        segs.append({"path": path, "offset": 0, "kind": 0,
                     "records": [(a, d) for _, a, d in recs]})
    return segs


def plan(paths, boot=False, fwflashcard=False):
    """The segments of all files in the order of the download: by kind, then by offset; the
    switches change the kinds as the program does."""
    segs = [s for p in paths for s in segments(p)]
    segs.sort(key=lambda s: (s["kind"], s["offset"]))
    for s in segs:
        if boot:
            s["kind"] = 1
        if fwflashcard and s["kind"] in (0, 1):
            s["kind"] = 3
    return segs


def expected_images(segs):
    """{kind: ({address: byte} of data records, [information record data in order])}."""
    images = {}
    for s in segs:
        flash, infos = images.setdefault(s["kind"], ({}, []))
        for address, data in s["records"]:
            if address in INFO_MARKERS:
                infos.append(data)
                continue
            for i, b in enumerate(data):
                flash[address + i] = b
    return images


def file_bytes_by_address(path):
    """{address: byte} of every record of the file, information records included: what a
    flash holding only bytes of this file may contain."""
    want = {}
    for s in segments(path):
        for address, data in s["records"]:
            for i, b in enumerate(data):
                want[address + i] = b
    return want


def long_firmware():
    """About 300 chunks: long enough to cancel, or to change the file, during a run on a
    slowed controller."""
    return ("long.blk", info_record("VEK-CPU", "9.99") +
            data_records(0x100000, [4000] * 50, seed=9))


def interleaved_file(seed, offsets_of_data):
    """A file of two Firmware segments whose information records lie at chosen offsets."""
    content = info_record("VEK-A%d" % seed, "1.0")
    content += data_records(0x10000 + seed * 0x1000, [offsets_of_data[0]], seed)
    content += info_record("VEK-B%d" % seed, "1.0")
    content += data_records(0x30000 + seed * 0x1000, [offsets_of_data[1]], seed + 7)
    return content
