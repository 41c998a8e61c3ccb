#!/usr/bin/env python3
"""The fleet rollout end to end: kestrel-fleet (GNU parallel over ssh) and the Ansible playbook
against stations made of network namespaces, each with an sshd and four vek-emulator
controllers over UDP (see stations.py). Needs root; without it every case is skipped (77).

    fleet_test.py --list          names of the cases
    fleet_test.py --case NAME     runs one case (exit 0 when it passes)

The environment comes from the test registration: KESTREL_SOURCE_DIR and KESTREL_NATIVE_BIN.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import time

SOURCE = os.environ.get("KESTREL_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))
NATIVE_BIN = os.environ.get("KESTREL_NATIVE_BIN", "")
KESTREL = os.path.join(NATIVE_BIN, "cli", "kestrel")
EMULATOR = os.path.join(NATIVE_BIN, "emulator", "vek-emulator")
FLEET = os.path.join(SOURCE, "fleet", "kestrel-fleet")
ANSIBLE = os.path.join(SOURCE, "fleet", "ansible")
HERE = os.path.dirname(os.path.abspath(__file__))

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(SOURCE, "tests"))
sys.path.insert(0, HERE)
from e2e_common.blockfile import plan  # noqa: E402
from e2e_common.cases import CaseFolder  # noqa: E402
from e2e_common.controller import check_images  # noqa: E402
from e2e_common.runner import Failure, check  # noqa: E402
from stations import Stations, detach_stdin  # noqa: E402

SKIP = 77
FIRMWARE = ["vek-firmware.blk", "vek-bacnet.blk"]
PER_STATION = 4


class Fleet(CaseFolder):
    """A case's folder: three stations of four controllers, one inventory, one settings file
    per station."""

    def __init__(self, name, stations=3):
        super().__init__("fleet-test", name)
        self.net = Stations(self.path("net"), stations, EMULATOR)
        self.controllers = {}   # name -> dict(station, section, folder, proc, port)
        self.relays = []

    def __enter__(self):
        self.net.__enter__()
        os.makedirs(self.path("fw"))
        for f in FIRMWARE:
            shutil.copy(os.path.join(SOURCE, "samples", f), self.path("fw"))
        self.command_file(["fw/" + f for f in FIRMWARE], name="list.txt")
        return self

    def __exit__(self, *exc):
        self.net.close()
        return False

    def add_controllers(self, faults=None):
        """Four controllers per station; `faults` maps a controller name to emulator options
        or to "transient" (a relay: the first run meets --erase-result 9, later ones a sound
        controller)."""
        faults = faults or {}
        for station in self.net.names:
            for i in range(1, PER_STATION + 1):
                name = "%s-c%d" % (station, i)
                folder = self.path("images/" + name)
                fault = faults.get(name, ())
                if fault == "transient":
                    bad_proc, bad_port = self.net.emulator_on(
                        station, folder + "-first", "--erase-result", "9")
                    proc, good_port = self.net.emulator_on(station, folder)
                    port = free_port_on(self.net, station)
                    relay = self.net.spawn(station, sys.executable,
                                           os.path.join(HERE, "udp_relay.py"), str(port),
                                           str(bad_port), str(good_port),
                                           stdout=subprocess.PIPE, text=True)
                    check(relay.stdout.readline().strip() == "ready", "relay did not start")
                    self.relays.append(bad_proc)
                else:
                    proc, port = self.net.emulator_on(station, folder, *fault)
                self.controllers[name] = dict(station=station, section="C%d" % i,
                                              folder=folder, proc=proc, port=port)
        self.write_settings()
        self.write_inventory()

    def write_settings(self):
        for station in self.net.names:
            text = "".join("[%s]\nChannelType=5\nIpAddress=127.0.0.1\nIpPort=%d\n"
                           % (c["section"], c["port"])
                           for c in self.controllers.values() if c["station"] == station)
            os.makedirs(self.path("settings"), exist_ok=True)
            self.write("settings/%s.ini" % station, text.encode())

    def write_inventory(self, rows=None):
        rows = rows or [(c["station"], name, "settings/%s.ini" % c["station"], c["section"],
                         "list.txt") for name, c in self.controllers.items()]
        self.write("fleet.csv", ("station,controller,settings,section,commands\n" + "".join(
            ",".join(r) + "\n" for r in rows)).encode())

    def replace_controller(self, name, *options):
        """Ends a controller's emulator and starts a new one on the same port."""
        c = self.controllers[name]
        self.net.end(c["proc"])
        c["proc"], _ = self.net.emulator_on(c["station"], c["folder"], *options, port=c["port"])

    def fleet(self, mode, *options, timeout=240):
        started = time.monotonic()
        done = self.net.on_pc([sys.executable, FLEET, mode, self.path("fleet.csv"),
                               "--dir", self.path("run"), "--kestrel", KESTREL,
                               "--ssh", "ssh -F " + self.net.ssh_config,
                               "--remote-dir", self.path("remote")] + list(options),
                              timeout=timeout)
        sys.stdout.write("kestrel-fleet %s %s: exit %d in %.2f s\n%s%s"
                         % (mode, " ".join(options), done.returncode,
                            time.monotonic() - started, done.stdout, done.stderr))
        return done

    def report(self):
        with open(self.path("run/report.json")) as f:
            data = json.load(f)
        check(os.path.exists(self.path("run/report.csv")), "no report.csv")
        return {e["controller"]: e for e in data["controllers"]}

    def stop_emulators(self):
        """Ends every emulator, which writes its flash images."""
        for c in self.controllers.values():
            self.net.end(c["proc"])

    def check_images(self, names=None):
        self.stop_emulators()
        want = plan([self.path("fw/" + f) for f in FIRMWARE])
        for name in names or self.controllers:
            check_images(self.controllers[name]["folder"], want)

    def data_chunks(self, name):
        path = os.path.join(self.controllers[name]["folder"], "transcript.txt")
        with open(path) as f:
            return sum(1 for line in f if " DATA " in line)


