"""Checks that the build's version is the one every program prints, that the
shared libraries carry the ABI version in their SONAMEs under names of their
own, and that the Python package states the same version.

Usage: version_test.py --version V --abi N --source DIR --library LIB... PROGRAM...
Prints one line per check and "N passed, N failed" at the end.
"""
import argparse
import os
import re
import subprocess
import sys


def soname(path):
    out = subprocess.run(["readelf", "-d", path], capture_output=True, text=True, check=True).stdout
    found = re.search(r"\(SONAME\)\s+Library soname: \[([^\]]+)\]", out)
    return found.group(1) if found else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("--abi", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--library", action="append", default=[])
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()

    checks = []
    for program in args.programs:
        name = os.path.basename(program)
        done = subprocess.run([program, "--version"], capture_output=True, text=True,
                              env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        checks.append((f"{name} --version", (done.returncode, done.stdout, done.stderr),
                       (0, f"{name} {args.version}\n", "")))
    for library in args.library:
        name = os.path.basename(library)
        checks.append((f"{name} SONAME", soname(library), name))
        checks.append((f"{name} carries the ABI version", name.endswith(f".so.{args.abi}"), True))
        checks.append((f"{name} is not a generic name", name.startswith("libtarvix"), True))
    with open(os.path.join(args.source, "python", "pyproject.toml"), encoding="utf-8") as f:
        stated = re.search(r'^version\s*=\s*"([^"]+)"', f.read(), re.M)
    checks.append(("python/pyproject.toml version", stated.group(1) if stated else None, args.version))
    with open(os.path.join(args.source, "editor", "corvane.metainfo.xml"), encoding="utf-8") as f:
        release = re.search(r'<release version="([^"]+)"', f.read())
    checks.append(("the AppStream description's newest release", release.group(1) if release else None,
                   args.version))

    failed = 0
    for what, got, expected in checks:
        ok = got == expected
        failed += not ok
        print(f"{'ok  ' if ok else 'FAIL'} {what}" + ("" if ok else f": got {got!r}, expected {expected!r}"))
    print(f"{len(checks) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
