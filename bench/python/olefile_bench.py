#!/usr/bin/env python3
"""tarvix.olefile against olefile, side by side in one run, as medians and
ratios:

  walk 100 small files   open each of 100 copies of a small real file, list
                         it, read and hash every stream, close
  walk 10,000 streams    the same on one file of 10,000 streams (100
                         storages of 100 small streams)
  walk 50,000 streams    the same on one file of 50,000 streams
  metadata of the corpus open every real file of the test corpus, list it
                         and read its summary properties (get_metadata)

    bench/python/olefile_bench.py [--build build/release] [--corpus DIR] [--rounds 5]

Each measurement runs in a fresh interpreter (so that imports and the first
load of the libraries count as they would for a script), with the system's
olefile (python3-olefile) as the peer. Tarvix is registered in a temporary
registry for the run; the inputs are made with cfbtool in a temporary
folder.
"""

import argparse
import os
import pathlib
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

CHECKOUT = pathlib.Path(__file__).resolve().parents[2]

WALK = """
import hashlib, sys, time
import {module} as olefile
start = time.perf_counter()
total = 0
for path in sys.argv[1:]:
    with olefile.OleFileIO(path) as ole:
        for name in ole.listdir():
            total += len(hashlib.sha256(ole.openstream(name).read()).digest())
print(time.perf_counter() - start, total)
"""

METADATA = """
import sys, time
import {module} as olefile
start = time.perf_counter()
seen = 0
for path in sys.argv[1:]:
    with olefile.OleFileIO(path) as ole:
        ole.listdir()
        meta = ole.get_metadata()
        seen += meta.author is not None
print(time.perf_counter() - start, seen)
"""

MODULES = (("tarvix.olefile", "tarvix.olefile"), ("olefile", "olefile"))


def make_tree(folder, storages, per_storage, rng):
    for s in range(storages):
        sub = os.path.join(folder, f"storage{s:03d}")
        os.makedirs(sub)
        for i in range(per_storage):
            with open(os.path.join(sub, f"stream{i:03d}"), "wb") as f:
                f.write(rng.randbytes(rng.randrange(16, 3000)))


def timed(script, module, files, env):
    done = subprocess.run([sys.executable, "-c", script.format(module=module)] + files, env=env, check=True,
                          capture_output=True, text=True)
    seconds, checked = done.stdout.split()
    return float(seconds), checked


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(CHECKOUT / "build" / "release"))
    parser.add_argument("--corpus", default=str(CHECKOUT / "tests" / "data" / "corpus"))
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    build = pathlib.Path(args.build).resolve()
    work = tempfile.mkdtemp(prefix="tarvix-olefile-bench-")
    try:
        env = dict(os.environ, TARVIX_REGISTRY_DIR=os.path.join(work, "registry"),
                   TARVIX_PLATFORM=str(build / "lib" / "libtarvix-platform.so.1"),
                   PYTHONPATH=str(CHECKOUT / "python"))
        subprocess.run([str(build / "bin" / "tarvix-regsvr"), str(build / "lib" / "libtarvix.so.1")], env=env,
                       check=True, stdout=subprocess.DEVNULL)
        rng = random.Random(20261219)
        real = sorted(str(p) for p in pathlib.Path(args.corpus, "real").iterdir()
                      if p.is_file() and not p.name.endswith(".json"))
        small = os.path.join(args.corpus, "real", "lo-memo.doc")
        copies = []
        for i in range(100):
            copies.append(os.path.join(work, f"copy{i:03d}.doc"))
            shutil.copyfile(small, copies[-1])
        inputs = {}
        for label, storages in (("10,000", 100), ("50,000", 500)):
            folder = os.path.join(work, f"tree{storages}")
            make_tree(folder, storages, 100, rng)
            inputs[label] = os.path.join(work, f"tree{storages}.cfb")
            subprocess.run([str(build / "bin" / "cfbtool"), "pack", folder, inputs[label]], check=True)
        rows = [("walk 100 small files", WALK, copies),
                ("walk 10,000 streams", WALK, [inputs["10,000"]]),
                ("walk 50,000 streams", WALK, [inputs["50,000"]]),
                ("metadata of the corpus", METADATA, real)]
        print(f"tarvix.olefile against olefile {_olefile_version()}, medians of {args.rounds} rounds (seconds)")
        print(f"{'':26s} {'tarvix.olefile':>14s} {'olefile':>10s} {'faster':>8s}")
        for label, script, files in rows:
            times = {name: [] for name, _ in MODULES}
            checks = {}
            for _ in range(args.rounds):
                for name, module in MODULES:
                    seconds, checked = timed(script, module, files, env)
                    times[name].append(seconds)
                    checks[name] = checked
            if checks["tarvix.olefile"] != checks["olefile"]:
                print(f"{label}: the two disagree ({checks})", file=sys.stderr)
                return 1
            ours, peer = (statistics.median(times[name]) for name, _ in MODULES)
            print(f"{label:26s} {ours:14.3f} {peer:10.3f} {peer / ours:7.1f}x")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


def _olefile_version():
    import olefile
    return olefile.__version__


if __name__ == "__main__":
    start = time.perf_counter()
    status = main()
    print(f"({time.perf_counter() - start:.0f} s)", file=sys.stderr)
    sys.exit(status)
