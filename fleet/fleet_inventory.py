"""The fleet inventory: one CSV row per controller, and the files each station needs.

Columns (a header row names them, in any order): station (an ssh destination), controller
(a name unique in the inventory), settings (the settings file), section (its section) and
commands (the command file listing the firmware files). Relative paths, in the CSV and in the
command files, are relative to the inventory's folder; on the station they are relative to
the station's copy of the files, where kestrel runs. Used by kestrel-fleet and by the Ansible
inventory generator.
"""
import csv
import os
import re
import shutil

COLUMNS = ("station", "controller", "settings", "section", "commands")
NAME = re.compile(r"^[A-Za-z0-9][A-Za-z0-9._-]*$")
STATION = re.compile(r"^[A-Za-z0-9_.@:-]+$")


class InventoryError(Exception):
    pass


def folder_name(station):
    """A station's folder name, in the run folder and on the station."""
    return re.sub(r"[^A-Za-z0-9._@-]", "_", station)


def read(path):
    """The rows of the inventory in file order, each a dict of the columns."""
    try:
        with open(path, newline="") as f:
            reader = csv.DictReader(f)
            header = [h.strip() for h in (reader.fieldnames or [])]
            missing = [c for c in COLUMNS if c not in header]
            if missing:
                raise InventoryError("%s: missing column(s) %s" % (path, ", ".join(missing)))
            reader.fieldnames = header
            rows = []
            for number, raw in enumerate(reader, start=2):
                row = {c: (raw.get(c) or "").strip() for c in COLUMNS}
                if not any(row.values()) or row["station"].startswith("#"):
                    continue
                check_row(path, number, row)
                rows.append(row)
    except OSError as e:
        raise InventoryError("%s: %s" % (path, e.strerror))
    names = [r["controller"] for r in rows]
    twice = sorted({n for n in names if names.count(n) > 1})
    if twice:
        raise InventoryError("%s: controller name(s) given twice: %s" % (path, ", ".join(twice)))
    if not rows:
        raise InventoryError("%s: no controllers" % path)
    return rows


def check_row(path, number, row):
    where = "%s line %d" % (path, number)
    for column in COLUMNS:
        if not row[column]:
            raise InventoryError("%s: empty %s" % (where, column))
        if "\t" in row[column] or "\n" in row[column]:
            raise InventoryError("%s: %s holds a tab or a line break" % (where, column))
    if not STATION.match(row["station"]):
        raise InventoryError("%s: station %r is not an ssh destination" % (where, row["station"]))
    if not NAME.match(row["controller"]):
        raise InventoryError("%s: controller name %r: letters, digits, '.', '_', '-' only"
                             % (where, row["controller"]))
    for column in ("settings", "commands"):
        relative(where, column, row[column])


def relative(where, what, path):
    parts = path.replace("\\", "/").split("/")
    if os.path.isabs(path) or ".." in parts:
        raise InventoryError("%s: %s %r must be a path inside the inventory's folder"
                             % (where, what, path))
    return path


def stations(rows):
    """The stations in the order they first appear."""
    seen = []
    for r in rows:
        if r["station"] not in seen:
            seen.append(r["station"])
    return seen


def firmware_files(base, commands):
    """The firmware files a command file lists (comments skipped)."""
    try:
        with open(os.path.join(base, commands), newline="") as f:
            lines = f.read().splitlines()
    except OSError as e:
        raise InventoryError("%s: %s" % (commands, e.strerror))
    return [relative(commands, "firmware file", line) for line in lines
            if line and not line.startswith(";")]


def station_files(base, rows, station):
    """Every file the station's controllers need, relative to the inventory's folder."""
    files = []
    for r in rows:
        if r["station"] != station:
            continue
        for f in [r["settings"], r["commands"]] + firmware_files(base, r["commands"]):
            if f not in files:
                files.append(f)
    return files


def stage(base, rows, station, folder, job_script):
    """Copies the station's files and the job script into `folder`, as they will lie on the
    station, and returns the controllers' argument lines (tab-separated)."""
    if os.path.isdir(folder):
        shutil.rmtree(folder)
    os.makedirs(folder)
    for f in station_files(base, rows, station):
        source = os.path.join(base, f)
        if not os.path.isfile(source):
            raise InventoryError("%s: no such file (for station %s)" % (f, station))
        target = os.path.join(folder, f)
        os.makedirs(os.path.dirname(target) or folder, exist_ok=True)
        shutil.copyfile(source, target)
    shutil.copyfile(job_script, os.path.join(folder, "kestrel-fleet-job"))
    os.chmod(os.path.join(folder, "kestrel-fleet-job"), 0o755)
    lines = ["\t".join((r["controller"], r["settings"], r["section"], r["commands"]))
             for r in rows if r["station"] == station]
    with open(os.path.join(folder, "controllers.tsv"), "w") as f:
        f.write("".join(line + "\n" for line in lines))
    return lines