def free_port_on(net, station):
    """A free UDP port on the station's loopback (namespaces have their own ports)."""
    done = subprocess.run(
        ["ip", "netns", "exec", net.netns(station), sys.executable, "-c",
         "import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); "
         "s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])"],
        capture_output=True, text=True, check=True)
    return int(done.stdout)


def kestrel_running_in(folder):
    """Process ids of kestrel runs whose working folder is under `folder` (this case's)."""
    found = []
    for pid in subprocess.run(["pgrep", "-x", "kestrel"], capture_output=True,
                              text=True).stdout.split():
        try:
            if os.readlink("/proc/%s/cwd" % pid).startswith(folder):
                found.append(pid)
        except OSError:
            pass
    return found


def expect_codes(report, want, default=0):
    got = {n: e["exitCode"] for n, e in report.items()}
    expected = {n: want.get(n, default) for n in report}
    check(got == expected, "exit codes %s, expected %s" % (
        {n: v for n, v in got.items() if v != expected[n]},
        {n: v for n, v in expected.items() if v != got[n]}))


CASES = {}


def case(fn):
    CASES[fn.__name__] = fn
    return fn


# ---------------------------------------------------------------------------------------------
# A bad inventory is refused before any station is contacted (no root needed)

GOOD_ROW = "st1,c1,s.ini,C1,list.txt"
BAD_INVENTORIES = [
    # (case, CSV text, files beside it, words of the message)
    ("missing column", "station,controller,settings,section\nst1,c1,s.ini,C1\n", {},
     "missing column(s) commands"),
    ("empty field", "station,controller,settings,section,commands\nst1,c1,,C1,list.txt\n",
     {}, "line 2: empty settings"),
    ("name twice", "station,controller,settings,section,commands\n%s\nst2,c1,s.ini,C2,"
     "list.txt\n" % GOOD_ROW, {}, "given twice: c1"),
    ("absolute path", "station,controller,settings,section,commands\n"
     "st1,c1,/etc/kestrel/vekcom.ini,C1,list.txt\n", {}, "inside the inventory's folder"),
    ("parent folder", "station,controller,settings,section,commands\n"
     "st1,c1,../s.ini,C1,list.txt\n", {}, "inside the inventory's folder"),
    ("bad name", "station,controller,settings,section,commands\nst1,c 1,s.ini,C1,list.txt\n",
     {}, "controller name 'c 1'"),
    ("bad station", "station,controller,settings,section,commands\n"
     "st1;reboot,c1,s.ini,C1,list.txt\n", {}, "is not an ssh destination"),
    ("no controllers", "station,controller,settings,section,commands\n", {},
     "no controllers"),
    ("missing firmware", "station,controller,settings,section,commands\n%s\n" % GOOD_ROW,
     {"list.txt": "fw/none.blk\n"}, "fw/none.blk: no such file"),
    ("absolute firmware", "station,controller,settings,section,commands\n%s\n" % GOOD_ROW,
     {"list.txt": "/srv/fw/a.blk\n"}, "inside the inventory's folder"),
    ("missing command file", "station,controller,settings,section,commands\n%s\n" % GOOD_ROW,
     {"list.txt": None}, "list.txt: No such file"),
]


