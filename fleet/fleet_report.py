#!/usr/bin/python3
"""The fleet report: every controller's outcome, from the attempts its station kept.

    fleet_report.py --inventory CSV --results DIR --mode update|audit
                    [--unreachable STATION]... [--report-dir DIR]

DIR holds one STATIONFOLDER.tar per station that answered, with the station's out/ folder
(out/CONTROLLER.N.jsonl, .rc and .err for attempt N). Writes report.csv and report.json into
the report folder, prints a one-screen summary, and exits 0 only when every controller's last
attempt ended 0 (and, in an audit, was verified).
"""
import argparse
import csv
import json
import os
import re
import sys
import tarfile

# No byte code beside the scripts: the installed folder is not writable, the source tree
# stays clean.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fleet_inventory  # noqa: E402

UNREACHABLE = "station unreachable"
ATTEMPT = re.compile(r"^out/([^/]+)\.(\d+)\.(jsonl|rc|err)$")
CSV_COLUMNS = ("controller", "station", "settings", "section", "commands", "mode", "exitCode",
               "message", "verified", "bytes", "seconds", "attempts", "attemptCodes")


def read_station(path):
    """{controller: {attempt: {"jsonl": text, "rc": text, "err": text}}} of one station."""
    found = {}
    if not os.path.exists(path):
        return found
    with tarfile.open(path) as tar:
        for member in tar.getmembers():
            m = ATTEMPT.match(member.name.lstrip("./").replace("//", "/")) \
                if member.isfile() else None
            if not m:
                continue
            data = tar.extractfile(member).read().decode("utf-8", "replace")
            found.setdefault(m.group(1), {}).setdefault(int(m.group(2)), {})[m.group(3)] = data
    return found


def attempt_facts(number, files):
    """One attempt: its outcome event when kestrel wrote one, else the exit code it left."""
    outcome, transferred = None, 0
    for line in files.get("jsonl", "").splitlines():
        try:
            event = json.loads(line)
        except ValueError:
            continue
        if event.get("event") == "outcome":
            outcome = event
        elif event.get("event") == "step" and event.get("phase") == "end" \
                and event.get("step") == "transfer" and isinstance(event.get("bytes"), int):
            transferred += event["bytes"]
    rc = files.get("rc", "").strip()
    code = int(rc) if re.fullmatch(r"-?\d+", rc) else None
    if outcome is not None:
        code = outcome.get("exitCode", code)
        message = outcome.get("text", "")
    elif code is None:
        message = "no outcome: the attempt did not end (station lost or run cut)"
    else:
        err = [line for line in files.get("err", "").splitlines() if line.strip()]
        message = "no outcome from kestrel" + (": " + err[-1] if err else "")
    return {
        "attempt": number,
        "exitCode": code,
        "message": message,
        "verified": bool(outcome and outcome.get("verified") is True),
        "bytes": transferred,
        "seconds": outcome.get("seconds") if outcome else None,
        "emulated": bool(outcome and outcome.get("emulated")),
    }


def build(rows, results, mode, unreachable):
    stations = {s: read_station(os.path.join(results, fleet_inventory.folder_name(s) + ".tar"))
                for s in fleet_inventory.stations(rows)}
    report = []
    for r in rows:
        kept = stations[r["station"]].get(r["controller"], {})
        attempts = [attempt_facts(n, kept[n]) for n in sorted(kept)]
        entry = dict(r, mode=mode, attempts=len(attempts), history=attempts)
        last = attempts[-1] if attempts else None
        if r["station"] in unreachable and not (last and last["exitCode"] == 0):
            # An earlier run's success stays; anything else is not known now.
            entry.update(exitCode=None, message=UNREACHABLE, verified=False, bytes=0,
                         seconds=None, emulated=False)
        elif last is None:
            entry.update(exitCode=None, message="not run", verified=False, bytes=0,
                         seconds=None, emulated=False)
        else:
            entry.update({k: last[k] for k in
                          ("exitCode", "message", "verified", "bytes", "seconds", "emulated")})
        entry["ok"] = entry["exitCode"] == 0 and (mode != "audit" or entry["verified"])
        report.append(entry)
    return report


def write(report, folder, mode):
    os.makedirs(folder, exist_ok=True)
    summary = {"mode": mode, "controllers": len(report), "ok": sum(e["ok"] for e in report),
               "failed": [e["controller"] for e in report if not e["ok"]]}
    with open(os.path.join(folder, "report.json.tmp"), "w") as f:
        json.dump({"summary": summary, "controllers": report}, f, indent=1)
        f.write("\n")
    os.replace(os.path.join(folder, "report.json.tmp"), os.path.join(folder, "report.json"))
    with open(os.path.join(folder, "report.csv.tmp"), "w", newline="") as f:
        out = csv.writer(f)
        out.writerow(CSV_COLUMNS)
        for e in report:
            codes = ";".join("" if a["exitCode"] is None else str(a["exitCode"])
                             for a in e["history"])
            out.writerow([e["controller"], e["station"], e["settings"], e["section"],
                          e["commands"], mode, "" if e["exitCode"] is None else e["exitCode"],
                          e["message"], "yes" if e["verified"] else "no", e["bytes"],
                          "" if e["seconds"] is None else e["seconds"], e["attempts"], codes])
    os.replace(os.path.join(folder, "report.csv.tmp"), os.path.join(folder, "report.csv"))
    return summary


def print_summary(report, summary, out=sys.stdout):
    by_station = {}
    for e in report:
        s = by_station.setdefault(e["station"], [0, 0])
        s[0] += 1
        s[1] += e["ok"]
    out.write("kestrel-fleet %s: %d of %d controllers ok\n"
              % (summary["mode"], summary["ok"], summary["controllers"]))
    for station, (total, ok) in by_station.items():
        out.write("  %-24s %3d/%d ok\n" % (station, ok, total))
    failed = [e for e in report if not e["ok"]]
    for e in failed[:15]:
        code = "-" if e["exitCode"] is None else str(e["exitCode"])
        out.write("  FAILED %-20s %-16s exit %-4s %s (attempts %d)\n"
                  % (e["controller"], e["station"], code, e["message"][:60], e["attempts"]))
    if len(failed) > 15:
        out.write("  ... and %d more failed, see report.csv\n" % (len(failed) - 15))


def main(argv=None):
    p = argparse.ArgumentParser(description="Writes the fleet report.")
    p.add_argument("--inventory", required=True)
    p.add_argument("--results", required=True)
    p.add_argument("--mode", choices=("update", "audit"), required=True)
    p.add_argument("--unreachable", action="append", default=[])
    p.add_argument("--report-dir")
    a = p.parse_args(argv)
    try:
        rows = fleet_inventory.read(a.inventory)
    except fleet_inventory.InventoryError as e:
        sys.stderr.write("fleet_report: %s\n" % e)
        return 2
    unreachable = {s for item in a.unreachable for s in item.split(",") if s}
    report = build(rows, a.results, a.mode, unreachable)
    summary = write(report, a.report_dir or os.path.dirname(os.path.abspath(a.results)), a.mode)
    print_summary(report, summary)
    return 0 if not summary["failed"] else 1


if __name__ == "__main__":
    sys.exit(main())
