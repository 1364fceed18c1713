"""Driver of bench/peers: generates the inputs, times every task for us, the
peers and the floor with hyperfine, and prints the table of medians."""
import argparse
import json
import os
import random
import shlex
import shutil
import subprocess
import sys
import tempfile

MIB = 1024 * 1024


def generate_tree(root, storages, streams_per_storage, rng, sizes=(100, 3000)):
    for s in range(storages):
        folder = os.path.join(root, f"s{s:03d}")
        os.makedirs(folder)
        for i in range(streams_per_storage):
            with open(os.path.join(folder, f"item{i:05d}"), "wb") as f:
                f.write(rng.randbytes(rng.randint(*sizes)))


def million_stream_tasks(cfbtool, million_file, runs):
    """Rows for a file of 1,000,000 small streams (1,000 storages of 1,000,
    100 to 500 bytes each): the check and a raw read against cat of the
    file, the map against the listing."""
    M = shlex.quote(million_file)
    return [
        ("check 1,000,000 streams", runs, f"cat {M} > /dev/null", f"{cfbtool} check {M} > /dev/null", [],
         None, "<= 3x floor"),
        ("map 1,000,000 streams", runs, f"{cfbtool} ls -R -l {M} > /dev/null", f"{cfbtool} map {M} > /dev/null", [],
         None, "<= 2x floor (ls -R -l)"),
        ("raw read 1,000,000", runs, f"cat {M} > /dev/null", f"{cfbtool} cat -R {M} / > /dev/null", [],
         None, "<= 3x floor"),
    ]