@case
def inventory_errors():
    r = CaseFolder("fleet-test", "inventory_errors")
    for name, text, files, words in BAD_INVENTORIES:
        folder = r.path(name.replace(" ", "_"))
        os.makedirs(folder)
        content = {"s.ini": "[C1]\nChannelType=5\n", "list.txt": "fw/a.blk\n",
                   "fw/a.blk": "x"}
        content.update(files)
        for path, data in content.items():
            if data is not None:
                os.makedirs(os.path.dirname(os.path.join(folder, path)), exist_ok=True)
                with open(os.path.join(folder, path), "w") as f:
                    f.write(data)
        with open(os.path.join(folder, "fleet.csv"), "w") as f:
            f.write(text)
        # An ssh command that records any use: nothing may be contacted.
        marker = os.path.join(folder, "contacted")
        done = subprocess.run([sys.executable, FLEET, "update", os.path.join(folder, "fleet.csv"),
                               "--dir", os.path.join(folder, "run"),
                               "--ssh", "sh -c 'touch %s; exit 255' ssh" % marker],
                              capture_output=True, text=True, timeout=60)
        check(done.returncode == 2, "%s: exit %d, expected 2 (%s)" % (name, done.returncode,
                                                                      done.stderr))
        check(words in done.stderr, "%s: message %r lacks %r" % (name, done.stderr, words))
        check(not os.path.exists(marker), "%s: a station was contacted" % name)
        check(not os.path.exists(os.path.join(folder, "run", "report.json")),
              "%s: a report was written" % name)


# ---------------------------------------------------------------------------------------------
# GNU parallel over ssh

@case
def parallel_all_good():
    with Fleet("parallel_all_good") as f:
        f.add_controllers()
        done = f.fleet("update")
        check(done.returncode == 0, "exit %d" % done.returncode)
        check("12 of 12 controllers ok" in done.stdout, "summary: %r" % done.stdout)
        report = f.report()
        check(len(report) == 12, "%d controllers in the report" % len(report))
        expect_codes(report, {})
        for name, e in report.items():
            check(e["attempts"] == 1 and e["station"] == f.controllers[name]["station"]
                  and e["bytes"] > 0 and e["verified"] is True and not e["emulated"],
                  "report entry %s" % e)
        with open(f.path("run/report.csv")) as csvf:
            lines = csvf.read().splitlines()
        check(len(lines) == 13 and lines[0].startswith("controller,station,"),
              "report.csv: %r" % lines[:2])
        f.check_images()


