#!/usr/bin/python3
"""Gives the uninstaller that makensis writes a version resource of its own.

makensis builds the uninstaller from the setup program's own header, so the uninstaller
would describe itself as the setup. This rewrites its version strings in place (the setup's
FileDescription and OriginalFilename become the uninstaller's, the rest stays), before the
uninstaller is signed:

    uninstaller_version.py --description TEXT --filename NAME UNINSTALLER

The new resource must fit into the space of the old one (the setup's strings are chosen
longer); it is written over the old one and its size entry shortened. The uninstaller checks
its own integrity when it starts: a CRC-32 over its bytes from offset 512 (after the PE
headers) up to the end of its data, stored just after them. That sum and the PE checksum are
computed again. Exit code 0 when rewritten, 1 with a message otherwise.
"""
import argparse
import struct
import sys
import zlib

import pefile

RT_VERSION = 16
# The integrity check's data block: flags, then this signature, then the lengths of its
# header and of all its data (the CRC-32 being the data's last four bytes).
DATA_SIGNATURE = b"\xef\xbe\xad\xdeNullsoftInst"
CRC_START = 512


def node(key, value=b"", value_length=0, text=False, children=()):
    """One VS_VERSIONINFO-style node: wLength, wValueLength, wType, the key, the value and
    the children, each starting on a 32-bit boundary."""
    body = (key + "\0").encode("utf-16-le")
    body += b"\0" * ((4 - (6 + len(body)) % 4) % 4)
    body += value
    for child in children:
        body += b"\0" * ((4 - (6 + len(body)) % 4) % 4)
        body += child
    return struct.pack("<HHH", 6 + len(body), value_length, 1 if text else 0) + body


def string_node(key, text):
    value = (text + "\0").encode("utf-16-le")
    return node(key, value, len(text) + 1, text=True)


def version_blob(fixed, tables, translations):
    """The whole resource: the fixed file information, the string tables
    ({language-codepage: [(name, text)]}) and the translations ([(language, codepage)])."""
    string_tables = [node(lang, text=True, children=[string_node(k, v) for k, v in entries])
                     for lang, entries in tables.items()]
    children = [node("StringFileInfo", text=True, children=string_tables)]
    if translations:
        value = b"".join(struct.pack("<HH", lang, cp) for lang, cp in translations)
        var = node("Translation", value, len(value))
        children.append(node("VarFileInfo", text=True, children=[var]))
    return node("VS_VERSION_INFO", fixed, len(fixed), children=children)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--description", required=True)
    parser.add_argument("--filename", required=True)
    parser.add_argument("file")
    args = parser.parse_args()

    pe = pefile.PE(args.file)
    entries = []
    if hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        entries = [e for e in pe.DIRECTORY_ENTRY_RESOURCE.entries if e.id == RT_VERSION]
    if not entries or not hasattr(pe, "VS_FIXEDFILEINFO") or not hasattr(pe, "FileInfo"):
        print(f"uninstaller_version: {args.file} has no version resource", file=sys.stderr)
        return 1
    data_entry = entries[0].directory.entries[0].directory.entries[0].data.struct

    tables = {}
    translations = []
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                strings = {k.decode(): v.decode() for k, v in table.entries.items()}
                strings["FileDescription"] = args.description
                strings["OriginalFilename"] = args.filename
                tables[table.LangID.decode()] = list(strings.items())
        elif info.Key == b"VarFileInfo":
            for var in info.Var:
                for pair in var.entry.values():
                    lang, cp = pair.split()
                    translations.append((int(lang, 16), int(cp, 16)))
    fixed = pe.VS_FIXEDFILEINFO[0].__pack__()

    blob = version_blob(fixed, tables, translations)
    if len(blob) > data_entry.Size:
        print(f"uninstaller_version: the new version resource ({len(blob)} bytes) does not "
              f"fit into the old one ({data_entry.Size} bytes)", file=sys.stderr)
        return 1
    # Written into the file's bytes (pefile's own write would put its parsed copy of the old
    # resource back): the new resource over the old one, then its shorter size.
    data = bytearray(pe.__data__)
    offset = pe.get_offset_from_rva(data_entry.OffsetToData)
    data[offset:offset + data_entry.Size] = blob + b"\0" * (data_entry.Size - len(blob))
    struct.pack_into("<I", data, data_entry.get_file_offset() + 4, len(blob))
    pe.close()
    # The integrity sum over the rewritten bytes. The data block starts on a 512-byte
    # boundary, where the uninstaller looks for it too.
    first = next((at for at in range(0, len(data) - 28, 512)
                  if data[at + 4:at + 20] == DATA_SIGNATURE), None)
    if first is None:
        print(f"uninstaller_version: {args.file} has no data block", file=sys.stderr)
        return 1
    all_data = struct.unpack_from("<I", data, first + 24)[0]
    crc_at = first + all_data - 4
    if crc_at + 4 > len(data) or crc_at <= offset + len(blob):
        print(f"uninstaller_version: {args.file} has a data block of a bad length",
              file=sys.stderr)
        return 1
    struct.pack_into("<I", data, crc_at, zlib.crc32(bytes(data[CRC_START:crc_at])))
    # The PE checksum over the rewritten file.
    pe = pefile.PE(data=bytes(data), fast_load=True)
    checksum = pe.generate_checksum()
    struct.pack_into("<I", data, pe.OPTIONAL_HEADER.get_file_offset() + 64, checksum)
    pe.close()
    with open(args.file, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
