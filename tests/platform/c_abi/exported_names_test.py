"""The platform's API functions have C linkage: every function declared in
an API header is exported by libtarvix-platform.so.1 under its plain name, except the
few C++ helpers listed below, which take or return C++ types.

Usage: exported_names_test.py LIBRARY SOURCE_ROOT
"""
import pathlib
import re
import subprocess
import sys

API_HEADERS = [
    "platform/com/com.h",
    "platform/automation/bstr.h",
    "platform/automation/variant.h",
    "platform/automation/safearray.h",
    "platform/automation/error_info.h",
    "platform/automation/typelib/typelib.h",
    "platform/storage/storage.h",
    "platform/registry/registry.h",
    "platform/text/date_time.h",
]
CPP_HELPERS = {
    "GuidText", "RegGetString", "RegSetString", "RegTreeVersion", "RegLastErrorText", "RegKeysKeptBySystem", "RegGetMachineString", "CreateTypeLibFromDescription",
    "DateToFileTime", "FileTimeToDate", "LocalUtcOffsetSeconds", "FileTimeToTicks", "TicksToFileTime",
}
# A declaration at file scope: a type, the function's name, its parameters.
DECLARATION = re.compile(r'^(extern "C" )?(?:inline )?(?:constexpr )?[A-Za-z_][\w:<>]*[\s*&]+([A-Z]\w*)\(', re.MULTILINE)


def main():
    library, root = sys.argv[1], pathlib.Path(sys.argv[2])
    nm = subprocess.run(["nm", "-D", "--defined-only", library], check=True, capture_output=True, text=True).stdout
    exported = {fields[-1] for fields in (line.split() for line in nm.splitlines()) if fields[-2] in ("T", "W")}
    problems = []
    checked = 0
    for header in API_HEADERS:
        for c_linkage, name in DECLARATION.findall((root / header).read_text()):
            if name in CPP_HELPERS:
                continue
            checked += 1
            if not c_linkage:
                problems.append(f"{name} ({header}) is declared without C linkage")
            elif name not in exported:
                problems.append(f"{name} ({header}) is not exported under its plain name")
    for problem in problems:
        print("FAILED:", problem)
    print(f"{checked - len(problems)} passed, {len(problems)} failed")
    return 1 if problems or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
