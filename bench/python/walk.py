#!/usr/bin/python3
"""A whole walk of the 50,000-stream file from Python: every storage listed,
every stream opened and read whole, through the tarvix package with the file
opened read-only (OpenReadOnly) and read-write (Initialize), beside olefile
reading the same streams, as medians and ratios.

    bench/python/walk.py [--build build/release] [--rounds 3] [--work DIR]

The file is the 50,000-stream file of bench/peers in its libgsf layout: 500
storages of 100 streams of 100 to 3,000 random bytes, written by
`gsf createole` (made in --work once and kept there).
Times are CPU time of this process (time.process_time_ns), so that a machine
shared with other work counts only the benchmark's share. Tarvix is
registered in a temporary registry for the run.
"""

import argparse
import os
import pathlib
import random
import statistics
import subprocess
import sys
import tempfile
import time

CHECKOUT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(CHECKOUT / "bench"))
from peers import generate_tree  # noqa: E402  (the same generator and seed as bench/peers)

STORAGE, STREAM = 1, 2


def walk(storage):
    """Reads every stream below storage; the number of bytes read."""
    total = 0
    for element in storage.EnumElements():
        if element.Type == STORAGE:
            total += walk(storage.OpenStorage(element.Name))
        elif element.Type == STREAM and element.Size:
            total += len(storage.OpenStream(element.Name).Read(element.Size))
    return total


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(CHECKOUT / "build" / "release"))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--work", default=os.path.join(tempfile.gettempdir(), "tarvix-python-walk"))
    args = parser.parse_args()
    build = pathlib.Path(args.build).resolve()
    os.makedirs(args.work, exist_ok=True)
    tree_file = os.path.join(args.work, "gsf-tree.cfb")
    if not os.path.exists(tree_file):
        tree_dir = os.path.join(args.work, "tree")
        if not os.path.exists(tree_dir):
            generate_tree(tree_dir, 500, 100, random.Random(20261215))
        subprocess.run(["gsf", "createole", tree_file, tree_dir], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    folder = tempfile.mkdtemp(prefix="tarvix-python-walk-")
    os.environ["TARVIX_REGISTRY_DIR"] = os.path.join(folder, "registry")
    os.environ["TARVIX_PLATFORM"] = str(build / "lib" / "libtarvix-platform.so.1")
    subprocess.run([str(build / "bin" / "tarvix-regsvr"), str(build / "lib" / "libtarvix.so.1")], check=True,
                   stdout=subprocess.DEVNULL)
    sys.path.insert(0, str(CHECKOUT / "python"))
    import tarvix
    import olefile

    def read_only():
        f = tarvix.Dispatch("Tarvix.SSFile")
        f.OpenReadOnly(tree_file)
        return walk(f.Root)

    def read_write():
        f = tarvix.Dispatch("Tarvix.SSFile")
        f.Initialize(tree_file, False)
        return walk(f.Root)

    def with_olefile():
        total = 0
        with olefile.OleFileIO(tree_file) as ole:
            for entry in ole.listdir():
                total += len(ole.openstream(entry).read())
        return total

    forms = [("tarvix, OpenReadOnly", read_only), ("tarvix, Initialize (read-write)", read_write),
             ("olefile", with_olefile)]
    times = {name: [] for name, _ in forms}
    totals = {}
    for _ in range(args.rounds):
        for name, run in forms:
            start = time.process_time_ns()
            totals[name] = run()
            times[name].append(time.process_time_ns() - start)
    if len(set(totals.values())) != 1:
        sys.exit(f"the forms read different amounts: {totals}")
    print(f"walk of {tree_file}: 50,000 streams, {next(iter(totals.values())):,} bytes, "
          f"median of {args.rounds} rounds (CPU time)")
    floor = statistics.median(times["tarvix, Initialize (read-write)"])
    for name, _ in forms:
        median = statistics.median(times[name])
        print(f"  {name:34s} {median / 1e9:8.2f} s   {median / floor:5.2f}x the read-write walk")


if __name__ == "__main__":
    main()
