#!/usr/bin/python3
"""What a release carries, read back from the built files: the Windows programs' manifests,
the Authenticode signatures of the programs, the setup and the uninstaller inside it, the
refusal of a changed copy, the bounded signing, and one version everywhere.

    release_test.py --list          names of the cases
    release_test.py --case NAME     runs one case (exit 0 when it passes)
    release_test.py --deb FILE      checks that the Debian package carries the version

The environment comes from the test registration: KESTREL_SOURCE_DIR, KESTREL_WINDOWS_BIN,
KESTREL_NATIVE_BIN, KESTREL_VERSION (the project's version, "1.4.0") and KESTREL_SIGN_CA
(the CA certificate that the build's signing certificate chains to).
Runs with the Debian interpreter, which sees python3-pefile.
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import xml.etree.ElementTree as ET

import pefile

SOURCE = os.environ.get("KESTREL_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))
WINDOWS_BIN = os.environ.get("KESTREL_WINDOWS_BIN", "")
NATIVE_BIN = os.environ.get("KESTREL_NATIVE_BIN", "")
VERSION = os.environ.get("KESTREL_VERSION", "")
SIGN_CA = os.environ.get("KESTREL_SIGN_CA", "")

sys.path.insert(0, os.path.join(SOURCE, "tests"))
from e2e_common.runner import Failure, case_main, check  # noqa: E402

MAJOR_MINOR = ".".join(VERSION.split(".")[:2])
QUAD = VERSION + ".0"
SETUP = os.path.join(WINDOWS_BIN, "installer", f"Kestrel-{MAJOR_MINOR}-setup.exe")
PROGRAMS = {
    "Kestrel.exe": (os.path.join(WINDOWS_BIN, "win32", "Kestrel.exe"), "VORN-Marten.Kestrel"),
    "vek-emulator.exe": (os.path.join(WINDOWS_BIN, "emulator", "vek-emulator.exe"),
                         "VORN-Marten.VekEmulator"),
}
RT_MANIFEST = 24
RT_VERSION = 16

# Windows 7, 8, 8.1 and 10/11.
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
}


# ---------------------------------------------------------------------------------------------
# Reading PE files

def resource(pe, kind, name=None):
    """The bytes of the first resource of KIND (and NAME), or None."""
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return None
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id != kind:
            continue
        for named in entry.directory.entries:
            if name is not None and named.id != name:
                continue
            data = named.directory.entries[0].data.struct
            return pe.get_data(data.OffsetToData, data.Size)
    return None


def version_strings(path):
    """({name: text} of the version resource's strings, (file version), (product version))."""
    pe = pefile.PE(path)
    check(hasattr(pe, "FileInfo") and hasattr(pe, "VS_FIXEDFILEINFO"),
          f"{path} has no version resource")
    strings = {}
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    fixed = pe.VS_FIXEDFILEINFO[0]

    def quad(ms, ls):
        return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    return (strings, quad(fixed.FileVersionMS, fixed.FileVersionLS),
            quad(fixed.ProductVersionMS, fixed.ProductVersionLS))


def extract_setup(folder):
    """Unpacks the setup program into FOLDER (the uninstaller as the setup writes it)."""
    result = subprocess.run(["7zz", "x", "-y", "-o" + folder, SETUP], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    check(result.returncode == 0, f"7zz could not unpack {SETUP}: {result.stdout}")
    uninstaller = os.path.join(folder, "uninstall.exe")
    check(os.path.isfile(uninstaller), f"{SETUP} holds no uninstall.exe")
    return uninstaller


# ---------------------------------------------------------------------------------------------
# Manifests

def case_manifests_declare_what_windows_needs():
    ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3",
          "c": "urn:schemas-microsoft-com:compatibility.v1",
          "ws05": "http://schemas.microsoft.com/SMI/2005/WindowsSettings",
          "ws16": "http://schemas.microsoft.com/SMI/2016/WindowsSettings"}
    for name, (path, assembly) in PROGRAMS.items():
        text = resource(pefile.PE(path), RT_MANIFEST, 1)
        check(text is not None, f"{name} has no manifest resource 1")
        print(f"--- manifest of {name}\n{text.decode()}")
        root = ET.fromstring(text)
        identity = root.find("v1:assemblyIdentity", ns)
        check(identity is not None and identity.get("name") == assembly
              and identity.get("version") == QUAD,
              f"{name}: assembly identity {identity.attrib if identity is not None else None}")
        dependency = root.find("v1:dependency/v1:dependentAssembly/v1:assemblyIdentity", ns)
        check(dependency is not None
              and dependency.get("name") == "Microsoft.Windows.Common-Controls"
              and dependency.get("version") == "6.0.0.0",
              f"{name}: no Common Controls 6 dependency")
        oses = {e.get("Id") for e in root.findall("c:compatibility/c:application/c:supportedOS",
                                                  ns)}
        check(oses == SUPPORTED_OS, f"{name}: supportedOS {sorted(oses)}")
        settings = root.find("v3:application/v3:windowsSettings", ns)
        check(settings is not None, f"{name}: no windowsSettings")
        for tag, value in [("ws05:dpiAware", "true"), ("ws16:dpiAwareness", "PerMonitorV2"),
                           ("ws16:longPathAware", "true")]:
            element = settings.find(tag, ns)
            check(element is not None and element.text.strip() == value,
                  f"{name}: {tag} is {None if element is None else element.text}")
        level = root.find("v3:trustInfo/v3:security/v3:requestedPrivileges/"
                          "v3:requestedExecutionLevel", ns)
        check(level is not None and level.get("level") == "asInvoker",
              f"{name}: execution level {None if level is None else level.attrib}")


# ---------------------------------------------------------------------------------------------
# Signatures

def verify(path):
    """(exit code, output) of osslsigncode verify against the build's CA. osslsigncode 2.9
    ends 0 even when a time stamp does not check, so the output is read as well."""
    result = subprocess.run(["osslsigncode", "verify", "-CAfile", SIGN_CA, "-in", path],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return result.returncode, result.stdout


def verified(path):
    rc, out = verify(path)
    return rc == 0 and "Signature verification: ok" in out and "MISMATCH" not in out \
        and "failed" not in out.lower()


def case_every_program_and_the_setup_are_signed():
    check(os.path.isfile(SIGN_CA), f"no CA certificate {SIGN_CA}")
    with tempfile.TemporaryDirectory() as folder:
        files = {name: path for name, (path, _) in PROGRAMS.items()}
        files[os.path.basename(SETUP)] = SETUP
        files["uninstall.exe (in the setup)"] = extract_setup(folder)
        # The setup packs the signed programs, not unsigned copies.
        for name, (path, _) in PROGRAMS.items():
            with open(path, "rb") as a, open(os.path.join(folder, name), "rb") as b:
                check(a.read() == b.read(), f"the setup's {name} differs from the built one")
        for name, path in files.items():
            rc, out = verify(path)
            check(verified(path), f"{name} does not verify (exit code {rc}):\n{out}")
            print(f"{name}: signature verified against {SIGN_CA}")


def text_section_offset(path):
    pe = pefile.PE(path, fast_load=True)
    for section in pe.sections:
        if section.Name.rstrip(b"\0") == b".text":
            return section.PointerToRawData + section.SizeOfRawData // 2
    raise Failure(f"{path} has no .text section")


def overlay_offset(path):
    """A byte of the setup's packed data, just before its signature."""
    pe = pefile.PE(path, fast_load=True)
    security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
    check(security.VirtualAddress > 0, f"{path} has no signature")
    return security.VirtualAddress - 16


# (name, file, where one byte is changed)
TAMPERED = [
    ("code_of_Kestrel_exe", PROGRAMS["Kestrel.exe"][0], text_section_offset),
    ("packed_data_of_the_setup", SETUP, overlay_offset),
]


def case_a_changed_byte_fails_verification():
    for name, path, where in TAMPERED:
        check(verified(path), f"{path} does not verify before the change")
        with tempfile.TemporaryDirectory() as folder:
            copy = os.path.join(folder, os.path.basename(path))
            shutil.copy(path, copy)
            offset = where(copy)
            with open(copy, "r+b") as f:
                f.seek(offset)
                byte = f.read(1)[0]
                f.seek(offset)
                f.write(bytes([byte ^ 0x01]))
            rc, out = verify(copy)
            check(not verified(copy),
                  f"{name}: a copy with byte {offset:#x} changed verifies (exit code {rc})")
            check(rc != 0, f"{name}: verify ends 0 for the changed copy:\n{out}")
            print(f"{name}: the copy with byte {offset:#x} changed is refused (exit code {rc})")


class SilentServer:
    """A TCP listener on loopback that accepts and never answers."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(4)
        self.port = self.sock.getsockname()[1]
        self.clients = []
        self.thread = threading.Thread(target=self.accept, daemon=True)
        self.thread.start()

    def accept(self):
        try:
            while True:
                self.clients.append(self.sock.accept()[0])
        except OSError:
            pass

    def close(self):
        self.sock.close()
        for c in self.clients:
            c.close()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def throwaway_ca(folder):
    """A CA and a code-signing certificate of its own in FOLDER (its path)."""
    subprocess.run([os.path.join(SOURCE, "scripts", "make-test-ca.sh"), folder], check=True)
    return folder


def unsigned_copy(folder):
    """vek-emulator.exe as built, without its signature, in FOLDER."""
    copy = os.path.join(folder, "vek-emulator.exe")
    subprocess.run(["osslsigncode", "remove-signature", "-in", PROGRAMS["vek-emulator.exe"][0],
                    "-out", copy], check=True, stdout=subprocess.DEVNULL)
    return copy


def sign(ca_dir, url, path, timeout_s):
    env = dict(os.environ, KESTREL_SIGN_TIMEOUT=str(timeout_s))
    return subprocess.run(
        [os.path.join(SOURCE, "scripts", "sign.sh"),
         "--cert", os.path.join(ca_dir, "codesign.crt"),
         "--key", os.path.join(ca_dir, "codesign.key"), "--timestamp", url, path],
        env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)


TSA_CONFIG = """[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = {dir}/serial
crypto_device = builtin
signer_cert = {dir}/tsa.crt
certs = {dir}/ca.crt
signer_key = {dir}/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


class TimeStampAuthority:
    """An RFC 3161 time-stamp authority on loopback: HTTP POSTs of time-stamp queries are
    answered by `openssl ts -reply` with a certificate of CA_DIR's CA."""

    def __init__(self, ca_dir):
        import http.server
        self.dir = ca_dir
        subprocess.run(["openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes",
                        "-subj", "/CN=Kestrel test time-stamp authority",
                        "-keyout", f"{ca_dir}/tsa.key", "-out", f"{ca_dir}/tsa.csr"],
                       check=True, stderr=subprocess.DEVNULL)
        with open(f"{ca_dir}/tsa.ext", "w") as f:
            f.write("basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                    "extendedKeyUsage=critical,timeStamping\n")
        subprocess.run(["openssl", "x509", "-req", "-sha256", "-days", "30",
                        "-in", f"{ca_dir}/tsa.csr", "-CA", f"{ca_dir}/ca.crt",
                        "-CAkey", f"{ca_dir}/ca.key", "-set_serial", "2",
                        "-extfile", f"{ca_dir}/tsa.ext", "-out", f"{ca_dir}/tsa.crt"],
                       check=True, stderr=subprocess.DEVNULL)
        with open(f"{ca_dir}/serial", "w") as f:
            f.write("01\n")
        with open(f"{ca_dir}/tsa.cnf", "w") as f:
            f.write(TSA_CONFIG.format(dir=ca_dir))
        config = f"{ca_dir}/tsa.cnf"

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = self.rfile.read(int(self.headers["Content-Length"]))
                with tempfile.TemporaryDirectory() as work:
                    with open(f"{work}/query", "wb") as f:
                        f.write(query)
                    subprocess.run(["openssl", "ts", "-reply", "-config", config, "-queryfile",
                                    f"{work}/query", "-out", f"{work}/reply"],
                                   check=True, stderr=subprocess.DEVNULL)
                    with open(f"{work}/reply", "rb") as f:
                        reply = f.read()
                self.send_response(200)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *args):
                pass

        self.server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def case_signing_with_a_time_stamp_authority():
    """A signature countersigned by a local RFC 3161 authority verifies with its time stamp;
    against another CA the time stamp is refused, which osslsigncode 2.9 says only in its
    output."""
    with tempfile.TemporaryDirectory() as folder:
        ca_dir = throwaway_ca(os.path.join(folder, "ca"))
        other_ca = throwaway_ca(os.path.join(folder, "other"))
        tsa = TimeStampAuthority(ca_dir)
        try:
            copy = unsigned_copy(folder)
            result = sign(ca_dir, tsa.url, copy, 30)
            check(result.returncode == 0, f"signing with {tsa.url} ended {result.returncode}: "
                                          f"{result.stdout}")
        finally:
            tsa.close()
        # (TSA CA file, whether the time stamp must verify)
        for tsa_ca, good in [(f"{ca_dir}/ca.crt", True), (f"{other_ca}/ca.crt", False)]:
            out = subprocess.run(["osslsigncode", "verify", "-CAfile", f"{ca_dir}/ca.crt",
                                  "-TSA-CAfile", tsa_ca, "-in", copy], stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True).stdout
            stamped = "Timestamp Server Signature verification: ok" in out
            check(stamped == good, f"time stamp against {tsa_ca}: verified {stamped}:\n{out}")
            print(f"time stamp against {'its' if good else 'another'} CA: "
                  f"{'verified' if stamped else 'refused'}")


def case_signing_fails_cleanly_without_a_time_stamp():
    """A time-stamp server that refuses or never answers fails the signing within its time
    limit and leaves the file as it was."""
    silent = SilentServer()
    try:
        # (name, time-stamp URL, exit code expected, or None for any failure)
        cases = [("refused", f"http://127.0.0.1:{free_port()}/", None),
                 ("never_answers", f"http://127.0.0.1:{silent.port}/", 124)]
        with tempfile.TemporaryDirectory() as ca_folder:
            ca_dir = throwaway_ca(os.path.join(ca_folder, "ca"))
            for name, url, expected in cases:
                with tempfile.TemporaryDirectory() as folder:
                    copy = unsigned_copy(folder)
                    with open(copy, "rb") as f:
                        before = f.read()
                    result = sign(ca_dir, url, copy, 3)
                    check(result.returncode != 0, f"{name}: signing ended 0")
                    check(expected is None or result.returncode == expected,
                          f"{name}: signing ended {result.returncode}, expected {expected}: "
                          f"{result.stdout}")
                    with open(copy, "rb") as f:
                        check(f.read() == before, f"{name}: the file changed")
                    check(os.listdir(folder) == ["vek-emulator.exe"],
                          f"{name}: left behind {os.listdir(folder)}")
                    print(f"{name}: signing failed with {result.returncode}, file unchanged")
    finally:
        silent.close()


# ---------------------------------------------------------------------------------------------
# One version

def case_one_version_everywhere():
    check(len(VERSION.split(".")) == 3, f"project version {VERSION!r}")
    quad = tuple(int(n) for n in QUAD.split("."))
    with tempfile.TemporaryDirectory() as folder:
        uninstaller = extract_setup(folder)
        # (file, FileDescription expected, OriginalFilename expected)
        files = [(PROGRAMS["Kestrel.exe"][0], None, "Kestrel.exe"),
                 (PROGRAMS["vek-emulator.exe"][0], None, "vek-emulator.exe"),
                 (SETUP, f"Kestrel {MAJOR_MINOR} setup", os.path.basename(SETUP)),
                 (uninstaller, f"Kestrel {MAJOR_MINOR} uninstaller", "uninstall.exe")]
        for path, description, original in files:
            strings, file_version, product_version = version_strings(path)
            name = os.path.basename(path)
            # The About box shows FileVersion; start-up finds the suite by ProductVersion.
            check(strings.get("FileVersion") == QUAD, f"{name}: FileVersion {strings}")
            check(strings.get("ProductVersion") == MAJOR_MINOR,
                  f"{name}: ProductVersion {strings}")
            check(strings.get("ProductName") == "Kestrel", f"{name}: ProductName {strings}")
            check(file_version == quad and product_version == quad,
                  f"{name}: fixed versions {file_version} {product_version}")
            if description is not None:
                check(strings.get("FileDescription") == description,
                      f"{name}: FileDescription {strings.get('FileDescription')!r}")
            check(strings.get("OriginalFilename") == original,
                  f"{name}: OriginalFilename {strings.get('OriginalFilename')!r}")
            print(f"{name}: {strings.get('FileDescription')}, {QUAD}")
    out = subprocess.run([os.path.join(NATIVE_BIN, "cli", "kestrel"), "--version"],
                         stdout=subprocess.PIPE, text=True, check=True).stdout
    check(out == f"kestrel {VERSION}\n", f"kestrel --version prints {out!r}")
    out = subprocess.run([os.path.join(NATIVE_BIN, "emulator", "vek-emulator"), "--version"],
                         stdout=subprocess.PIPE, text=True, check=True).stdout
    check(out == f"vek-emulator {VERSION}\n", f"vek-emulator --version prints {out!r}")
    print(f"kestrel and vek-emulator --version: {VERSION}")


def check_deb(path):
    """The package's version, and the versions of the programs it installs."""
    out = subprocess.run(["dpkg-deb", "-f", path, "Version"], stdout=subprocess.PIPE,
                         text=True, check=True).stdout.strip()
    check(out == VERSION, f"{path}: package version {out!r}, expected {VERSION!r}")
    check(os.path.basename(path).startswith(f"kestrel_{VERSION}_"), f"{path}: file name")
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(["dpkg-deb", "-x", path, folder], check=True)
        for program in ("kestrel", "vek-emulator"):
            out = subprocess.run([os.path.join(folder, "usr", "bin", program), "--version"],
                                 stdout=subprocess.PIPE, text=True, check=True).stdout
            check(out == f"{program} {VERSION}\n", f"packaged {program} --version: {out!r}")
    print(f"{os.path.basename(path)}: version {VERSION}")


CASES = {
    "manifests_declare_what_windows_needs": case_manifests_declare_what_windows_needs,
    "every_program_and_the_setup_are_signed": case_every_program_and_the_setup_are_signed,
    "a_changed_byte_fails_verification": case_a_changed_byte_fails_verification,
    "signing_fails_cleanly_without_a_time_stamp": case_signing_fails_cleanly_without_a_time_stamp,
    "signing_with_a_time_stamp_authority": case_signing_with_a_time_stamp_authority,
    "one_version_everywhere": case_one_version_everywhere,
}


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--deb":
        try:
            check_deb(sys.argv[2])
        except Failure as failure:
            print(f"FAIL: {failure}", file=sys.stderr)
            return 1
        return 0
    return case_main(CASES)


if __name__ == "__main__":
    sys.exit(main())
