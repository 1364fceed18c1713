#!/usr/bin/env bash
# Installs the Debian packages in FOLDER (default build/packages) the way a
# user does (apt install ./*.deb), uses them as an unprivileged user with an
# empty home and no environment variables, with no registration step, then
# purges them and checks that nothing they brought is left behind:
#
#     scripts/package-install-test.sh [FOLDER]
#
# The user runs `cfbtool ls` on a real file, a Python script that reads a
# stream through Tarvix and compares it with the digest other readers see,
# and the editor (Qt's offscreen platform) on a real file, which must hold
# the file open through the installed Tarvix. Root only, and meant for a
# throw-away machine (CI): it installs and removes system packages and adds
# a user. Prints one line per check; exit status 0 when all pass.
set -uo pipefail
cd "$(dirname "$0")/.."
folder=$(realpath "${1:-build/packages}")
[ "$(id -u)" -eq 0 ] || { echo "package-install-test.sh: run it as root, on a throw-away machine" >&2; exit 2; }
packages=(corvane cfbtool libtarvix1 libtarvix-platform1 python3-tarvix libtarvix-dev)
debs=()
for p in "${packages[@]}"; do
  deb=$(ls "$folder"/"${p}"_*.deb 2>/dev/null | head -1)
  [ -n "$deb" ] || { echo "package-install-test.sh: no ${p}_*.deb in $folder" >&2; exit 2; }
  debs+=("$deb")
done

failures=0
check() {  # check WHAT COMMAND...: runs the command, prints ok or FAIL
  local what=$1
  shift
  if output=$("$@" 2>&1); then
    echo "ok   $what"
  else
    echo "FAIL $what"
    printf '%s\n' "$output" | sed 's/^/     /' | head -20
    failures=$((failures + 1))
  fi
}

# What the system holds, apart from the package manager's own records.
snapshot() {
  find /usr /etc /opt /var/lib \( -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/lib/systemd \
    -o -path /var/lib/ucf \) -prune -o -print 2>/dev/null | sort
}

work=$(mktemp -d)
user=tarvix-install-test
editor=
if id "$user" >/dev/null 2>&1; then
  echo "package-install-test.sh: the user $user exists already; remove it first (userdel $user)" >&2
  exit 2
fi
cleanup() {
  [ -n "$editor" ] && kill "$editor" 2>/dev/null
  userdel "$user" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq >/dev/null 2>&1 || true

# A user with an empty home of its own; every command runs with no
# environment at all (env -i), so nothing points it at a registry or a
# library. The user is made before the system is looked at, so that what
# useradd writes is not taken for something the packages left.
home="$work/home"
mkdir -p "$home" "$work/files"
useradd --home-dir "$home" --no-create-home --shell /bin/sh "$user"
chown "$user:" "$home"
snapshot > "$work/before"
check "apt install ./*.deb" apt-get install -y -qq "${debs[@]}"
cp tests/data/corpus/real/lo-memo.doc tests/data/corpus/real/lo-memo.doc.streams.json "$work/files/"
chown -R "$user:" "$work/files"
chmod 755 "$work"
as_user() { setpriv --reuid="$user" --regid="$user" --init-groups env -i "$@"; }

lists_streams() { as_user /usr/bin/cfbtool ls "$work/files/lo-memo.doc" | grep -qx WordDocument; }
check "cfbtool ls lists the document's streams" lists_streams
cat > "$work/files/read_stream.py" <<'PYTHON'
import hashlib, json, sys
import tarvix
path = sys.argv[1]
expected = json.load(open(path + ".streams.json"))["WordDocument"]
f = tarvix.Dispatch("Tarvix.SSFile")
f.Initialize(path, False)
stream = f.Root.OpenStream("WordDocument")
data = stream.Read(expected["size"])
assert len(data) == expected["size"], (len(data), expected["size"])
assert hashlib.sha256(data).hexdigest() == expected["sha256"], "the bytes differ"
print("read", len(data), "bytes")
PYTHON
check "Python reads a stream through Tarvix, the bytes other readers see" \
  as_user /usr/bin/python3 "$work/files/read_stream.py" "$work/files/lo-memo.doc"

# The editor keeps the file it shows open; give it a few seconds.
# (setpriv runs in the background itself, so that $! is the editor's process.)
setpriv --reuid="$user" --regid="$user" --init-groups env -i /usr/bin/corvane -platform offscreen \
  "$work/files/lo-memo.doc" > "$work/corvane.log" 2>&1 &
editor=$!
sleep 8
check "the editor is running" kill -0 "$editor"
holds_file() { ls -l "/proc/$editor/fd" | grep -qF "$work/files/lo-memo.doc"; }
check "the editor holds the file open" holds_file
check "the editor loaded the installed Tarvix" grep -q "/usr/lib/.*/libtarvix.so.1" "/proc/$editor/maps"
kill "$editor" 2>/dev/null
wait "$editor" 2>/dev/null
editor=
[ "$failures" -eq 0 ] || sed 's/^/     corvane: /' "$work/corvane.log"
check "nobody registered anything: the user has no classes of their own" \
  test ! -e "$home/.config/tarvix/registry/HKEY_CLASSES_ROOT.reg"

check "apt purge" apt-get purge -y -qq "${packages[@]}"
snapshot > "$work/after"
check "nothing is left behind" diff "$work/before" "$work/after"
[ "$failures" -eq 0 ] && echo "all passed" || echo "$failures failed"
[ "$failures" -eq 0 ]
