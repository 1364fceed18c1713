"""Layers point one way. Every #include "..." in the tree is checked:

- a file of a layer includes headers of its own layer and the public headers
  of the layers it stands on (LAYERS below), nothing above or beside it;
- a header inside an `internal` folder belongs to its layer alone: only that
  layer and its tests include it;
- tests, benchmarks and fuzz targets of a layer count as that layer for its
  internal headers and may use every public header.

Usage: layering_test.py SOURCE_ROOT
"""
import pathlib
import re
import sys

PLATFORM = ["platform/base", "platform/text", "platform/registry", "platform/com", "platform/automation",
            "platform/propset", "platform/formats", "platform/storage"]
# Each layer and the layers it may include, besides itself.
LAYERS = {
    "platform/base": [],
    "platform/text": PLATFORM[:1],
    "platform/registry": PLATFORM[:2],
    "platform/com": PLATFORM[:3],
    "platform/automation": PLATFORM[:4],
    "platform/propset": PLATFORM[:5],
    "platform/formats": PLATFORM[:6],
    "platform/storage": PLATFORM[:7],
    "library": PLATFORM,
    "components": PLATFORM,
    # The editor reaches the library only through its interface declarations.
    "editor": PLATFORM + ["components", "library/TARVIXLib_TLB.h"],
    "tools": PLATFORM + ["components", "editor"],
}
CLIENTS = ["tests", "bench", "fuzz"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def layer_of(path):
    """The layer a path belongs to (the longest matching prefix), or None."""
    best = None
    for layer in LAYERS:
        if path == layer or path.startswith(layer + "/"):
            if best is None or len(layer) > len(best):
                best = layer
    return best


def is_internal(header):
    return "internal" in pathlib.PurePosixPath(header).parts


def problem(source, header):
    """Why `source` must not include `header`, or None when it may."""
    target = layer_of(header)
    if target is None:
        return None  # not a layered header (tests' own support, a generated file)
    top = source.split("/", 1)[0]
    if top in CLIENTS:
        owner = layer_of(source.split("/", 1)[1]) if "/" in source else None
        if is_internal(header) and owner != target:
            return f"includes an internal header of {target}"
        return None
    own = layer_of(source)
    if own is None or own == target:
        return None
    if is_internal(header):
        return f"includes an internal header of {target}"
    allowed = LAYERS[own]
    if target in allowed or header in allowed:
        return None
    return f"{own} includes {target}, which it does not stand on"


def main():
    root = pathlib.Path(sys.argv[1])
    checked = 0
    problems = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".c") or "build" in path.relative_to(root).parts[:1]:
            continue
        source = path.relative_to(root).as_posix()
        for header in INCLUDE.findall(path.read_text(errors="replace")):
            checked += 1
            why = problem(source, header)
            if why:
                problems.append(f'{source}: #include "{header}": {why}')
    for line in problems:
        print("FAILED:", line)
    print(f"{checked - len(problems)} passed, {len(problems)} failed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
