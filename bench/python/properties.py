#!/usr/bin/env python3
"""The summary and document summary properties of every corpus file, read by
tarvix.properties.get_metadata against olefile's get_metadata, side by side
in one run, as medians and their ratio (target: at least 5x faster).

    bench/python/properties.py [--build build/release] [--rounds 15]

Each round reads every file of the corpus (copied to a temporary folder
first) once with each reader; only the reading is timed, in CPU time of
this process. Tarvix is registered in a temporary registry for the run.
"""

import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

CHECKOUT = pathlib.Path(__file__).resolve().parents[2]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(CHECKOUT / "build" / "release"))
    parser.add_argument("--rounds", type=int, default=15)
    args = parser.parse_args()
    build = pathlib.Path(args.build).resolve()
    folder = tempfile.mkdtemp(prefix="tarvix-properties-bench-")
    try:
        os.environ["TARVIX_REGISTRY_DIR"] = os.path.join(folder, "registry")
        os.environ["TARVIX_PLATFORM"] = str(build / "lib" / "libtarvix-platform.so.1")
        subprocess.run([str(build / "bin" / "tarvix-regsvr"), str(build / "lib" / "libtarvix.so.1")], check=True,
                       stdout=subprocess.DEVNULL)
        sys.path.insert(0, str(CHECKOUT / "python"))
        import olefile
        from tarvix import properties

        corpus = CHECKOUT / "tests" / "data" / "corpus" / "real"
        files = []
        for name in sorted(os.listdir(corpus)):
            if name.endswith((".json", ".md")):
                continue
            copy = os.path.join(folder, name)
            shutil.copyfile(corpus / name, copy)
            files.append(copy)

        def ours():
            for path in files:
                properties.get_metadata(path)

        def theirs():
            for path in files:
                with olefile.OleFileIO(path) as ole:
                    ole.get_metadata()

        times = {"tarvix.properties": [], "olefile": []}
        for _ in range(args.rounds):
            for name, read in (("tarvix.properties", ours), ("olefile", theirs)):
                start = time.process_time_ns()
                read()
                times[name].append(time.process_time_ns() - start)
        print("get_metadata over %d corpus files, median of %d rounds (CPU time):" % (len(files), args.rounds))
        medians = {name: statistics.median(values) / 1e6 for name, values in times.items()}
        for name, ms in medians.items():
            print("  %-18s %9.2f ms  (%.3f ms a file)" % (name, ms, ms / len(files)))
        print("  olefile / tarvix.properties: %.2fx  target: at least 5x" %
              (medians["olefile"] / medians["tarvix.properties"]))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