@case
def parallel_persistent_fault_then_resume():
    with Fleet("parallel_persistent_fault_then_resume") as f:
        bad = "station2-c3"
        f.add_controllers({bad: ("--erase-result", "9")})
        done = f.fleet("update", "--retries", "2")
        check(done.returncode == 1, "exit %d, expected 1" % done.returncode)
        report = f.report()
        expect_codes(report, {bad: 105})
        check(report[bad]["attempts"] == 2, "attempts %d" % report[bad]["attempts"])
        check("FAILED station2-c3" in done.stdout, "summary does not name it: %r" % done.stdout)
        chunks = {n: f.data_chunks(n) for n in f.controllers}
        # Fixed: a sound controller on the same line; only the failed one runs again.
        f.replace_controller(bad)
        done = f.fleet("update", "--retries", "2", "--resume-failed")
        check(done.returncode == 0, "rerun exit %d" % done.returncode)
        report = f.report()
        expect_codes(report, {})
        check([a["exitCode"] for a in report[bad]["history"]] == [105, 105, 0],
              "history %s" % report[bad]["history"])
        for n in f.controllers:
            if n != bad:
                check(f.data_chunks(n) == chunks[n] and report[n]["attempts"] == 1,
                      "%s ran again" % n)
        f.check_images()


@case
def parallel_transient_fault_retried():
    with Fleet("parallel_transient_fault_retried") as f:
        flaky = "station3-c1"
        f.add_controllers({flaky: "transient"})
        done = f.fleet("update", "--retries", "3")
        check(done.returncode == 0, "exit %d" % done.returncode)
        report = f.report()
        expect_codes(report, {})
        history = [(a["attempt"], a["exitCode"]) for a in report[flaky]["history"]]
        check(history == [(1, 105), (2, 0)], "history %s" % history)
        with open(f.path("run/report.csv")) as csvf:
            row = [line for line in csvf if line.startswith(flaky + ",")]
        check(row and row[0].rstrip().endswith(",2,105;0"), "report.csv row %r" % row)
        f.check_images()


@case
def parallel_station_unreachable():
    with Fleet("parallel_station_unreachable") as f:
        f.add_controllers()
        f.net.stop_sshd("station2")
        done = f.fleet("update")
        check(done.returncode == 1, "exit %d" % done.returncode)
        report = f.report()
        for name, e in report.items():
            if e["station"] == "station2":
                check(e["message"] == "station unreachable" and e["exitCode"] is None
                      and e["attempts"] == 0, "entry %s" % e)
            else:
                check(e["exitCode"] == 0, "entry %s" % e)
        check(all(f.data_chunks(n) == 0 for n in f.controllers if n.startswith("station2")),
              "a controller of the unreached station was written")
        f.check_images([n for n in f.controllers if not n.startswith("station2")])


