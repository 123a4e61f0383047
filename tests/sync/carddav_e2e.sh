#!/usr/bin/env bash
# Two address books kept in step through a real CardDAV server: Radicale on 127.0.0.1 with a
# temporary storage folder and no authentication, vdirsyncer pairing a vdir of each book with
# one address book collection on it, and namewell sync between each book and its vdir.
#
#   bash tests/sync/carddav_e2e.sh PATH/TO/namewell
#
# Each step runs under a time limit and without a terminal (the edits go through the dialogue
# under `script`, at a pseudo-terminal of its own); the server, its port and every file are
# gone when the script ends, whichever way it ends. Only the loopback address is used.
set -euo pipefail

namewell="$(realpath "$1")"
work="$(mktemp -d)"
server_pid=""
finish() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT
fail() {
  echo "carddav_e2e: $*" >&2
  [ -f "$work/radicale.log" ] && tail -20 "$work/radicale.log" >&2
  exit 1
}

port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
mkdir -p "$work/storage/collection-root/user/contacts" "$work/A/vdir" "$work/B/vdir" "$work/status"
# The address book collection, made as Radicale itself keeps one.
printf '{"tag": "VADDRESSBOOK", "D:displayname": "contacts"}' \
  >"$work/storage/collection-root/user/contacts/.Radicale.props"
cat >"$work/radicale.conf" <<CONF
[server]
hosts = 127.0.0.1:$port
[auth]
type = none
[storage]
filesystem_folder = $work/storage
[logging]
level = warning
CONF
radicale --config "$work/radicale.conf" </dev/null >"$work/radicale.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do
  timeout 1 bash -c ": </dev/tcp/127.0.0.1/$port" 2>/dev/null && break
  kill -0 "$server_pid" 2>/dev/null || fail "Radicale did not start"
  sleep 0.1
done
timeout 1 bash -c ": </dev/tcp/127.0.0.1/$port" 2>/dev/null || fail "Radicale does not answer"

cat >"$work/vdirsyncer.conf" <<CONF
[general]
status_path = "$work/status/"

[pair book_a]
a = "vdir_a"
b = "server_a"
collections = null
conflict_resolution = "a wins"

[pair book_b]
a = "vdir_b"
b = "server_b"
collections = null
conflict_resolution = "a wins"

[storage vdir_a]
type = "filesystem"
path = "$work/A/vdir/"
fileext = ".vcf"

[storage vdir_b]
type = "filesystem"
path = "$work/B/vdir/"
fileext = ".vcf"

[storage server_a]
type = "carddav"
url = "http://127.0.0.1:$port/user/contacts/"
username = "user"
password = "unused"

[storage server_b]
type = "carddav"
url = "http://127.0.0.1:$port/user/contacts/"
username = "user"
password = "unused"
CONF

