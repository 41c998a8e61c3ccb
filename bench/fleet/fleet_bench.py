#!/usr/bin/env python3
"""The fleet's scale: wall time of a whole rollout against one controller alone.

Every controller is a vek-emulator with line timing at 115200 baud and gets a 64 KiB firmware,
so that the wire, not the host, sets each download's pace. Measured for kestrel-fleet (GNU
parallel over ssh) and for the Ansible playbook:
  one:   1 controller on 1 station, through the engine;
  12/3:  12 controllers on 3 stations (4 each, all at once);
  96/8:  96 controllers on 8 stations (12 each, all at once);
and kestrel alone, on the station, without ssh or an engine. Prints each wall time (median
of --runs) and the ratios fleet / one and fleet / kestrel alone. Needs root.

    fleet_bench.py --bin build/native --source . [--runs 3] [--engines parallel,ansible]
"""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import time

p = argparse.ArgumentParser()
p.add_argument("--bin", required=True)
p.add_argument("--source", required=True)
p.add_argument("--runs", type=int, default=3)
p.add_argument("--engines", default="parallel,ansible")
p.add_argument("--shapes", default="1x1,3x4,8x12", help="STATIONSxCONTROLLERS,...")
p.add_argument("--ssh-options", default="",
               help="more ssh options for kestrel-fleet, e.g. a ControlMaster set-up")