def generate_big(root, count, size, rng):
    os.makedirs(root)
    chunk = rng.randbytes(MIB)
    for i in range(count):
        with open(os.path.join(root, f"blob{i}"), "wb") as f:
            for _ in range(size // MIB):
                f.write(chunk)


def generate_nested(root, depth):
    path = root
    for level in range(depth):
        path = os.path.join(path, f"level{level:03d}")
    os.makedirs(path)
    with open(os.path.join(path, "leaf"), "wb") as f:
        f.write(b"bottom of the tree\n")


def cfbtool_workflow_tasks(cfbtool, work, tree_dir, tree_file, big_dir, big_file, big_count, runs_small, runs_big):
    """Rows for cfbtool's whole-file commands: extract and pack back the
    50,000-stream file, and diff of two 512 MiB files that differ in one
    stream. The second big file is packed from a copy of the big folder
    whose last stream has its last byte changed, so the two files differ in
    that byte only and cmp reads nearly all of both."""
    q = shlex.quote
    big2_dir, big2_file = os.path.join(work, "big2"), os.path.join(work, "big2.cfb")
    if not os.path.exists(big2_file):
        shutil.copytree(big_dir, big2_dir)
        with open(os.path.join(big2_dir, f"blob{big_count - 1}"), "r+b") as f:
            f.seek(-1, os.SEEK_END)
            last = f.read(1)
            f.seek(-1, os.SEEK_END)
            f.write(bytes([last[0] ^ 0xFF]))
        subprocess.run([shlex.split(cfbtool)[0], "pack", big2_dir, big2_file], check=True)
    T, out = q(tree_file), q(os.path.join(work, "extracted"))
    clean = f"rm -rf {out} {q(work)}/copy {q(work)}/out.cfb"
    if not os.path.exists(os.path.join(work, "extracted.keep")):
        subprocess.run(["bash", "-c", f"{cfbtool} extract {T} {q(work)}/extracted.keep"], check=True)
    keep = q(os.path.join(work, "extracted.keep"))
    return [
        ("extract 50,000 streams", runs_small, f"cp -r {q(tree_dir)} {q(work)}/copy", f"{cfbtool} extract {T} {out}", [
            ("7z x", f"7z x -o{out} {T} > /dev/null"),
        ], clean, "<= 2x floor (cp -r of the same tree)"),
        ("pack the extracted tree", runs_small, f"find {q(tree_dir)} -type f -exec cat {{}} + > /dev/null",
         f"{cfbtool} pack {keep} {q(work)}/out.cfb", [
            ("gsf createole", f"gsf createole {q(work)}/out.cfb {q(tree_dir)} > /dev/null"),
        ], clean, "manifest read back; gsf packs the plain tree"),
        ("diff 512 MiB, one stream", runs_big, f"cmp -s {q(big_file)} {q(big2_file)}; test $? -eq 1",
         f"{cfbtool} diff {q(big_file)} {q(big2_file)} > /dev/null; test $? -eq 1", [],
         None, "<= 1.5x floor (cmp)"),
    ]


def recovery_tasks(cfbtool, work, tree_file, runs):
    """The recovery of the undamaged 50,000-stream file, timed against
    extract of it: the same folders and files, the same manifest, and a
    report besides."""
    q = shlex.quote
    T, out = q(tree_file), q(os.path.join(work, "recovered"))
    return [
        ("recover 50,000 streams", runs, f"{cfbtool} extract {T} {out}", f"{cfbtool} recover {T} {out} > /dev/null",
         [], f"rm -rf {out}", "<= 1.5x floor (extract of the same file)"),
    ]


def run_checked(command):
    """Runs a command once; returns None when it works, else a short reason."""
    result = subprocess.run(["bash", "-c", "set -o pipefail; " + command], stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    if result.returncode == 0:
        return None
    first = result.stderr.decode(errors="replace").strip().splitlines()[:1]
    return f"exit {result.returncode}" + (f": {first[0][:60]}" if first else "")


def hyperfine(command, runs, prepare, workdir):
    out = os.path.join(workdir, "hyperfine.json")
    args = ["hyperfine", "--shell", "bash", "--style", "none", "--runs", str(runs), "--export-json", out]
    if prepare:
        args += ["--prepare", prepare]
    args.append("set -o pipefail; " + command)
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
    with open(out) as f:
        return json.load(f)["results"][0]["median"]


def peak_rss_mib(argv):
    """Peak resident memory of one command, measured in a fresh interpreter
    so that no earlier child's peak counts."""
    probe = ("import resource, subprocess, sys; "
             "subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL); "
             "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
    out = subprocess.run([sys.executable, "-c", probe] + argv, check=True, capture_output=True, text=True)
    return int(out.stdout.strip()) / 1024.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--scripts", required=True)
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--keep")
    parser.add_argument("--only", help="time only the tasks whose name contains this text")
    opts = parser.parse_args()

    work = opts.keep or tempfile.mkdtemp(prefix="tarvix-peers-")
    os.makedirs(work, exist_ok=True)
    rng = random.Random(20261215)
    storages, per_storage = (50, 100) if opts.quick else (500, 100)
    big_count, big_size = (2, 16 * MIB) if opts.quick else (8, 64 * MIB)
    runs_small, runs_big = (3, 2) if opts.quick else (7, 5)

    cfbtool = shlex.quote(os.path.join(opts.bin, "cfbtool"))
    reads = shlex.quote(os.path.join(opts.bin, "cfb_random_reads"))
    scripts = opts.scripts
    q = shlex.quote

    tree_dir, big_dir, nested_dir = (os.path.join(work, n) for n in ("tree", "big", "nested"))
    tree_file, big_file, nested_file = (os.path.join(work, n + ".cfb") for n in ("tree", "big", "nested"))
    if not os.path.exists(tree_file):
        print("generating inputs in", work, file=sys.stderr)
        generate_tree(tree_dir, storages, per_storage, rng)
        generate_big(big_dir, big_count, big_size, rng)
        generate_nested(nested_dir, 200)
        for folder, file in ((tree_dir, tree_file), (big_dir, big_file), (nested_dir, nested_file)):
            subprocess.run([os.path.join(opts.bin, "cfbtool"), "pack", folder, file], check=True)
    # The same trees written by libgsf, whose layout differs from ours (the
    # mini stream in the order the files were added, tables at the end).
    gsf_tree_file, gsf_big_file = (os.path.join(work, n + ".cfb") for n in ("gsf-tree", "gsf-big"))
    for folder, file in ((tree_dir, gsf_tree_file), (big_dir, gsf_big_file)):
        if not os.path.exists(file):
            subprocess.run(["gsf", "createole", file, folder], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    member_list = os.path.join(work, "tree.members")
    with open(member_list, "w") as f:
        for s in sorted(os.listdir(tree_dir)):
            for i in sorted(os.listdir(os.path.join(tree_dir, s))):
                f.write(f"{s}/{i}\n")
    node = f"node {q(os.path.join(scripts, 'sheetjs.js'))}"
    # Debian's interpreter is the one that has python3-olefile.
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else "python3"
    py = lambda name: f"{python} {q(os.path.join(scripts, name))}"  # noqa: E731

    million_dir, million_file = os.path.join(work, "million"), os.path.join(work, "million.cfb")
    if not os.path.exists(million_file):
        print("generating the 1,000,000-stream file", file=sys.stderr)
        generate_tree(million_dir, *((100, 1000) if opts.quick else (1000, 1000)), rng, sizes=(100, 500))
        subprocess.run([os.path.join(opts.bin, "cfbtool"), "pack", million_dir, million_file], check=True)
        shutil.rmtree(million_dir)
    T, B = q(tree_file), q(big_file)
    GT, GB = q(gsf_tree_file), q(gsf_big_file)
    tasks = [
        ("list 50,000 entries", runs_small, f"cat {T} > /dev/null", f"{cfbtool} ls -R -l {T} > /dev/null", [
            ("gsf list", f"gsf list {T} > /dev/null"),
            ("7z l", f"7z l {T} > /dev/null"),
            ("olefile", f"{py('olefile_list.py')} {T} > /dev/null"),
            ("SheetJS", f"{node} list {T} > /dev/null"),
        ], None, "<= 3x floor, >= 5x faster than the fastest peer"),
        # A pipeline is timed against the same pipe fed by cat, a raw read
        # against cat of the file: the pipe's cost is the floor's too.
        ("read 50,000 streams", runs_small, f"cat {T} | sha256sum > /dev/null", f"{cfbtool} cat -R {T} / | sha256sum > /dev/null", [
            ("gsf cat", f"xargs -a {q(member_list)} -d '\\n' gsf cat {T} | sha256sum > /dev/null"),
            ("7z x -so", f"7z x -so {T} | sha256sum > /dev/null"),
            ("olefile", f"{py('olefile_cat.py')} {T} | sha256sum > /dev/null"),
            ("SheetJS", f"{node} cat {T} | sha256sum > /dev/null"),
        ], None, "<= 1.5x floor, >= 4x faster than the fastest peer"),
        ("read the 512 MiB file", runs_big, f"cat {B} > /dev/null", f"{cfbtool} cat -R {B} / > /dev/null", [
            ("gsf cat", f"gsf cat {B} " + " ".join(f"blob{i}" for i in range(big_count)) + " > /dev/null"),
            ("7z x -so", f"7z x -so {B} > /dev/null"),
            ("olefile", f"{py('olefile_cat.py')} {B} > /dev/null"),
            ("SheetJS", f"{node} cat {B} > /dev/null"),
        ], None, "<= 2x floor"),
        # A string absent from the file: the whole file is searched.
        ("grep 512 MiB, absent text", runs_big, f"grep -c -F tarvix-absent-needle {B} > /dev/null; test $? -eq 1",
         f"{cfbtool} grep --encoding=1252 {B} tarvix-absent-needle > /dev/null; test $? -eq 1", [],
         None, "<= 1.5x floor (grep -c -F)"),
        ("read 50,000, gsf layout", runs_small, f"cat {GT} | sha256sum > /dev/null",
         f"{cfbtool} cat -R {GT} / | sha256sum > /dev/null", [
            ("7z x -so", f"7z x -so {GT} | sha256sum > /dev/null"),
        ], None, "<= 1.3x floor"),
        ("raw read 50,000, gsf", runs_small, f"cat {GT} > /dev/null", f"{cfbtool} cat -R {GT} / > /dev/null", [
            ("7z x -so", f"7z x -so {GT} > /dev/null"),
        ], None, "<= 3x floor"),
        ("read 512 MiB, gsf layout", runs_big, f"cat {GB} > /dev/null", f"{cfbtool} cat -R {GB} / > /dev/null", [
            ("7z x -so", f"7z x -so {GB} > /dev/null"),
        ], None, "<= 1.3x floor"),
        ("pack 50,000 files", runs_small, f"find {q(tree_dir)} -type f -exec cat {{}} + > /dev/null",
         f"{cfbtool} pack {q(tree_dir)} {q(work)}/out.cfb", [
            ("gsf createole", f"gsf createole {q(work)}/out.cfb {q(tree_dir)} > /dev/null"),
        ], f"rm -f {q(work)}/out.cfb", ">= 3x faster than gsf"),
        ("pack 8 x 64 MiB", runs_big, f"cp -r {q(big_dir)} {q(work)}/copy && sync {q(work)}/copy/*", f"{cfbtool} pack {q(big_dir)} {q(work)}/out.cfb", [
            ("gsf createole", f"gsf createole {q(work)}/out.cfb {q(big_dir)} > /dev/null"),
        ], f"rm -rf {q(work)}/out.cfb {q(work)}/copy", "<= 1.5x floor"),
        ("add + rename in 512 MiB", runs_big, f"cp {B} {q(work)}/copy.cfb",
         f"{cfbtool} put {q(work)}/edit.cfb /added {q(tree_dir)}/s000/item00000 && {cfbtool} mv {q(work)}/edit.cfb /blob1 /renamed", [
            ("SheetJS", f"{node} edit {q(work)}/edit.cfb {q(tree_dir)}/s000/item00000 blob1 renamed"),
        ], f"cp {B} {q(work)}/edit.cfb && sync {q(work)}/edit.cfb; rm -f {q(work)}/copy.cfb",
         ">= 100x faster than floor"),
        ("10,000 random 16-byte reads", runs_small, f"{reads} --plain {q(big_dir)}/blob0 10000 7",
         f"{reads} {B} blob0 10000 7", [
            ("olefile", f"{py('olefile_seeks.py')} {B} blob0 10000 7 > /dev/null"),
        ], None, "<= 2x floor"),
    ]
    tasks += million_stream_tasks(cfbtool, million_file, runs_big)
    tasks += cfbtool_workflow_tasks(cfbtool, work, tree_dir, tree_file, big_dir, big_file, big_count, runs_small,
                                    runs_big)
    tasks += recovery_tasks(cfbtool, work, tree_file, runs_small)

    if opts.only:
        tasks = [task for task in tasks if opts.only in task[0]]

    rows = []
    for name, runs, floor_cmd, ours_cmd, peers, prepare, target in tasks:
        print(f"timing: {name}", file=sys.stderr)
        floor = hyperfine(floor_cmd, runs, prepare, work)
        problem = run_checked((prepare + "; " if prepare else "") + ours_cmd)
        ours = None if problem else hyperfine(ours_cmd, runs, prepare, work)
        rows.append((name, "floor", floor, None))
        rows.append((name, "ours", ours, problem))
        fastest_peer = None
        for peer, cmd in peers:
            reason = run_checked((prepare + "; " if prepare else "") + cmd)
            if reason:
                rows.append((name, peer, None, "rejected or failed: " + reason))
                continue
            t = hyperfine(cmd, runs, prepare, work)
            fastest_peer = t if fastest_peer is None else min(fastest_peer, t)
            rows.append((name, peer, t, None))
        rows.append((name, "target", None, target + ("" if ours is None else
                     f" | ours/floor {ours / floor:.2f}x" +
                     ("" if fastest_peer is None else f", fastest peer/ours {fastest_peer / ours:.1f}x"))))

    tool = os.path.join(opts.bin, "cfbtool")
    mem_list = peak_rss_mib([tool, "ls", "-R", "-l", big_file])
    mem_read = peak_rss_mib([tool, "cat", "-R", big_file, "/"])
    rows.append(("peak memory, 512 MiB file", "ours", None,
                 f"listing {mem_list:.1f} MiB (target <= 16), reading {mem_read:.1f} MiB (target <= 32)"))
    mem_check = peak_rss_mib([tool, "check", million_file])
    rows.append(("peak memory, 1,000,000", "ours", None, f"check {mem_check:.1f} MiB (target < 64)"))

    print(f"\n{'task':28} {'tool':14} {'median s':>10} {'x floor':>8}  note")
    floors = {r[0]: r[2] for r in rows if r[1] == "floor"}
    for task, tool, t, note in rows:
        seconds = f"{t:10.4f}" if t is not None else " " * 10
        ratio = f"{t / floors[task]:8.2f}" if t is not None and task in floors and floors[task] else " " * 8
        print(f"{task:28} {tool:14} {seconds} {ratio}  {note or ''}")
    if not opts.keep:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
