"""platform/tarvix_platform.h, the C header, agrees with the C++ headers:

- every function with C linkage in an API header is declared in it (but the
  type-library functions, whose interfaces the C header does not describe),
  with the same number of parameters, and it declares no other;
- every status code of platform/base/hresult.h is defined in it, with the
  same value.

Usage: c_header_test.py SOURCE_ROOT
"""
import pathlib
import re
import sys

from exported_names_test import API_HEADERS, CPP_HELPERS

C_HEADER = "platform/tarvix_platform.h"
NOT_IN_C = {"platform/automation/typelib/typelib.h"}
CXX_FUNCTION = re.compile(r'^extern "C" [^(;]*?\b([A-Z]\w*)\(([^)]*)\)', re.MULTILINE)
C_FUNCTION = re.compile(r'^(?!typedef|#|static|_Static)[A-Za-z_][\w\s*]*?\b([A-Z]\w*)\(([^)]*)\);', re.MULTILINE)


def parameter_count(parameters):
    parameters = " ".join(parameters.split())
    return 0 if parameters in ("", "void") else parameters.count(",") + 1


def main():
    root = pathlib.Path(sys.argv[1])
    c_text = (root / C_HEADER).read_text()
    c_functions = {name: parameter_count(p) for name, p in C_FUNCTION.findall(c_text)}
    cxx_functions = {}
    for header in API_HEADERS:
        if header in NOT_IN_C:
            continue
        for name, parameters in CXX_FUNCTION.findall((root / header).read_text()):
            if name not in CPP_HELPERS:
                cxx_functions[name] = (parameter_count(parameters), header)

    checks = []
    for name, (count, header) in sorted(cxx_functions.items()):
        checks.append((f"{name} ({header})", c_functions.get(name), count))
    for name in sorted(set(c_functions) - set(cxx_functions)):
        checks.append((f"{name} is declared only in the C header", None, "a C++ declaration"))

    hresult = (root / "platform/base/hresult.h").read_text()
    codes = {name: int(value, 16) for name, value in re.findall(r"TARVIX_HR\((\w+), 0x([0-9A-Fa-f]+)\)", hresult)}
    codes.update({name: int(value) for name, value in re.findall(r"inline constexpr LONG (ERROR_\w+) = (\d+);", hresult)})
    c_codes = {name: int(value, 16) for name, value in re.findall(r"#define (\w+) \(\(HRESULT\)0x([0-9A-F]+)u\)", c_text)}
    c_codes.update({name: int(value) for name, value in re.findall(r"#define (ERROR_\w+) (\d+)$", c_text, re.M)})
    for name, value in sorted(codes.items()):
        checks.append((f"{name} = {value:#x}", c_codes.get(name), value))

    failed = 0
    for what, got, expected in checks:
        ok = got == expected
        failed += not ok
        if not ok:
            print(f"FAIL {what}: the C header has {got!r}, expected {expected!r}")
    print(f"{len(checks) - failed} passed, {failed} failed")
    return 1 if failed or not checks else 0


if __name__ == "__main__":
    sys.exit(main())
