"""Helpers shared by the cfbtool test scripts: running the tool, escaping
names the way it writes them, and checking directory trees with olefile."""

import hashlib
import os
import re
import subprocess
import sys

CFBTOOL = None
CORPUS = None

# A sanitizer report must not pass for an ordinary failure (exit status 1).
_ENV = dict(os.environ)
_ENV["ASAN_OPTIONS"] = (_ENV.get("ASAN_OPTIONS", "") + ":exitcode=97").lstrip(":")
_ENV["UBSAN_OPTIONS"] = (_ENV.get("UBSAN_OPTIONS", "") + ":exitcode=98:print_stacktrace=1").lstrip(":")


def take_arguments():
    """Reads --cfbtool PATH and --corpus DIR from sys.argv and leaves the rest
    to unittest."""
    global CFBTOOL, CORPUS
    rest = [sys.argv[0]]
    args = iter(sys.argv[1:])
    for arg in args:
        if arg == "--cfbtool":
            CFBTOOL = next(args)
        elif arg == "--corpus":
            CORPUS = next(args)
        else:
            rest.append(arg)
    if CFBTOOL is None:
        sys.exit("usage: %s --cfbtool PATH [--corpus DIR] [unittest arguments]" % sys.argv[0])
    return rest


class Result:
    def __init__(self, completed):
        self.code = completed.returncode
        self.out = completed.stdout
        self.err = completed.stderr.decode("utf-8", "replace")

    @property
    def text(self):
        return self.out.decode("utf-8")

    @property
    def lines(self):
        return self.text.splitlines()

    def __repr__(self):
        return "exit %d, stderr %r" % (self.code, self.err)


def run(*args, input=None, stdout=subprocess.PIPE):
    """Runs cfbtool; never raises for a non-zero exit. Standard output is
    captured unless `stdout` names another file."""
    completed = subprocess.run([CFBTOOL] + [str(a) for a in args], input=input, stdout=stdout,
                               stderr=subprocess.PIPE, env=_ENV, timeout=600)
    return Result(completed)


def run_ok(*args, input=None):
    result = run(*args, input=input)
    if result.code != 0:
        raise AssertionError("cfbtool %s: %r" % (" ".join(str(a) for a in args), result))
    return result


def gsf_listing(file):
    """{path tuple: size} of every entry libgsf's gsf lists (it shows an
    empty storage as an empty stream)."""
    listing = subprocess.run(["gsf", "list", file], stdout=subprocess.PIPE, check=True).stdout
    entries = {}
    for line in listing.decode("utf-8").splitlines()[1:]:
        match = re.match(r"^([fd])\s+(?:\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\s+)?(\d+) (.*)$", line)
        if match is None:
            raise AssertionError("gsf list: unexpected line %r" % line)
        if match.group(3) != "*root*":
            entries[tuple(match.group(3).split("/"))] = int(match.group(2))
    return entries


def _invisible(c):
    return (c < 0x20 or 0x7F <= c <= 0x9F or c == 0xAD or 0x200B <= c <= 0x200F or 0x2028 <= c <= 0x202E
            or 0x2060 <= c <= 0x206F or c == 0xFEFF or 0xFFF9 <= c <= 0xFFFB or 0xFDD0 <= c <= 0xFDEF
            or (c & 0xFFFE) == 0xFFFE)


def _escape_unit(unit):
    return "\\x%02X" % unit if unit <= 0xFF else "\\u%04X" % unit


def escape_name(name):
    """The name as cfbtool writes it (a str of code points, lone surrogates
    allowed)."""
    out = []
    for i, ch in enumerate(name):
        c = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif ch == "/" or 0xD800 <= c <= 0xDFFF or _invisible(c) or (i == 0 and name in (".", "..")):
            if c > 0xFFFF:
                c -= 0x10000
                out.append(_escape_unit(0xD800 + (c >> 10)) + _escape_unit(0xDC00 + (c & 0x3FF)))
            else:
                out.append(_escape_unit(c))
        else:
            out.append(ch)
    return "".join(out)


def escape_path(names):
    return "/" + "/".join(escape_name(n) for n in names)


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def _name_key(name):
    """The compound file's name order: length in UTF-16 units, then each unit
    upper-cased."""
    units = name.encode("utf-16-le", "surrogatepass")
    codes = [int.from_bytes(units[i:i + 2], "little") for i in range(0, len(units), 2)]
    upper = []
    for code in codes:
        ch = chr(code)
        up = ch.upper() if not 0xD800 <= code <= 0xDFFF else ch
        upper.append(ord(up) if len(up) == 1 and ord(up) <= 0xFFFF else code)
    return (len(codes), upper)


def red_black_problems(ole):
    """Checks every sibling tree of the file (olefile's directory entries): an
    ordered binary search tree with a black root, no red entry with a red
    child, the same number of black entries on every path, no entry reached
    twice."""
    NOSTREAM = 0xFFFFFFFF
    RED = 0
    entries = ole.direntries
    problems = []
    seen = set()

    def walk(sid, owner):
        """Returns (black height, names in order) of the subtree at sid."""
        if sid == NOSTREAM:
            return 1, []
        if sid >= len(entries) or entries[sid] is None:
            problems.append("%s: child %d is not an entry" % (owner, sid))
            return 1, []
        if sid in seen:
            problems.append("%s: entry %d reached twice" % (owner, sid))
            return 1, []
        seen.add(sid)
        entry = entries[sid]
        for child in (entry.sid_left, entry.sid_right):
            if entry.color == RED and child != NOSTREAM and child < len(entries) and entries[child] is not None \
                    and entries[child].color == RED:
                problems.append("%s: red entry %r has a red child" % (owner, entry.name))
        left_height, left = walk(entry.sid_left, owner)
        right_height, right = walk(entry.sid_right, owner)
        if left_height != right_height:
            problems.append("%s: black heights differ below %r (%d, %d)" % (owner, entry.name, left_height,
                                                                            right_height))
        if entry.sid_child != NOSTREAM:
            walk_storage(entry)
        return left_height + (0 if entry.color == RED else 1), left + [entry.name] + right

    def walk_storage(storage):
        top = storage.sid_child
        if top != NOSTREAM and top < len(entries) and entries[top] is not None and entries[top].color == RED:
            problems.append("%s: the tree's root is red" % storage.name)
        _, names = walk(top, storage.name)
        keys = [_name_key(n) for n in names]
        for a, b, na, nb in zip(keys, keys[1:], names, names[1:]):
            if not a < b:
                problems.append("%s: %r is not before %r" % (storage.name, na, nb))

    seen.add(0)
    walk_storage(entries[0])
    return problems


def hold(test, args, stdin=None):
    """Starts cfbtool holding a file open for `test`: a reader blocked on a
    full pipe, or a writer waiting for its input. Stopped at its cleanup."""
    process = subprocess.Popen([CFBTOOL] + args, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               env=_ENV)

    def stop():
        process.kill()
        process.wait()
        process.stdout.close()
        if process.stdin is not None:
            process.stdin.close()

    test.addCleanup(stop)
    return process


def wait_until_held(test, file, by_writer):
    """Waits until the held process has its lock on the file: a write lock
    for a writer, a read lock for a reader (/proc/locks)."""
    inode = ":%d " % os.stat(file).st_ino
    kind = "WRITE" if by_writer else "READ"
    for _ in range(600):
        with open("/proc/locks") as locks:
            if any("OFDLCK" in line and kind in line and inode in line + " " for line in locks):
                return
        subprocess.run(["sleep", "0.05"])
    test.fail("the holding process never opened %s" % file)
