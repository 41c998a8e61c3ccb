#!/usr/bin/python3
"""Makes the Ansible inventory of a fleet run from the fleet CSV.

    inventory.py FLEET.csv RUNDIR [--remote-dir DIR]

Writes RUNDIR/hosts.yml (the stations as hosts; each host's controllers, its folder name and
the run's paths as host variables) and RUNDIR/stage/STATION.tar (the files the station's
controllers need, the job script and controllers.tsv), clears RUNDIR's earlier results and
gives the run a new id, so that the stations get a fresh folder. Rerun the playbook with
`--limit @RUNDIR/fleet.retry` without making the inventory again: the stations then rerun
only their failed controllers.
"""
import argparse
import json
import os
import shutil
import sys
import tarfile
import uuid

FLEET = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# No byte code beside the scripts: the installed folder is not writable, the source tree
# stays clean.
sys.dont_write_bytecode = True
sys.path.insert(0, FLEET)
import fleet_inventory  # noqa: E402


def main(argv=None):
    p = argparse.ArgumentParser(description="Ansible inventory from the fleet CSV.")
    p.add_argument("inventory")
    p.add_argument("rundir")
    p.add_argument("--remote-dir", default=".kestrel-fleet",
                   help="folder on the stations, relative to the login's home or absolute")
    a = p.parse_args(argv)
    run = os.path.abspath(a.rundir)
    base = os.path.dirname(os.path.abspath(a.inventory))
    try:
        rows = fleet_inventory.read(a.inventory)
        for name in ("stage", "results", "report.csv", "report.json", "fleet.retry"):
            target = os.path.join(run, name)
            if os.path.isdir(target):
                shutil.rmtree(target)
            elif os.path.exists(target):
                os.remove(target)
        hosts = {}
        for station in fleet_inventory.stations(rows):
            folder = fleet_inventory.folder_name(station)
            staged = os.path.join(run, "stage", folder)
            fleet_inventory.stage(base, rows, station, staged,
                                  os.path.join(FLEET, "kestrel-fleet-job"))
            with tarfile.open(staged + ".tar", "w") as tar:
                tar.add(staged, arcname=".")
            hosts[station] = {
                "kestrel_folder": folder,
                "kestrel_controllers": [
                    {k: r[k] for k in ("controller", "settings", "section", "commands")}
                    for r in rows if r["station"] == station],
            }
    except fleet_inventory.InventoryError as e:
        sys.stderr.write("inventory.py: %s\n" % e)
        return 2
    os.makedirs(os.path.join(run, "results"), exist_ok=True)
    inventory = {"all": {
        "hosts": hosts,
        "vars": {
            "kestrel_run_dir": run,
            "kestrel_inventory_csv": os.path.abspath(a.inventory),
            "kestrel_fleet_dir": FLEET,
            "kestrel_remote": "%s/%s" % (a.remote_dir.rstrip("/"), uuid.uuid4().hex[:12]),
        }}}
    # JSON is YAML; Ansible reads it as a YAML inventory.
    with open(os.path.join(run, "hosts.yml"), "w") as f:
        json.dump(inventory, f, indent=1)
        f.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