a = p.parse_args()
SOURCE, BIN = os.path.abspath(a.source), os.path.abspath(a.bin)
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(SOURCE, "tests", "fleet"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
sys.path.insert(0, os.path.join(SOURCE, "samples"))
import make_samples as blk  # noqa: E402
from stations import Stations, detach_stdin  # noqa: E402

KESTREL = os.path.join(BIN, "cli", "kestrel")
EMULATOR = os.path.join(BIN, "emulator", "vek-emulator")
FLEET = os.path.join(SOURCE, "fleet", "kestrel-fleet")
ANSIBLE = os.path.join(SOURCE, "fleet", "ansible")
LINE = ("--line-timing", "1", "--baud", "115200")


def prepare(folder, net, per_station):
    os.makedirs(os.path.join(folder, "fw"), exist_ok=True)
    # 64 KiB in 64 records of 1 KiB.
    with open(os.path.join(folder, "fw", "big.blk"), "wb") as f:
        f.write(blk.info_record("VEK-CPU", "9.99") + blk.data_records(0x200000, [1024] * 64, 5))
    with open(os.path.join(folder, "list.txt"), "w") as f:
        f.write("fw/big.blk\n")
    rows, os_settings = [], os.path.join(folder, "settings")
    os.makedirs(os_settings, exist_ok=True)
    for station in net.names:
        ini = ""
        for i in range(1, per_station + 1):
            _, port = net.emulator_on(station, os.path.join(folder, "img", station, str(i)),
                                      *LINE)
            ini += "[C%d]\nChannelType=5\nIpAddress=127.0.0.1\nIpPort=%d\n" % (i, port)
            rows.append("%s,%s-c%d,settings/%s.ini,C%d,list.txt" % (station, station, i,
                                                                      station, i))
        with open(os.path.join(os_settings, station + ".ini"), "w") as f:
            f.write(ini)
    with open(os.path.join(folder, "fleet.csv"), "w") as f:
        f.write("station,controller,settings,section,commands\n" + "\n".join(rows) + "\n")


CPU = {"seconds": 0.0}


def timed(cmd, **kw):
    """Wall time of `cmd`; adds the CPU time of it and its waited-for descendants (on the
    engineering PC's side: the engine, ssh clients) to CPU["seconds"]."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    done = subprocess.run(cmd, capture_output=True, text=True, **kw)
    seconds = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    CPU["seconds"] += (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    if done.returncode != 0:
        raise RuntimeError("%s failed (%d): %s %s" % (cmd[:4], done.returncode,
                                                    done.stdout[-800:], done.stderr[-800:]))
    return seconds


def run_engine(engine, folder, net, per_station):
    csv = os.path.join(folder, "fleet.csv")
    run = os.path.join(folder, "run")
    if engine == "parallel":
        return timed(["ip", "netns", "exec", net.pc, sys.executable, FLEET, "update", csv,
                      "--dir", run, "--kestrel", KESTREL, "--jobs", str(per_station),
                      "--ssh", "ssh -F %s %s" % (net.ssh_config,
                                                 a.ssh_options.replace("RUN", folder)),
                      "--remote-dir", os.path.join(folder, "remote")])
    env = dict(os.environ, ANSIBLE_SSH_ARGS="-F " + net.ssh_config,
               ANSIBLE_HOST_KEY_CHECKING="False", ANSIBLE_RETRY_FILES_ENABLED="False",
               ANSIBLE_FORKS="20", ANSIBLE_PIPELINING="True",
               ANSIBLE_LOCAL_TEMP=os.path.join(folder, "ansible-tmp"),
               ANSIBLE_PYTHON_INTERPRETER="/usr/bin/python3")
    start = time.monotonic()
    # The inventory is made as part of the run: it stages and packs the files.
    timed(["ip", "netns", "exec", net.pc, sys.executable,
           os.path.join(ANSIBLE, "inventory.py"), csv, run,
           "--remote-dir", os.path.join(folder, "remote")])
    timed(["ip", "netns", "exec", net.pc, "ansible-playbook", "-i",
           os.path.join(run, "hosts.yml"), os.path.join(ANSIBLE, "fleet.yml"),
           "-e", "kestrel_path=" + KESTREL, "-e", "kestrel_jobs=%d" % per_station], env=env)
    return time.monotonic() - start


def alone(folder, net):
    """kestrel alone on station1, against its first controller, no ssh and no engine."""
    return timed(["ip", "netns", "exec", net.netns("station1"), KESTREL, "--no-progress",
                  "-c", "settings/station1.ini", "-is", "C1", "-f", "list.txt"], cwd=folder)


def main():
    detach_stdin()
    base = os.path.join(BIN, "fleet-bench")
    results = {}
    shapes = [tuple(int(x) for x in s.split("x")) for s in a.shapes.split(",")]
    for stations, per in shapes:
        folder = os.path.join(base, "%dx%d" % (stations, per))
        subprocess.run(["rm", "-rf", folder], check=True)
        with Stations(os.path.join(folder, "net"), stations, EMULATOR) as net:
            prepare(folder, net, per)
            print("%d stations x %d controllers: bring-up %.2f s" % (stations, per,
                                                                     net.bring_up_seconds))
            if (stations, per) == (1, 1):
                results["alone"] = statistics.median(alone(folder, net) for _ in range(a.runs))
                print("  kestrel alone: %.2f s" % results["alone"])
            for engine in a.engines.split(","):
                CPU["seconds"] = 0.0
                times = [run_engine(engine, folder, net, per) for _ in range(a.runs)]
                results[(engine, stations, per)] = statistics.median(times)
                print("  %-8s %s -> median %.2f s (CPU on the PC's side %.2f s a run)"
                      % (engine, " ".join("%.2f" % t for t in times), statistics.median(times),
                         CPU["seconds"] / a.runs))
        print("  tear-down %.2f s" % net.tear_down_seconds)
    print("\nratios (median wall time of the fleet / one controller through the same engine;"
          " / kestrel alone):")
    for engine in a.engines.split(","):
        one = results.get((engine, 1, 1))
        for stations, per in shapes:
            t = results[(engine, stations, per)]
            print("  %-8s %2d controllers on %d stations: %.2f s  ratio %.2f  (vs alone %.2f)"
                  % (engine, stations * per, stations, t, t / one if one else float("nan"),
                     t / results["alone"] if "alone" in results else float("nan")))


if __name__ == "__main__":
    main()