vdirsyncer_bin="$(command -v vdirsyncer)"
vdirsyncer() {
  timeout 60 "$vdirsyncer_bin" -c "$work/vdirsyncer.conf" "$@" </dev/null >>"$work/vdirsyncer.log" 2>&1 ||
    { cat "$work/vdirsyncer.log" >&2; fail "vdirsyncer $* failed"; }
}
# namewell on the book of home A or B.
book() {
  local home="$1"
  shift
  HOME="$work/$home" timeout 60 "$namewell" "$@" </dev/null
}
# A sync of a home's book with its vdir; its output must end in the given summary.
sync_home() {
  local out
  out="$(book "$1" sync --vdir "$work/$1/vdir")" || fail "namewell sync in $1 failed: $out"
  [ "$(printf '%s\n' "$out" | tail -1)" = "$2" ] || fail "namewell sync in $1 said: $out"
  printf '%s\n' "$out"
}
# Both books through the server: A's changes up, then everyone's down.
through_server() {
  vdirsyncer sync
  vdirsyncer sync
}
# What a book holds, as the cards of a copy of it synced into an empty folder.
cards_of() {
  rm -rf "$work/probe" "$work/probe.edb"
  mkdir "$work/probe"
  cp "$work/$1/contacts.edb" "$work/probe.edb"
  timeout 60 "$namewell" -f "$work/probe.edb" sync --vdir "$work/probe" </dev/null >/dev/null
  cat "$work/probe"/*.vcf 2>/dev/null | tr -d '\r'
}
# Whether a home's book holds a card line (whole), or a text anywhere.
holds() {
  local cards
  cards="$(cards_of "$1")"
  grep -qx -- "$2" <<<"$cards"
}
mentions() {
  local cards
  cards="$(cards_of "$1")"
  grep -q -- "$2" <<<"$cards"
}
# Edits the first contact of the names in a home's book through the dialogue: every field kept
# but the phone.
edit_phone() {
  local home="$1" first="$2" last="$3" phone="$4"
  { printf 'N%s\r%s\re' "$first" "$last"; sleep 0.3
    printf '\r\r\r\r\r\r%s\r\r' "$phone"; sleep 0.3; printf 'q'; } |
    HOME="$work/$home" timeout 60 script -qfec "$namewell" /dev/null >/dev/null
}

vdirsyncer discover

echo "-- a contact added in A appears in B"
book A add --first Ann --last Lee --city Rome --phone 111 --email ann@example.org >/dev/null
book A add --first Bob --last Ng --phone 222 >/dev/null
sync_home A "Synced: 2 to the vdir, 0 from the vdir, 0 deleted, 0 conflicts."
through_server
sync_home B "Synced: 0 to the vdir, 2 from the vdir, 0 deleted, 0 conflicts."
holds B 'EMAIL:ann@example.org' || fail "B lacks Ann's e-mail"
holds B 'N:Ng;Bob;;;' || fail "B lacks Bob"

echo "-- an edit in B comes back to A"
edit_phone B Bob Ng 999
sync_home B "Synced: 1 to the vdir, 0 from the vdir, 0 deleted, 0 conflicts."
through_server
sync_home A "Synced: 0 to the vdir, 1 from the vdir, 0 deleted, 0 conflicts."
holds A 'TEL:999' || fail "A lacks Bob's new phone"
holds A 'TEL:222' && fail "A still has Bob's old phone"

echo "-- a deletion in A disappears from B"
book A remove --first Bob --last Ng >/dev/null
sync_home A "Synced: 0 to the vdir, 0 from the vdir, 1 deleted, 0 conflicts."
through_server
sync_home B "Synced: 0 to the vdir, 0 from the vdir, 1 deleted, 0 conflicts."
mentions B 'Bob' && fail "B still has Bob"
holds B 'FN:Ann Lee' || fail "B lost Ann"

echo "-- a conflict is reported and nothing is lost"
edit_phone A Ann Lee 333
edit_phone B Ann Lee 444
sync_home A "Synced: 1 to the vdir, 0 from the vdir, 0 deleted, 0 conflicts."
through_server
out="$(sync_home B "Synced: 0 to the vdir, 0 from the vdir, 0 deleted, 1 conflicts.")"
printf '%s\n' "$out" | grep -q "^Conflict: Ann Lee: the vdir's version kept, the book's is in " ||
  fail "the conflict was not reported: $out"
printf '%s\n' "$out"
holds B 'TEL:333' || fail "B does not hold A's version"
grep -qx 'TEL:444' < <(tr -d '\r' <"$work/B/vdir.conflicts/"CONFLICT-*.vcf) ||
  fail "B's own version was not kept"
[ -z "$(find "$work/B/vdir" -name 'CONFLICT-*')" ] || fail "a conflict copy went into the vdir"
through_server
sync_home A "Synced: 0 to the vdir, 0 from the vdir, 0 deleted, 0 conflicts."
holds A 'TEL:333' || fail "A lost its version"

echo "carddav_e2e: 4 scenarios passed through Radicale $(radicale --version) and vdirsyncer"
