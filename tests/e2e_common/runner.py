"""The frame of a file of end-to-end cases: where the sources and the native build are, the
failure a check raises, the registry of named cases and the command line that lists or runs
them (ctest registers one test per listed name)."""
import argparse
import os
import sys

SOURCE = os.environ.get("KESTREL_SOURCE_DIR",
                        os.path.join(os.path.dirname(os.path.abspath(__file__)), "../.."))
NATIVE_BIN = os.environ.get("KESTREL_NATIVE_BIN", "")


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Cases(dict):
    """Name -> function of no arguments. `@cases.case` registers a function under its own
    name; add() registers one under a given name (for rows of a table)."""

    def case(self, fn):
        self.add(fn.__name__, fn)
        return fn

    def add(self, name, fn):
        if name in self:
            raise ValueError("two cases named %s" % name)
        self[name] = fn


def case_main(cases, prepare=None):
    """The command line of a file of cases: --list prints their names, --case NAME runs one
    (after `prepare`, when given) and exits 0 when it passes."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--case")
    args = parser.parse_args()
    if args.list:
        print(";".join(cases))
        return 0
    if args.case not in cases:
        print("unknown case %s" % args.case, file=sys.stderr)
        return 2
    if prepare is not None:
        prepare()
    try:
        cases[args.case]()
    except Failure as e:
        print("FAIL %s: %s" % (args.case, e))
        return 1
    print("PASS %s" % args.case)
    return 0