@case
def parallel_ctrl_c_cancels_on_stations():
    with Fleet("parallel_ctrl_c_cancels_on_stations", stations=3) as f:
        # Slowed controllers, so that the runs are still transferring when Ctrl-C comes.
        f.add_controllers({n: ("--delay-ms", "300") for n in
                           ["station%d-c%d" % (s, c) for s in (1, 2, 3) for c in (1, 2, 3, 4)]})
        proc = subprocess.Popen(
            ["ip", "netns", "exec", f.net.pc, sys.executable, FLEET, "update",
             f.path("fleet.csv"), "--dir", f.path("run"), "--kestrel", KESTREL,
             "--ssh", "ssh -F " + f.net.ssh_config, "--remote-dir", f.path("remote"),
             "--retries", "1"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
            start_new_session=True)
        f.net.procs.append(proc)
        deadline = time.monotonic() + 60
        while not all(f.data_chunks(n) > 0 for n in f.controllers):
            check(time.monotonic() < deadline and proc.poll() is None, "transfers never began")
            time.sleep(0.05)
        os.killpg(proc.pid, signal.SIGINT)      # the terminal's Ctrl-C
        out, _ = proc.communicate(timeout=120)
        sys.stdout.write(out)
        check(proc.returncode == 1, "exit %d" % proc.returncode)
        report = f.report()
        for name, e in report.items():
            check(e["exitCode"] in (105, 109) and e["attempts"] == 1, "entry %s" % e)
        check(not kestrel_running_in(f.path("remote")), "kestrel still running")


# ---------------------------------------------------------------------------------------------
# The audit after an update (needs kestrel --verify)

@case
def audit_after_update():
    with Fleet("audit_after_update") as f:
        f.add_controllers()
        check(f.fleet("update").returncode == 0, "update failed")
        done = f.fleet("audit")
        check(done.returncode == 0, "audit exit %d" % done.returncode)
        report = f.report()
        expect_codes(report, {})
        check(all(e["verified"] is True and e["mode"] == "audit" for e in report.values()),
              "not all verified: %s" % [n for n, e in report.items() if not e["verified"]])
        check(ansible_audit(f) == 0, "ansible audit failed")
        check(all(e["verified"] for e in f.report().values()), "ansible: not all verified")


def ansible_audit(f):
    return run_playbook(f, "audit").returncode


# ---------------------------------------------------------------------------------------------
# Ansible

def ansible_env(f):
    run = f.path("run")
    return dict(os.environ, ANSIBLE_SSH_ARGS="-F " + f.net.ssh_config,
                ANSIBLE_HOST_KEY_CHECKING="False", ANSIBLE_RETRY_FILES_ENABLED="True",
                ANSIBLE_RETRY_FILES_SAVE_PATH=run, ANSIBLE_LOCAL_TEMP=f.path("ansible-tmp"),
                ANSIBLE_NOCOLOR="1", ANSIBLE_PYTHON_INTERPRETER="/usr/bin/python3",
                ANSIBLE_FORKS="20", ANSIBLE_PIPELINING="True")


def run_playbook(f, mode, *extra, fresh=True):
    run = f.path("run")
    if fresh:
        done = f.net.on_pc([sys.executable, os.path.join(ANSIBLE, "inventory.py"),
                            f.path("fleet.csv"), run, "--remote-dir", f.path("remote")])
        check(done.returncode == 0, "inventory.py: %s" % done.stderr)
    env = ansible_env(f)
    started = time.monotonic()
    done = f.net.on_pc(["ansible-playbook", "-i", os.path.join(run, "hosts.yml"),
                        os.path.join(ANSIBLE, "fleet.yml"), "-e", "kestrel_mode=" + mode,
                        "-e", "kestrel_path=" + KESTREL] + list(extra),
                       env=env, timeout=400)
    sys.stdout.write("ansible-playbook %s %s: exit %d in %.2f s\n%s%s"
                     % (mode, " ".join(extra), done.returncode, time.monotonic() - started,
                        done.stdout[-3000:], done.stderr[-2000:]))
    return done


@case
def ansible_rollout():
    """One playbook run with a good station, a persistent fault, a transient fault and an
    unreachable station; then the fault fixed, sshd back, and a rerun of the retry file."""
    with Fleet("ansible_rollout") as f:
        bad, flaky = "station1-c2", "station3-c4"
        f.add_controllers({bad: ("--erase-result", "9"), flaky: "transient"})
        f.net.stop_sshd("station2")
        done = run_playbook(f, "update")
        check(done.returncode != 0, "playbook passed")
        check("station1-c2" in done.stdout, "the failed controller is not named")
        report = f.report()
        expect_codes(report, {bad: 105, **{n: None for n in f.controllers
                                           if n.startswith("station2")}})
        check(all(e["message"] == "station unreachable" for n, e in report.items()
                  if n.startswith("station2")), "station2 not unreachable")
        check([a["exitCode"] for a in report[flaky]["history"]] == [105, 0],
              "transient history %s" % report[flaky]["history"])
        retry = f.path("run/fleet.retry")
        with open(retry) as r:
            check(sorted(r.read().split()) == ["station1", "station2"], "retry file")
        chunks = {n: f.data_chunks(n) for n in f.controllers}
        f.replace_controller(bad)
        sshd = f.net.sshd["station2"]
        f.net.procs.remove(sshd)
        f.net.sshd["station2"] = f.net.spawn("station2", *sshd.args[4:])
        f.net.wait_for_ssh("station2")
        done = run_playbook(f, "update", "--limit", "@" + retry, fresh=False)
        check(done.returncode == 0, "rerun exit %d" % done.returncode)
        report = f.report()
        expect_codes(report, {})
        check([a["exitCode"] for a in report[bad]["history"]] == [105, 105, 0],
              "history %s" % report[bad]["history"])
        for n in f.controllers:
            if n != bad and not n.startswith("station2"):
                check(f.data_chunks(n) == chunks[n], "%s ran again" % n)
        f.check_images()


@case
def ansible_ctrl_c_cancels_on_stations():
    """Ctrl-C of ansible-playbook ends its ssh sessions; each station then cancels its
    running kestrel processes instead of finishing the downloads."""
    with Fleet("ansible_ctrl_c_cancels_on_stations") as f:
        f.add_controllers({n: ("--delay-ms", "300") for n in
                           ["station%d-c%d" % (s, c) for s in (1, 2, 3) for c in (1, 2, 3, 4)]})
        run = f.path("run")
        done = f.net.on_pc([sys.executable, os.path.join(ANSIBLE, "inventory.py"),
                            f.path("fleet.csv"), run, "--remote-dir", f.path("remote")])
        check(done.returncode == 0, "inventory.py: %s" % done.stderr)
        proc = subprocess.Popen(
            ["ip", "netns", "exec", f.net.pc, "ansible-playbook", "-i",
             os.path.join(run, "hosts.yml"), os.path.join(ANSIBLE, "fleet.yml"),
             "-e", "kestrel_path=" + KESTREL, "-e", "kestrel_retries=1"],
            env=ansible_env(f), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
            start_new_session=True)
        f.net.procs.append(proc)
        deadline = time.monotonic() + 120
        while not all(f.data_chunks(n) > 0 for n in f.controllers):
            check(time.monotonic() < deadline and proc.poll() is None, "transfers never began")
            time.sleep(0.05)
        os.killpg(proc.pid, signal.SIGINT)      # the terminal's Ctrl-C
        out, _ = proc.communicate(timeout=120)
        sys.stdout.write(out[-2000:])
        check(proc.returncode != 0, "ansible-playbook exit 0 after Ctrl-C")
        # No report comes back; the stations' own records tell what the runs did.
        codes = {}
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            codes = {}
            for station in f.net.names:
                out_dir = os.path.join(f.path("remote"), os.listdir(f.path("remote"))[0],
                                       station, "out")
                for name in os.listdir(out_dir):
                    if name.endswith(".1.rc"):
                        with open(os.path.join(out_dir, name)) as rc:
                            codes[name[:-5]] = int(rc.read())
            if len(codes) == len(f.controllers):
                break
            time.sleep(0.2)
        check(sorted(codes) == sorted(f.controllers), "attempts ended: %s" % sorted(codes))
        check(all(c in (105, 109) for c in codes.values()), "exit codes %s" % codes)
        check(not kestrel_running_in(f.path("remote")), "kestrel still running")


def main(argv):
    if argv[1:] == ["--list"]:
        print("\n".join(CASES))
        return 0
    if len(argv) != 3 or argv[1] != "--case" or argv[2] not in CASES:
        sys.stderr.write("usage: fleet_test.py --list | --case NAME\n")
        return 2
    if os.geteuid() != 0 and argv[2] != "inventory_errors":
        print("skipped: the fleet cases make network namespaces and need root")
        return SKIP
    detach_stdin()
    # ctest ends a test that runs too long with SIGTERM: leave through the clean-up.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    started = time.monotonic()
    try:
        CASES[argv[2]]()
    except Failure as e:
        print("FAILED: %s" % e)
        return 1
    print("passed in %.2f s" % (time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
